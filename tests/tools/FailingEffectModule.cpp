// A module that loads but refuses one command (VL_FAILING_COMMAND) with a
// message, as a broken or mismatched effect would: the program must report it
// and write nothing. Up to that command it behaves like a plain effect with
// nineteen sliders.
#include <cstdio>
#include <cstring>

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"

extern "C" __attribute__((visibility("default"))) HostError EffectMain(
    int32_t command, InputRecord* input, OutputRecord* output,
    struct ParameterDefinition** /*parameters*/, ImageRecord* /*outputImage*/) {
  if (command == VL_FAILING_COMMAND) {
    output->outputFlags |= kOutputFlagShowMessage;
    std::snprintf(output->messageText, sizeof output->messageText, "this effect refuses command %d",
                  command);
    return kHostErrBadInput;
  }
  if (command == kCmdParameterSetup) {
    for (int32_t index = 1; index < kParamCount; ++index) {
      ParameterDefinition definition{};
      definition.identifier = index;
      definition.parameterType = kParamTypeFloatSlider;
      std::snprintf(definition.name, sizeof definition.name, "Slider %d", index);
      definition.valueArea.slider.validMax = 100.0f;
      definition.valueArea.slider.sliderMax = 100.0f;
      const HostError code = input->addParameter(input->effectRef, -1, &definition);
      if (code != kHostErrNone) return code;
    }
    output->parameterCount = kParamCount;
  }
  return kHostErrNone;
}
