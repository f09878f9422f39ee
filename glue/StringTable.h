// The localization table: every text our parameters show, each a key with its
// default text, registered with the host at global setup and read by index.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry as the host reads it: "key=default text" and three slots that
// belong to the host (we neither read nor write them).
struct StringTableEntry {
  const char* text;
  uint64_t hostSlots[3];
};
static_assert(sizeof(StringTableEntry) == 32);
static_assert(offsetof(StringTableEntry, hostSlots) == 8);

// Handed to the host at registration: where the table is and how long it is.
struct StringTableDescriptor {
  const char* tag;      // "FX"
  uint64_t entryCount;  // the texts plus the terminator
  StringTableEntry* entries;
  uint64_t reserved;  // 0
};
static_assert(sizeof(StringTableDescriptor) == 32);
static_assert(offsetof(StringTableDescriptor, entryCount) == 8);
static_assert(offsetof(StringTableDescriptor, entries) == 16);
static_assert(offsetof(StringTableDescriptor, reserved) == 24);

// Indices of the texts, as lookupString takes them.
enum StringIndex : int32_t {
  kStrLegalNotice = 0,
  kStrShowSplitView = 1,
  kStrSplitViewLayout = 2,
  kStrSplitViewLayoutChoices = 3,
  kStrSplitViewPercent = 4,
  kStrLumaMin = 5,
  kStrLumaMax = 6,
  kStrChromaMin = 7,
  kStrChromaMax = 8,
  kStrSignalMin = 9,
  kStrSignalMax = 10,
  kStrReductionAxis = 11,
  kStrReductionAxisChoices = 12,
  kStrReductionMethod = 13,
  kStrReductionMethodChoices = 14,
  kStrTonalRangeDefinition = 15,
  kStrShadows = 16,
  kStrHighlights = 17,
  kStrShadowThreshold = 18,
  kStrShadowThresholdSoft = 19,
  kStrHighlightThreshold = 20,
  kStrHighlightThresholdSoft = 21,
  kStrSpaceLabelText = 22,
};

inline constexpr int32_t kStringTextCount = 23;
inline constexpr int32_t kStringTableEntryCount = kStringTextCount + 1;  // with the terminator

// The value registerStrings receives beside the slot.
inline constexpr int32_t kStringTableMagic = 4321;

// Writable because the host owns the entries' slots; the plug-in never writes it.
extern StringTableEntry StringTable[kStringTableEntryCount];
extern const StringTableDescriptor kStringTableDescriptor;
