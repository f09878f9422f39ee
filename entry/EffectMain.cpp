// The module's one exported function: hands each command to its handler.
#include <exception>
#include <new>
#include <type_traits>

#include "entry/GlobalCommands.h"
#include "host/HostEffectInterface.h"
#include "params/ParameterCommands.h"
#include "render/RenderCommand.h"

#if defined(_WIN32)
// The module's .def file names the export on Windows.
#define VL_EXPORT
#else
#define VL_EXPORT __attribute__((visibility("default")))
#endif

namespace {

HostError Dispatch(int32_t command, InputRecord* input, OutputRecord* output,
                   ParameterDefinition** parameters, ImageRecord* outputImage) {
  switch (command) {
    case kCmdGlobalSetup:
      return GlobalSetup(input, output, parameters, outputImage);
    case kCmdGlobalShutdown:
      return GlobalShutdown(input, output, parameters, outputImage);
    case kCmdParameterSetup:
      return RegisterParameters(input, output, parameters, outputImage);
    case kCmdRender:
      return Render(input, output, parameters, outputImage);
    case kCmdParameterUiUpdate:
      return UpdateParameterVisibility(input, output, parameters, outputImage);
    default:
      // Every command we do not answer succeeds at once, touching nothing.
      return kHostErrNone;
  }
}

}  // namespace

extern "C" VL_EXPORT HostError EffectMain(int32_t command, InputRecord* input, OutputRecord* output,
                                          ParameterDefinition** parameters,
                                          ImageRecord* outputImage) {
  // Nothing thrown inside a handler may reach the host.
  try {
    return Dispatch(command, input, output, parameters, outputImage);
  } catch (const std::bad_alloc&) {
    return kHostErrNoHandle;
  } catch (...) {
    return kHostErrBadInput;
  }
}

// The exported function has exactly the host's entry-point type.
static_assert(std::is_same_v<decltype(&EffectMain), EffectMainFunction>);
