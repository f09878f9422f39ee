/*
 * Turns the module's parameter definitions into named properties with a range and a default, and
 * checks values against that range. ElementParameters goes through the definitions in order and
 * uses PropertyNameOf for both property names and popup nicks; CheckValue then works on the
 * entries it returned.
 */
#include "tools/gstreamer/ElementParameters.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace vltool {

std::string PropertyNameOf(const std::string& label) {
  std::string name;
  bool gap = false;
  for (const char c : label) {
    // isalnum and tolower are undefined for negative char values, hence the cast.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0) {
      // A gap becomes a hyphen only when another letter or digit follows, so neither end gets one:
      // "4:2:0 (fast)" gives 4-2-0-fast.
      if (gap && !name.empty()) {
        name += '-';
      }
      gap = false;
      name += static_cast<char>(std::tolower(u));
    } else {
      gap = true;
    }
  }
  return name;
}

std::vector<ElementParameter> ElementParameters(const std::vector<SettableParameter>& parameters) {
  std::vector<ElementParameter> out;
  for (const SettableParameter& p : parameters) {
    ElementParameter e;
    e.index = p.index;
    e.type = p.record->parameterType;
    e.label = p.name;
    e.property = PropertyNameOf(p.name);
    switch (e.type) {
      case kParamTypeCheckbox:
        e.minimum = 0;
        e.maximum = 1;
        e.defaultValue = p.record->valueArea.checkbox.defaultValue != 0 ? 1 : 0;
        break;
      case kParamTypePopup: {
        const int32_t count = p.record->valueArea.popup.choiceCount;
        for (int32_t c = 1; c <= count; ++c) {
          const size_t i = static_cast<size_t>(c - 1);
          std::string text = i < p.choices.size() ? p.choices[i] : "";
          std::string nick = PropertyNameOf(text);
          // An entry without letters or digits, or one missing from choices, is named by its
          // 1-based number.
          if (nick.empty()) {
            text = nick = std::to_string(c);
          }
          e.choices.push_back(text);
          e.nicks.push_back(nick);
        }
        e.minimum = 1;
        e.maximum = count;
        e.defaultValue = p.record->valueArea.popup.defaultChoice;
        break;
      }
      case kParamTypeFloatSlider:
        e.minimum = p.record->valueArea.slider.validMin;
        e.maximum = p.record->valueArea.slider.validMax;
        e.defaultValue = p.record->valueArea.slider.defaultValue;
        break;
      default:
        // Goes on to the next parameter: other types get no property, so a position in the result
        // can differ from index.
        continue;
    }
    if (!e.property.empty()) {
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::string CheckValue(const ElementParameter& parameter, double value) {
  // Both ends of the range are accepted; NaN and infinities are refused.
  if (std::isfinite(value) && value >= parameter.minimum && value <= parameter.maximum) {
    return "";
  }
  char text[256];
  std::snprintf(text, sizeof text, "%s=%g is outside its range, %g to %g",
                parameter.property.c_str(), value, parameter.minimum, parameter.maximum);
  return text;
}

}  // namespace vltool
