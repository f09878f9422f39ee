// Whole command sequences through the simulated host on the built module file.
//
// One input is a list of steps: the host's five commands in any order, any
// number of times; renders of random frames (any of the eight formats or an
// unknown one, sizes from empty up, source and output of different sizes,
// padded rows, top-down or bottom-up); parameter values of any kind (NaN,
// infinities, huge numbers, popups and checkboxes outside their choices);
// every fault the simulated host can inject; and commands with absent
// records. Whatever happens, the module must not crash or trip a sanitizer,
// must never write outside the output's rows nor into the source, must leave
// a refused frame as the host gave it, must render a frame it reports as done
// exactly as the per-pixel limiter does, must hold no suite between
// commands, and must leave nothing behind once the host, faults cleared,
// shuts it down.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/ReferencePipeline.h"
#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"
#include "host/PixelFormatCodes.h"
#include "render/LimiterSettingsFromParameters.h"
#include "render/RenderPixelFormats.h"
#include "simhost/LoadedModule.h"
#include "simhost/testing/TestHost.h"

namespace {

using fuzz::FuzzInput;
using fuzz::PaddedImage;

constexpr int kMaxSteps = 24;
constexpr int32_t kMaxWidth = 40;
constexpr int32_t kMaxHeight = 6;

[[noreturn]] void Fail(const char* what, long detail = 0) {
  std::fprintf(stderr, "command_sequence_fuzzer: %s (%ld)\n", what, detail);
  std::abort();
}

const simhost::LoadedModule& Module() {
  static const simhost::LoadedModule module(VL_MODULE_PATH);
  return module;
}

enum class ValueKind { kCheckbox, kPopup, kSlider, kNone };

ValueKind KindOf(int32_t index) {
  switch (index) {
    case kParamShowSplitView:
      return ValueKind::kCheckbox;
    case kParamSplitViewLayout:
    case kParamReductionAxis:
    case kParamReductionMethod:
      return ValueKind::kPopup;
    case kParamSplitViewPercent:
    case kParamLumaMin:
    case kParamLumaMax:
    case kParamChromaMin:
    case kParamChromaMax:
    case kParamSignalMin:
    case kParamSignalMax:
    case kParamShadowThreshold:
    case kParamShadowThresholdSoft:
    case kParamHighlightThreshold:
    case kParamHighlightThresholdSoft:
      return ValueKind::kSlider;
    default:
      return ValueKind::kNone;
  }
}

double SliderValue(FuzzInput& in) {
  constexpr double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 1e300,
                                 -1e300,
                                 3.5e38,
                                 -0.0,
                                 0.0,
                                 100.0,
                                 255.0,
                                 4.9e-324};
  switch (in.Below(4)) {
    case 0:
      return kSpecial[in.Below(std::size(kSpecial))];
    case 1:
      return in.Take<double>();  // any bits
    default:
      return static_cast<double>(in.InRange(-300.0f, 300.0f));
  }
}

int32_t ChoiceValue(FuzzInput& in) {
  switch (in.Below(3)) {
    case 0:
      return in.Take<int32_t>();  // anything the host may hold
    default:
      return static_cast<int32_t>(in.Below(8)) - 1;  // -1 .. 6 around the choices
  }
}

void SetParameter(simhost::TestHost& host, FuzzInput& in) {
  const auto index = static_cast<int32_t>(1 + in.Below(kParamCount - 1));
  ParameterDefinition& parameter = host.parameter(index);
  switch (KindOf(index)) {
    case ValueKind::kCheckbox:
      parameter.valueArea.checkbox.value = ChoiceValue(in);
      break;
    case ValueKind::kPopup:
      parameter.valueArea.popup.value = ChoiceValue(in);
      break;
    case ValueKind::kSlider:
      parameter.valueArea.slider.value = SliderValue(in);
      break;
    case ValueKind::kNone:
      in.Read(&parameter.valueArea, 8);  // a group's value area: read by no one
      break;
  }
}

