// Kdenlive's description of the frei0r effect (its effect XML), made from the
// parameters the module registers so the ranges and popup names are the
// module's own.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/ParameterAssignments.h"

namespace vlfrei0r {

// Sliders are shown in their own units (factor max - min, offset min, so the
// 0..1 that MLT hands the plug-in reads as the slider's value); popups pass
// the entry's number, since Kdenlive's lists take no spaces, and show the names.
std::string KdenliveDescription(const std::vector<vltool::SettableParameter>& parameters);

}  // namespace vlfrei0r
