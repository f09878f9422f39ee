// Parameter-UI update: shows the limit windows that the current Reduction Axis
// uses and hides the others, by handing the host changed copies of their records.
#include <array>
#include <cstdint>

#include "glue/ScopedSuite.h"
#include "limiter/ReductionChoices.h"
#include "params/ParameterCommands.h"

namespace {

// The three limit windows, each a pair of sliders, in the order the host is told.
enum Window { kLumaWindow, kChromaWindow, kSignalWindow, kWindowCount };

constexpr std::array<std::array<int32_t, 2>, kWindowCount> kWindowParameters = {{
    {kParamLumaMin, kParamLumaMax},
    {kParamChromaMin, kParamChromaMax},
    {kParamSignalMin, kParamSignalMax},
}};

// Which windows each Reduction Axis uses, in the order the axes are numbered.
constexpr std::array<std::array<bool, kWindowCount>, kReductionAxisCount> kShownByAxis = {{
    {true, false, false},  // Luma
    {false, true, false},  // Chroma
    {true, true, false},   // Chroma and Luma
    {false, false, true},  // Smart Limit
}};

struct WindowCopy {
  int32_t index;
  ParameterDefinition definition;  // the host's record as passed, then marked
};

using WindowCopies = std::array<std::array<WindowCopy, 2>, kWindowCount>;

bool HasWindowRecords(ParameterDefinition* const* parameters) {
  for (int32_t index = kParamReductionAxis; index <= kParamSignalMax; ++index) {
    if (parameters[index] == nullptr) {
      return false;
    }
  }
  return true;
}

void MarkByAxis(ReductionAxis axis, WindowCopies& copies) {
  if (!IsKnownAxis(axis)) {
    // An axis we do not know: every record goes back as the host passed it.
    return;
  }
  const auto& shown = kShownByAxis[static_cast<size_t>(axis) - 1];
  for (size_t window = 0; window < copies.size(); ++window) {
    for (WindowCopy& copy : copies[window]) {
      if (shown[window]) {
        copy.definition.interfaceFlags &= ~static_cast<uint32_t>(kInterfaceFlagHidden);
      } else {
        copy.definition.interfaceFlags |= kInterfaceFlagHidden;
      }
    }
  }
}

}  // namespace

HostError UpdateParameterVisibility(InputRecord* input, OutputRecord* output,
                                    ParameterDefinition** parameters, ImageRecord*) {
  // The records of the axis and the six window sliders are read below.
  if (input == nullptr || output == nullptr || parameters == nullptr ||
      !HasWindowRecords(parameters)) {
    return kHostErrBadInput;
  }

  // Without the suite the host keeps its records as they are; the command
  // still succeeds (AcquireSuite has shown the user why).
  ScopedSuite<ParamUtilsSuite2> utilsSuite(input, output, kParamUtilsSuiteName,
                                           kParamUtilsSuiteVersion);

  // Six small records: they live on the stack, so no allocation can fail here.
  WindowCopies copies;
  for (size_t window = 0; window < copies.size(); ++window) {
    for (size_t slot = 0; slot < copies[window].size(); ++slot) {
      const int32_t index = kWindowParameters[window][slot];
      copies[window][slot] = {index, *parameters[index]};
    }
  }

  MarkByAxis(static_cast<ReductionAxis>(parameters[kParamReductionAxis]->valueArea.popup.value),
             copies);

  if (const ParamUtilsSuite2* suite = utilsSuite.get(); suite != nullptr) {
    if (suite->updateParameterUi == nullptr) {
      return kHostErrBadInput;  // nothing handed back; the suite goes back as it ends
    }
    // Every copy goes back on every update, changed or not; a failed update of
    // one does not hold back the others.
    for (const auto& window : copies) {
      for (const WindowCopy& copy : window) {
        suite->updateParameterUi(input->effectRef, copy.index, &copy.definition);
      }
    }
  }
  return kHostErrNone;
}
