// Each parameter's record as parameter setup defines it, apart from its texts:
// number, type, flags and default value, all from kParameterTable. What the
// effect's defaults mean to the limiter is read through these records too.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "host/ParameterDefinition.h"
#include "params/ParameterTable.h"

inline void FillSliderDefaults(const SliderRange& range, FloatSliderValue& slider) noexcept {
  slider.value = range.defaultValue;
  slider.validMin = range.minimum;
  slider.validMax = range.maximum;
  slider.sliderMin = range.minimum;
  slider.sliderMax = range.maximum;
  slider.defaultValue = range.defaultValue;
  slider.precision = range.precision;
  slider.displayFlags = range.displayFlags;
  slider.sliderFlags = range.sliderFlags;
  slider.responseTolerance = kSliderResponseTolerance;
  slider.useResponseExponent = 0;
  slider.responseExponent = kSliderResponseExponent;
}

// Fills a cleared record; the name and the pointer to a checkbox's label or a
// popup's entries are left to the caller.
inline void FillParameterDefaults(const ParameterEntry& entry,
                                  ParameterDefinition& definition) noexcept {
  definition.identifier = entry.index;
  definition.parameterType = entry.type;
  definition.parameterFlags = entry.parameterFlags;
  ParameterValueArea& area = definition.valueArea;
  switch (entry.type) {
    case kParamTypeCheckbox:
      area.checkbox.value = entry.defaultChoice;
      area.checkbox.defaultValue = static_cast<uint8_t>(entry.defaultChoice);
      break;
    case kParamTypePopup:
      area.popup.value = entry.defaultChoice;
      area.popup.choiceCount = entry.choiceCount;
      area.popup.defaultChoice = entry.defaultChoice;
      break;
    case kParamTypeFloatSlider:
      FillSliderDefaults(entry.slider, area.slider);
      break;
    default:
      // Group starts and ends carry nothing in their value area.
      break;
  }
}

// The records of a fresh use of the effect, texts aside, indexed as the host
// numbers them; record 0, the input layer, stays cleared.
inline std::array<ParameterDefinition, kParamCount> DefaultParameterRecords() noexcept {
  std::array<ParameterDefinition, kParamCount> records;
  std::memset(&records, 0, sizeof records);
  for (const ParameterEntry& entry : kParameterTable) {
    FillParameterDefaults(entry, records[static_cast<size_t>(entry.index)]);
  }
  return records;
}
