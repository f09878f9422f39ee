// "NAME=VALUE" settings checked against the parameters the module registered,
// and the table --list-params prints. Everything here reads the module's own
// definitions: the program keeps no second copy of the parameter set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ParameterDefinition.h"

namespace vltool {

// A parameter a user can set: a checkbox, popup or float slider.
struct SettableParameter {
  int32_t index;                      // in the host's parameter array
  std::string name;                   // a checkbox's label, otherwise its name
  const ParameterDefinition* record;  // the registered definition
  std::vector<std::string> choices;   // a popup's entries, in order
};

// `definitions[k]` is parameter k + 1, as the host received them.
std::vector<SettableParameter> SettableParameters(
    const std::vector<ParameterDefinition>& definitions);

struct ParameterAssignment {
  int32_t index = 0;
  int32_t type = 0;     // kParamType...
  double number = 0.0;  // sliders
  int32_t choice = 0;   // popups, 1-based; checkboxes 0 or 1
};

// Parses and checks one "NAME=VALUE". Throws a usage error (exit code 2) whose
// one line names the parameter and what it accepts.
ParameterAssignment ParseAssignment(const std::string& text,
                                    const std::vector<SettableParameter>& parameters);

// Writes the value into the host's record of that parameter.
void ApplyAssignment(const ParameterAssignment& assignment, ParameterDefinition& record);

// What a parameter accepts, e.g. "a number from 70 to 130" or "one of Luma, ...".
std::string AcceptedValues(const SettableParameter& parameter);

// Name, type, range or choices and default of every settable parameter.
std::string ParameterListing(const std::vector<SettableParameter>& parameters);

}  // namespace vltool
