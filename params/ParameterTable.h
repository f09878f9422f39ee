// The effect's nineteen parameters as data: what parameter setup defines, in
// the order the host numbers them. Registration and the effect's defaults
// (ParameterDefaults.h) walk this table; nothing else repeats these values.
#pragma once

#include <array>
#include <cstdint>

#include "glue/StringTable.h"
#include "host/ParameterDefinition.h"

// A string number for parameters that look up no text (the group ends).
inline constexpr int32_t kNoString = -1;

// Bits of `parameterFlags` and `sliderFlags`. What they ask of the host is the
// host's own business; they are named here by the controls that carry them.
inline constexpr uint32_t kFlagsNone = 0;
inline constexpr uint32_t kFlagsModeControl = 0x2;     // Show Split View, Reduction Axis and Method
inline constexpr uint32_t kFlagsInnerGroup = 0x20;     // the unnamed group around the tonal sliders
inline constexpr uint32_t kFlagsWindowControl = 0x40;  // Reduction Axis and the six window sliders
inline constexpr uint32_t kSliderFlagsSplitView = 1;   // Split View Percent alone

// Only the float sliders use these.
struct SliderRange {
  float minimum = 0.0f;  // valid and slider minimum alike
  float maximum = 0.0f;  // valid and slider maximum alike
  float defaultValue = 0.0f;
  int16_t precision = 0;
  uint16_t displayFlags = 0;  // kSliderDisplayPercent or 0
  uint32_t sliderFlags = kFlagsNone;
};

struct ParameterEntry {
  int32_t index;
  int32_t type;          // kParamType...
  int32_t nameString;    // text for `name`, or kNoString
  int32_t detailString;  // a checkbox's label or a popup's "|"-separated entries, or kNoString
  uint32_t parameterFlags;
  int16_t choiceCount;    // popups: fixed by the code, whatever the entries' text holds
  int16_t defaultChoice;  // popups, counted from 1; checkboxes: 0 off, 1 on
  SliderRange slider;
};

// Every float slider responds alike.
inline constexpr float kSliderResponseTolerance = 0.05f;
inline constexpr float kSliderResponseExponent = 1.0f;

// The host's group bookkeeping runs right after the inner group start has been
// added, before the sliders inside it.
inline constexpr int32_t kGroupCallAfterIndex = kParamTonalRangeControls;
inline constexpr int32_t kGroupCallPosition = -1;
inline constexpr int32_t kGroupCallKind = 3;

// Position -1 lets the host append each parameter after the ones before it.
inline constexpr int32_t kAppendPosition = -1;

namespace parameter_table_detail {

constexpr ParameterEntry Checkbox(int32_t index, int32_t name, int32_t label, uint32_t flags,
                                  int16_t defaultValue) {
  return {index, kParamTypeCheckbox, name, label, flags, 0, defaultValue, {}};
}

constexpr ParameterEntry Popup(int32_t index, int32_t name, int32_t choices, uint32_t flags,
                               int16_t choiceCount, int16_t defaultChoice) {
  return {index, kParamTypePopup, name, choices, flags, choiceCount, defaultChoice, {}};
}

constexpr ParameterEntry Slider(int32_t index, int32_t name, uint32_t flags, SliderRange range) {
  return {index, kParamTypeFloatSlider, name, kNoString, flags, 0, 0, range};
}

constexpr ParameterEntry GroupStart(int32_t index, int32_t name, uint32_t flags) {
  return {index, kParamTypeGroupStart, name, kNoString, flags, 0, 0, {}};
}

constexpr ParameterEntry GroupEnd(int32_t index) {
  return {index, kParamTypeGroupEnd, kNoString, kNoString, kFlagsNone, 0, 0, {}};
}

// Window limits are percent of the luma range; the tonal sliders run 0..255.
constexpr SliderRange Percent(float minimum, float maximum, float defaultValue,
                              uint32_t sliderFlags = kFlagsNone) {
  return {minimum, maximum, defaultValue, 2, kSliderDisplayPercent, sliderFlags};
}
constexpr SliderRange Tonal(float defaultValue) {
  return {0.0f, 255.0f, defaultValue, 2, 0, kFlagsNone};
}

}  // namespace parameter_table_detail

inline constexpr std::array<ParameterEntry, kParamCount - 1> kParameterTable = [] {
  using namespace parameter_table_detail;
  return std::array<ParameterEntry, kParamCount - 1>{{
      Checkbox(kParamShowSplitView, kStrSpaceLabelText, kStrShowSplitView, kFlagsModeControl, 0),
      Popup(kParamSplitViewLayout, kStrSplitViewLayout, kStrSplitViewLayoutChoices, kFlagsNone, 2,
            1),
      Slider(kParamSplitViewPercent, kStrSplitViewPercent, kFlagsNone,
             Percent(0, 100, 50, kSliderFlagsSplitView)),
      Popup(kParamReductionAxis, kStrReductionAxis, kStrReductionAxisChoices,
            kFlagsWindowControl | kFlagsModeControl, 4, 4),
      Slider(kParamLumaMin, kStrLumaMin, kFlagsWindowControl, Percent(-30, 30, 0)),
      Slider(kParamLumaMax, kStrLumaMax, kFlagsWindowControl, Percent(70, 130, 100)),
      Slider(kParamChromaMin, kStrChromaMin, kFlagsWindowControl, Percent(-30, 30, -30)),
      Slider(kParamChromaMax, kStrChromaMax, kFlagsWindowControl, Percent(70, 130, 130)),
      Slider(kParamSignalMin, kStrSignalMin, kFlagsWindowControl, Percent(-30, 30, -30)),
      Slider(kParamSignalMax, kStrSignalMax, kFlagsWindowControl, Percent(70, 130, 130)),
      Popup(kParamReductionMethod, kStrReductionMethod, kStrReductionMethodChoices,
            kFlagsModeControl, 5, 5),
      GroupStart(kParamTonalRangeDefinition, kStrTonalRangeDefinition, kFlagsNone),
      GroupStart(kParamTonalRangeControls, kStrSpaceLabelText, kFlagsInnerGroup),
      Slider(kParamShadowThreshold, kStrShadowThreshold, kFlagsNone, Tonal(64)),
      Slider(kParamShadowThresholdSoft, kStrShadowThresholdSoft, kFlagsNone, Tonal(10)),
      Slider(kParamHighlightThreshold, kStrHighlightThreshold, kFlagsNone, Tonal(192)),
      Slider(kParamHighlightThresholdSoft, kStrHighlightThresholdSoft, kFlagsNone, Tonal(10)),
      GroupEnd(kParamTonalRangeControlsEnd),
      GroupEnd(kParamTonalRangeDefinitionEnd),
  }};
}();

// The host numbers parameters in the order they are added, after the input
// layer at 0: the table must list 1, 2, 3, ... without a gap.
static_assert([] {
  for (size_t i = 0; i < kParameterTable.size(); ++i) {
    if (kParameterTable[i].index != static_cast<int32_t>(i) + 1) {
      return false;
    }
  }
  return true;
}());

// The entry of parameter `index` (1 to 19).
constexpr const ParameterEntry& ParameterEntryAt(int32_t index) {
  return kParameterTable[static_cast<size_t>(index) - 1];
}
