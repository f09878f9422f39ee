// A module that loads but refuses global setup with a message, as a broken
// or mismatched effect would: the program must report it and write nothing.
#include <cstring>

#include "host/HostEffectInterface.h"

extern "C" __attribute__((visibility("default"))) HostError EffectMain(
    int32_t command, InputRecord* /*input*/, OutputRecord* output,
    struct ParameterDefinition** /*parameters*/, ImageRecord* /*outputImage*/) {
  if (command == kCmdGlobalSetup && output != nullptr) {
    output->outputFlags |= kOutputFlagShowMessage;
    std::strcpy(output->messageText, "this effect refuses to start");
    return kHostErrBadInput;
  }
  return kHostErrNone;
}
