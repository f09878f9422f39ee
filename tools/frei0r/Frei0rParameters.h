// The module's settable parameters as frei0r parameters: checkboxes become
// bools, popups strings holding the entry names the program accepts, sliders
// doubles where 0..1 spans the slider's valid range. Pure translation; the
// values land in the host's parameter records of one effect session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/ParameterDefinition.h"
#include "tools/cli/ParameterAssignments.h"

namespace vlfrei0r {

// frei0r's parameter kinds that we hand out (F0R_PARAM_BOOL, _DOUBLE, _STRING).
enum class Frei0rKind { kBool, kDouble, kString };

// What f0r_get_param_info reports for one parameter.
struct Frei0rParameterInfo {
  std::string name;         // as --list-params prints it
  Frei0rKind kind;
  std::string explanation;  // what it accepts and its default
};

Frei0rParameterInfo DescribeParameter(const vltool::SettableParameter& parameter);

// A slider's value for a frei0r double: min + unit * (max - min) over the
// valid range, snapped to the slider's decimals when within rounding of them
// (so 0.41666... is exactly 95 on 70..130). Nothing for a unit outside 0..1
// or not a number.
std::optional<double> SliderValueFromUnit(double unit, const FloatSliderValue& slider);
// The inverse, for f0r_get_param_value.
double UnitFromSliderValue(double value, const FloatSliderValue& slider);

// A frei0r bool: on from 0.5 up (frei0r's convention); nothing for NaN or a
// value outside 0..1.
std::optional<int32_t> CheckboxValueFromBool(double value);

// A popup entry, 1-based, from the names --set accepts (any case) or its
// number; nothing for any other text.
std::optional<int32_t> PopupChoiceFromName(const std::string& text,
                                           const vltool::SettableParameter& parameter);
// The entry's name as --list-params prints it.
std::string PopupChoiceName(const vltool::SettableParameter& parameter, int32_t choice);

}  // namespace vlfrei0r