void SetFaults(simhost::TestHost& host, FuzzInput& in) {
  simhost::HostFaults& faults = host.faults();
  faults = {};
  const uint32_t which = in.Take<uint32_t>();
  const auto on = [which](int bit) { return ((which >> bit) & 1) != 0; };
  if (on(0)) faults.registerStringsError = static_cast<int32_t>(1 + in.Below(600));
  faults.registerStringsKeepsSlot = on(1);
  faults.allocateHandleFails = on(2);
  faults.noBroker = on(3);
  if (on(4)) faults.unavailableSuites.insert(kPixelFormatSuiteName);
  if (on(5)) faults.unavailableSuites.insert(kGroupParamSuiteName);
  if (on(6)) faults.unavailableSuites.insert(kParamUtilsSuiteName);
  faults.acquireReportsErrorButGivesSuite = on(7);
  if (on(8)) {
    faults.addParameterFailAt = static_cast<int>(1 + in.Below(20));
    faults.addParameterError = static_cast<int32_t>(1 + in.Below(600));
  }
  if (on(9)) faults.groupSuiteError = static_cast<int32_t>(1 + in.Below(600));
  if (on(10)) {
    for (int k = 0; k < 3; ++k) faults.nullLookups.insert(static_cast<int32_t>(in.Below(24)));
  }
  if (on(11)) {
    // One or two null slots.
    for (int k = 0; k < 2; ++k) {
      auto slot = simhost::kHostFunctionSlots.begin();
      std::advance(slot, in.Below(static_cast<uint32_t>(simhost::kHostFunctionSlots.size())));
      faults.nullSlots.insert(*slot);
    }
  }
  faults.allocateHandleGivesNullBlock = on(12);
  if (on(13)) faults.getPixelFormatError = static_cast<int32_t>(1 + in.Below(600));
}

// One render of a random frame, held to everything a render must keep.
void RenderFrame(simhost::TestHost& host, FuzzInput& in, const std::vector<uint8_t>& pool) {
  const bool unknownFormat = in.Below(16) == 0;
  const RenderPixelFormat& format = kRenderPixelFormats[in.Below(8)];
  const uint32_t code = unknownFormat ? VL_FOURCC('r', 'g', 'b', 'x') : format.code;
  const int32_t pixelBytes = format.bytesPerPixel;
  const auto size = [&in](int32_t max) { return static_cast<int32_t>(in.Below(max + 1)); };
  const int32_t srcWidth = size(kMaxWidth);
  const int32_t srcHeight = size(kMaxHeight);
  const bool sameSize = in.Bit();
  const int32_t dstWidth = sameSize ? srcWidth : size(kMaxWidth);
  const int32_t dstHeight = sameSize ? srcHeight : size(kMaxHeight);
  const int32_t srcPadding = pixelBytes * size(3);
  const int32_t dstPadding = pixelBytes * size(3);
  PaddedImage source(pixelBytes, srcWidth, srcHeight, srcPadding, in.Bit());
  PaddedImage output(pixelBytes, dstWidth, dstHeight, dstPadding, in.Bit());
  for (int32_t y = 0; y < srcHeight; ++y) {
    fuzz::FillCycling(pool, source.Row(y), source.rowPixelBytes,
                      static_cast<size_t>(y) * source.rowPixelBytes);
  }
  const std::vector<unsigned char> sourceBefore = source.bytes;
  const std::vector<unsigned char> outputBefore = output.bytes;

  const ImageRecord sourceRecord{source.first, source.rowBytes, srcWidth, srcHeight};
  ImageRecord outputRecord{output.first, output.rowBytes, dstWidth, dstHeight};
  const bool splitView = host.parameter(kParamShowSplitView).valueArea.checkbox.value != 0;
  const LimiterSettings settings = LimiterSettingsFromParameters(host.parameterArray());
  const bool noPixelFormatSuite =
      host.faults().noBroker ||
      host.faults().unavailableSuites.count(kPixelFormatSuiteName) != 0 ||
      host.faults().nullSlots.count("acquireSuite") != 0 ||
      host.faults().nullSlots.count("releaseSuite") != 0;

  const HostError result = host.Render(sourceRecord, outputRecord, code);

  if (source.bytes != sourceBefore) Fail("render changed its source", result);
  if (const ptrdiff_t written = output.FirstWrittenOutsideRows(); written >= 0) {
    Fail("render wrote outside the output's rows", static_cast<long>(written));
  }
  if (host.heldSuites() != 0) Fail("a suite is still held after render", result);
  if (result == kHostErrSuiteUnavailable && noPixelFormatSuite) {
    return;  // rendered as "bgra", as a host without the suite is told
  }
  if (result != kHostErrNone) {
    if (output.bytes != outputBefore) Fail("a refused frame was written", result);
    return;
  }
  if (unknownFormat) Fail("a format outside the eight was rendered");
  if (splitView || output.rowPixelBytes == 0) {
    return;  // the copied part is the host's own copy; an empty output has nothing
  }
  // Done: the common area limited exactly as the per-pixel limiter does, the
  // rest of the output as it was.
  const int32_t width = std::min(srcWidth, dstWidth);
  const int32_t height = std::min(srcHeight, dstHeight);
  std::vector<unsigned char> expected(output.rowPixelBytes);
  for (int32_t y = 0; y < dstHeight; ++y) {
    const unsigned char* before = outputBefore.data() + (output.Row(y) - output.bytes.data());
    std::memcpy(expected.data(), before, output.rowPixelBytes);
    if (y < height && width > 0) {
      fuzz::ReferenceRow(source.Row(y), code, expected.data(), code, width, settings);
    }
    if (std::memcmp(expected.data(), output.Row(y), output.rowPixelBytes) != 0) {
      Fail("a frame reported as done differs from the per-pixel limiter", y);
    }
  }
}

