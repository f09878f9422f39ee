// How the render command turns the parameters' values into the limiter's
// settings for one frame, and the settings the effect's defaults give: the
// same conversion over the records parameter setup defines.
#pragma once

#include <array>

#include "host/ParameterDefinition.h"
#include "limiter/LimiterSettings.h"
#include "limiter/ReductionChoices.h"
#include "params/ParameterDefaults.h"

namespace limiter_settings_detail {

// Window limits stay in percent, narrowed to float.
inline float PercentLimit(const ParameterDefinition* parameter) noexcept {
  return static_cast<float>(parameter->valueArea.slider.value);
}

// Tonal sliders run 0..255; the limiter wants them on the 0..1 scale of Y.
inline float TonalValue(const ParameterDefinition* parameter) noexcept {
  return static_cast<float>(parameter->valueArea.slider.value) / 255.0f;
}

// The popup's number as the host reports it, known or not.
template <typename Choice>
Choice PopupChoice(const ParameterDefinition* parameter) noexcept {
  return static_cast<Choice>(parameter->valueArea.popup.value);
}

}  // namespace limiter_settings_detail

// Reads records 4 to 11 and 14 to 17, which must be present.
inline LimiterSettings LimiterSettingsFromParameters(
    const ParameterDefinition* const* parameters) noexcept {
  using namespace limiter_settings_detail;
  LimiterSettings settings{};
  settings.lumaMin = PercentLimit(parameters[kParamLumaMin]);
  settings.lumaMax = PercentLimit(parameters[kParamLumaMax]);
  settings.chromaMin = PercentLimit(parameters[kParamChromaMin]);
  settings.chromaMax = PercentLimit(parameters[kParamChromaMax]);
  settings.signalMin = PercentLimit(parameters[kParamSignalMin]);
  settings.signalMax = PercentLimit(parameters[kParamSignalMax]);
  settings.shadowThreshold = TonalValue(parameters[kParamShadowThreshold]);
  settings.shadowSoftness = TonalValue(parameters[kParamShadowThresholdSoft]);
  settings.highlightThreshold = TonalValue(parameters[kParamHighlightThreshold]);
  settings.highlightSoftness = TonalValue(parameters[kParamHighlightThresholdSoft]);
  settings.reductionAxis = PopupChoice<ReductionAxis>(parameters[kParamReductionAxis]);
  settings.reductionMethod = PopupChoice<ReductionMethod>(parameters[kParamReductionMethod]);
  return settings;
}

// Every parameter at its default: Smart Limit, Compress All and the default
// windows and tonal ramps, as a fresh use of the effect renders them.
inline LimiterSettings DefaultLimiterSettings() noexcept {
  const std::array<ParameterDefinition, kParamCount> records = DefaultParameterRecords();
  std::array<const ParameterDefinition*, kParamCount> pointers{};
  for (size_t i = 0; i < records.size(); ++i) {
    pointers[i] = &records[i];
  }
  return LimiterSettingsFromParameters(&pointers[0]);
}
