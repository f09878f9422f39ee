/*
 * Translates between the module's parameter records and the values a frei0r host deals in.
 * DescribeParameter turns a record into a name, a kind and a line of help; the other functions
 * carry single values one way or the other. An incoming value that does not fit comes back as an
 * empty optional, so the caller can keep what it had. Nothing here writes to a record or holds
 * state.
 */
#include "tools/frei0r/Frei0rParameters.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/frame/ToolError.h"

namespace vlfrei0r {

namespace {

std::string Decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

Frei0rParameterInfo DescribeParameter(const vltool::SettableParameter& parameter) {
  Frei0rParameterInfo info{parameter.name, Frei0rKind::kBool, ""};
  const ParameterValueArea& area = parameter.record->valueArea;
  switch (parameter.record->parameterType) {
    case kParamTypeCheckbox:
      info.kind = Frei0rKind::kBool;
      info.explanation = std::string("on or off (default ") +
                         (area.checkbox.defaultValue != 0 ? "on" : "off") + ")";
      break;
    case kParamTypePopup:
      info.kind = Frei0rKind::kString;
      info.explanation = vltool::AcceptedValues(parameter) + " (default \"" +
                         PopupChoiceName(parameter, area.popup.defaultChoice) + "\")";
      break;
    case kParamTypeFloatSlider:
    default:
      info.kind = Frei0rKind::kDouble;
      info.explanation = "0 to 1 across " + Decimal(area.slider.validMin) + " to " +
                         Decimal(area.slider.validMax) + " (default " +
                         Decimal(area.slider.defaultValue) + ")";
      break;
  }
  return info;
}

std::optional<double> SliderValueFromUnit(double unit, const FloatSliderValue& slider) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(unit >= 0.0 && unit <= 1.0)) {
    return std::nullopt;
  }
  const double min = slider.validMin;
  const double max = slider.validMax;
  // min + (max - min) can miss max by a rounding error, so the top end is returned as it is.
  const double value = unit == 1.0 ? max : min + unit * (max - min);
  const int decimals = slider.precision < 0 ? 0 : (slider.precision > 9 ? 9 : slider.precision);
  const double scale = std::pow(10.0, decimals);
  // An exact power of ten: dividing gives the double nearest the decimal, as
  // the program's own parsing of "95" or "12.5" does.
  const double snapped = std::round(value * scale) / scale;
  // The tolerance covers rounding noise only: on 70..130 it is 6e-8, so 0.4167 gives 95.002 and
  // stays so even with one decimal.
  if (std::fabs(snapped - value) <= 1e-9 * (max - min) && snapped >= min && snapped <= max) {
    return snapped;
  }
  return value;
}

double UnitFromSliderValue(double value, const FloatSliderValue& slider) {
  const double min = slider.validMin;
  const double max = slider.validMax;
  return max > min ? (value - min) / (max - min) : 0.0;
}

std::optional<int32_t> CheckboxValueFromBool(double value) {
  if (!(value >= 0.0 && value <= 1.0)) {
    return std::nullopt;
  }
  return value >= 0.5 ? 1 : 0;
}

std::optional<int32_t> PopupChoiceFromName(const std::string& text,
                                           const vltool::SettableParameter& parameter) {
  // The command line's own parser decides, so both accept the same texts; other exceptions than
  // ToolError pass through.
  try {
    const vltool::ParameterAssignment assignment =
        vltool::ParseAssignment(parameter.name + "=" + text, {parameter});
    return assignment.choice;
  } catch (const vltool::ToolError&) {
    return std::nullopt;
  }
}

std::string PopupChoiceName(const vltool::SettableParameter& parameter, int32_t choice) {
  const size_t i = static_cast<size_t>(choice - 1);
  // An unnamed entry or a choice outside the list falls back to its number: choice 7 of 3 gives
  // "7".
  if (choice >= 1 && i < parameter.choices.size() && !parameter.choices[i].empty()) {
    return parameter.choices[i];
  }
  return std::to_string(choice);
}

}  // namespace vlfrei0r