// A command without its input record, or a render or parameter-UI update
// with a parameter absent: refused with 514, nothing read.
void SendBrokenRecords(simhost::TestHost& host, FuzzInput& in) {
  constexpr int32_t kCommands[] = {kCmdGlobalSetup, kCmdGlobalShutdown, kCmdParameterSetup,
                                   kCmdRender, kCmdParameterUiUpdate};
  const int32_t command = kCommands[in.Below(5)];
  std::vector<ParameterDefinition*> parameters(host.parameterArray(),
                                               host.parameterArray() + kParamCount);
  ImageRecord image{};
  HostError result = kHostErrNone;
  if ((command == kCmdRender || command == kCmdParameterUiUpdate) && in.Bit()) {
    // Every record the host has, but one of the parameters the command reads is absent.
    // Render reads 0 to 11, the update the axis and the six window sliders (4 to 10).
    const uint32_t absent = command == kCmdRender ? in.Below(kParamReductionMethod + 1)
                                                  : kParamReductionAxis + in.Below(7);
    parameters[absent] = nullptr;
    result = host.Send(command, parameters.data(), &image);
  } else {
    OutputRecord* output = in.Bit() ? nullptr : &host.output();
    const simhost::TestHost::CallbackScope scope(host);
    result = Module().effectMain()(command, nullptr, output, in.Bit() ? nullptr : parameters.data(),
                                   in.Bit() ? nullptr : &image);
  }
  if (result != kHostErrBadInput) Fail("a command without its records was not refused", result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  simhost::TestHost host(Module().effectMain());
  // The pixel bytes of every frame come from the end of the input.
  const size_t poolBytes = std::min<size_t>(size / 2, 4096);
  const std::vector<uint8_t> pool(data + size - poolBytes, data + size);
  FuzzInput steps(data, size - poolBytes);

  for (int step = 0; step < kMaxSteps && steps.remaining() > 0; ++step) {
    switch (steps.Below(10)) {
      case 0:
        host.GlobalSetup();
        break;
      case 1:
        host.ParameterSetup();
        break;
      case 2:
        host.UpdateParameterUi();
        break;
      case 3:
      case 4:
        RenderFrame(host, steps, pool);
        break;
      case 5:
        host.GlobalShutdown();
        break;
      case 6:
        SetFaults(host, steps);
        break;
      case 7:
        host.faults() = {};
        break;
      case 8:
        SetParameter(host, steps);
        break;
      case 9:
        SendBrokenRecords(host, steps);
        break;
    }
    if (host.heldSuites() != 0) Fail("a suite is held between commands", step);
  }

  // A well-behaved host's shutdown leaves nothing of the effect behind.
  host.faults() = {};
  if (host.GlobalShutdown() != kHostErrNone) Fail("shutdown failed");
  if (host.liveHandles() != 0) Fail("a handle was left behind", static_cast<long>(host.liveHandles()));
  if (host.liveRegistrations() != 0) {
    Fail("a string table was left registered", static_cast<long>(host.liveRegistrations()));
  }
  if (host.output().globalHandle != nullptr) Fail("the host still holds a global handle");
  return 0;
}
