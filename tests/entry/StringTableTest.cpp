// The localization table as the host receives it.
#include <gtest/gtest.h>

#include <string>

#include "glue/StringTable.h"

namespace {

// Common start of the keys, spelled out here so that a changed path in the table fails instead of
// changing the expectation with it.
constexpr const char kKeyPath[] = "$$$/Quendal/VXFilters/VideoLimiter/";

// The count covers the terminator: texts at 0 to 22 and the terminator at 23 make 24. The entries
// pointer has to be the table itself, not a copy of it.
TEST(StringTableTest, DescriptorNamesTheTableWithItsTerminator) {
  EXPECT_STREQ(kStringTableDescriptor.tag, "FX");
  EXPECT_EQ(kStringTableDescriptor.entryCount, 24u);
  EXPECT_EQ(kStringTableDescriptor.entries, &StringTable[0]);
  EXPECT_EQ(kStringTableDescriptor.reserved, 0u);

  // The terminator differs from a text entry in two ways: its text is null, and its first two
  // slots have all bits set where a text entry has zeros.
  const StringTableEntry& terminator = StringTable[23];
  EXPECT_EQ(terminator.text, nullptr);
  EXPECT_EQ(terminator.hostSlots[0], ~uint64_t{0});
  EXPECT_EQ(terminator.hostSlots[1], ~uint64_t{0});
  EXPECT_EQ(terminator.hostSlots[2], 0u);
}

// Picks entries through the kStr constants, so a constant and a table row that drift apart show up
// as a wrong key. For kStrLumaMin the full text is the key path, then "kStrLumaMin=Luma Min".
// Entry 0 is not in the list because its key ends in "0000"; the next test covers it.
TEST(StringTableTest, EveryEntryIsKeyEqualsDefaultText) {
  struct Expected {
    int32_t index;
    const char* keyName;
    const char* text;
  };
  const Expected expected[] = {
      {kStrShowSplitView, "kStrShowSplitView", "Show Split View"},
      {kStrSplitViewLayout, "kStrSplitViewLayout", "Layout"},
      {kStrSplitViewLayoutChoices, "kStrSplitViewLayoutChoices", "Horizontal|Vertical"},
      {kStrSplitViewPercent, "kStrSplitViewPercent", "Split View Percent"},
      {kStrLumaMin, "kStrLumaMin", "Luma Min"},
      {kStrLumaMax, "kStrLumaMax", "Luma Max"},
      {kStrChromaMin, "kStrChromaMin", "Chroma Min"},
      {kStrChromaMax, "kStrChromaMax", "Chroma Max"},
      {kStrSignalMin, "kStrSignalMin", "Signal Min"},
      {kStrSignalMax, "kStrSignalMax", "Signal Max"},
      {kStrReductionAxis, "kStrReductionAxis", "Reduction Axis"},
      {kStrReductionAxisChoices, "kStrReductionAxisChoices",
       "Luma|Chroma|Chroma and Luma|Smart Limit"},
      {kStrReductionMethod, "kStrReductionMethod", "Reduction Method"},
      {kStrReductionMethodChoices, "kStrReductionMethodChoices",
       "Highlights Compression|Midtones Compression|Shadows Compression|Highlights and Shadows "
       "Compression|Compress All"},
      {kStrTonalRangeDefinition, "kStrTonalRangeDefinition", "Tonal Range Definition"},
      {kStrShadows, "kStrShadows", "Shadows"},
      {kStrHighlights, "kStrHighlights", "Highlights"},
      {kStrShadowThreshold, "kStrShadowThreshold", "Shadow Threshold"},
      {kStrShadowThresholdSoft, "kStrShadowThresholdSoft", "Shadow Softness"},
      {kStrHighlightThreshold, "kStrHighlightThreshold", "Highlight Threshold"},
      {kStrHighlightThresholdSoft, "kStrHighlightThresholdSoft", "Highlight Softness"},
      {kStrSpaceLabelText, "kStrSpaceLabelText", " "},
  };
  for (const Expected& entry : expected) {
    // Has to be an assert: the comparison below reads the text as a C string, which a null pointer
    // does not allow.
    ASSERT_NE(StringTable[entry.index].text, nullptr) << entry.index;
    EXPECT_EQ(StringTable[entry.index].text,
              std::string(kKeyPath) + entry.keyName + "=" + entry.text)
        << entry.index;
  }
  // Runs over the text entries only, entry 0 included, and stops before the terminator, whose
  // slots are not all zero.
  for (int32_t index = 0; index < kStringTextCount; ++index) {
    for (uint64_t slot : StringTable[index].hostSlots) {
      EXPECT_EQ(slot, 0u) << index;
    }
  }
}

// Entry 0: the product name, the line break marker, then one line of notice.
TEST(StringTableTest, LegalNoticeIsTwoLines) {
  const std::string text = StringTable[kStrLegalNotice].text;
  const std::string prefix = std::string(kKeyPath) + "0000=VideoLimiter...^n";
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test. It must hold before substr runs, which throws if the prefix is longer than the text.
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  const std::string notice = text.substr(prefix.size());
  EXPECT_FALSE(notice.empty());
  // A second marker would make a third line.
  EXPECT_EQ(notice.find("^n"), std::string::npos);
}

}  // namespace
