// The texts of the localization table. Each is the key path, the entry's key
// name, "=" and the text in the default language.
#include "glue/StringTable.h"

// Builds the table of localized texts that the host receives at registration, together with the
// descriptor that points to it. Adjacent string literals join at compile time, so `name` must
// itself be a literal: VL_STRING_KEY("kStrLumaMin") "Luma Min" becomes one text ending in
// "kStrLumaMin=Luma Min". The descriptor carries the array's address rather than a copy, so both
// must stay in place while the host uses them.
#define VL_STRING_KEY(name) "$$$/Quendal/VXFilters/VideoLimiter/" name "="

namespace {
// The terminator's slots: 0, all ones, all ones, 0.
constexpr uint64_t kAllOnes = ~uint64_t{0};
}  // namespace

// Position is the index: entry 5 must stay "Luma Min" because kStrLumaMin is 5, so insert or
// reorder here and in StringIndex together. Too many entries fail to compile, but too few leave
// zero-filled ones at the end without an error.
StringTableEntry StringTable[kStringTableEntryCount] = {
    {VL_STRING_KEY("0000") "VideoLimiter...^nCopyright 2026 Quendal. All rights reserved.", {}},
    {VL_STRING_KEY("kStrShowSplitView") "Show Split View", {}},
    {VL_STRING_KEY("kStrSplitViewLayout") "Layout", {}},
    {VL_STRING_KEY("kStrSplitViewLayoutChoices") "Horizontal|Vertical", {}},
    {VL_STRING_KEY("kStrSplitViewPercent") "Split View Percent", {}},
    {VL_STRING_KEY("kStrLumaMin") "Luma Min", {}},
    {VL_STRING_KEY("kStrLumaMax") "Luma Max", {}},
    {VL_STRING_KEY("kStrChromaMin") "Chroma Min", {}},
    {VL_STRING_KEY("kStrChromaMax") "Chroma Max", {}},
    {VL_STRING_KEY("kStrSignalMin") "Signal Min", {}},
    {VL_STRING_KEY("kStrSignalMax") "Signal Max", {}},
    {VL_STRING_KEY("kStrReductionAxis") "Reduction Axis", {}},
    {VL_STRING_KEY("kStrReductionAxisChoices") "Luma|Chroma|Chroma and Luma|Smart Limit", {}},
    {VL_STRING_KEY("kStrReductionMethod") "Reduction Method", {}},
    {VL_STRING_KEY("kStrReductionMethodChoices") "Highlights Compression|Midtones "
                                                 "Compression|Shadows Compression|Highlights "
                                                 "and Shadows Compression|Compress All",
     {}},
    {VL_STRING_KEY("kStrTonalRangeDefinition") "Tonal Range Definition", {}},
    {VL_STRING_KEY("kStrShadows") "Shadows", {}},
    {VL_STRING_KEY("kStrHighlights") "Highlights", {}},
    {VL_STRING_KEY("kStrShadowThreshold") "Shadow Threshold", {}},
    {VL_STRING_KEY("kStrShadowThresholdSoft") "Shadow Softness", {}},
    {VL_STRING_KEY("kStrHighlightThreshold") "Highlight Threshold", {}},
    {VL_STRING_KEY("kStrHighlightThresholdSoft") "Highlight Softness", {}},
    {VL_STRING_KEY("kStrSpaceLabelText") " ", {}},
    {nullptr, {kAllOnes, kAllOnes, 0}},
};

// The count is 24, the 23 texts and the terminator.
const StringTableDescriptor kStringTableDescriptor = {"FX", kStringTableEntryCount, StringTable, 0};
