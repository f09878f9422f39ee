// The module's settable parameters as an element's properties: names in
// lower case with hyphens ("Reduction Axis" is reduction-axis), popup entries
// as enum nicks in the same style ("Chroma and Luma" is chroma-and-luma).
// Read from the definitions the module registered, never a copy of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/ParameterAssignments.h"

namespace vltool {

struct ElementParameter {
  int32_t index = 0;  // in the host's parameter array
  int32_t type = 0;   // kParamType...
  std::string label;  // as --list-params prints it
  std::string property;
  std::vector<std::string> choices;  // popups: the entries as the module names them
  std::vector<std::string> nicks;    // and as enum nicks
  double minimum = 0.0;              // sliders: the valid range
  double maximum = 0.0;
  double defaultValue = 0.0;  // a slider's number, a popup's 1-based entry, a checkbox's 0 or 1
};

// "Chroma and Luma" -> "chroma-and-luma": letters and digits kept in lower
// case, every run of anything else one hyphen, none at the ends.
std::string PropertyNameOf(const std::string& label);

std::vector<ElementParameter> ElementParameters(const std::vector<SettableParameter>& parameters);

// Empty when `value` is one the parameter accepts, else one line naming the
// property, the value and what it takes.
std::string CheckValue(const ElementParameter& parameter, double value);

}  // namespace vltool
