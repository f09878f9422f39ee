// The render command: one limited output frame from the effect's input layer,
// with the split view's untouched part copied straight from the source.
#include "render/RenderCommand.h"

#include <algorithm>
#include <cstdint>

#include "glue/ScopedSuite.h"
#include "limiter/LimiterSettings.h"
#include "render/ImageBuffer.h"
#include "render/LimiterSettingsFromParameters.h"
#include "render/RenderPixelFormats.h"
#include "render/VideoLimiterFilterRenderer.h"

namespace {

constexpr int32_t kSplitLayoutVertical = 2;

// The slider's percent truncated toward zero. Kept to 0..100 (NaN as 0) so the
// split never lies outside the image and the conversion is always defined.
int32_t SplitPercent(double value) {
  if (!(value > 0.0)) {
    return 0;
  }
  return value >= 100.0 ? 100 : static_cast<int32_t>(value);
}

// The split position along an extent; the product is 64-bit so no extent
// can overflow it.
int32_t SplitPosition(int32_t extent, int32_t percent) {
  return static_cast<int32_t>(static_cast<int64_t>(extent) * percent / 100);
}

// Every parameter the command reads must be present.
bool HasRenderParameters(ParameterDefinition* const* parameters) {
  for (int32_t index :
       {kParamInput, kParamShowSplitView, kParamSplitViewLayout, kParamSplitViewPercent,
        kParamReductionAxis, kParamLumaMin, kParamLumaMax, kParamChromaMin, kParamChromaMax,
        kParamSignalMin, kParamSignalMax, kParamReductionMethod, kParamShadowThreshold,
        kParamShadowThresholdSoft, kParamHighlightThreshold, kParamHighlightThresholdSoft}) {
    if (parameters[index] == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

HostError Render(InputRecord* input, OutputRecord* output, ParameterDefinition** parameters,
                 ImageRecord* outputImage) {
  if (input == nullptr || output == nullptr || parameters == nullptr || outputImage == nullptr ||
      !HasRenderParameters(parameters)) {
    return kHostErrBadInput;
  }

  // Without the suite the output is taken to be "bgra" and the 516 stands.
  ScopedSuite<PixelFormatSuite1> suite(input, output, kPixelFormatSuiteName,
                                       kPixelFormatSuiteVersion);
  uint32_t pixelFormat = kPixelFormatBgra8;
  if (suite.get() != nullptr) {
    // Only a code the query wrote counts: it starts as none of the eight, and
    // a failed query is the command's result. Either way nothing is drawn;
    // the suite goes back as `suite` ends.
    if (suite.get()->getPixelFormat == nullptr) {
      return kHostErrBadInput;
    }
    pixelFormat = 0;
    if (const HostError queried = suite.get()->getPixelFormat(outputImage, &pixelFormat);
        queried != kHostErrNone) {
      return queried;
    }
    if (!IsRenderPixelFormat(pixelFormat)) {
      return kHostErrBadInput;
    }
  }

  // Only the area both images have is copied or limited: an output smaller
  // than the source is never written outside its bounds.
  const ImageRecord& source = parameters[kParamInput]->valueArea.layer;
  const int32_t width = std::max(0, std::min(source.width, outputImage->width));
  const int32_t height = std::max(0, std::min(source.height, outputImage->height));
  int32_t limitedWidth = width;
  int32_t limitedHeight = height;

  const bool splitView = parameters[kParamShowSplitView]->valueArea.checkbox.value != 0;
  // The split view's untouched part can only reach the output through the
  // host's copy: without it the frame would come back half unwritten.
  if (splitView && (input->utilities == nullptr || input->utilities->copyRegion == nullptr)) {
    return kHostErrBadInput;
  }
  if (splitView) {
    const int32_t percent =
        SplitPercent(parameters[kParamSplitViewPercent]->valueArea.slider.value);
    HostRect untouched{0, 0, width, height};
    if (parameters[kParamSplitViewLayout]->valueArea.popup.value == kSplitLayoutVertical) {
      limitedWidth = std::clamp(SplitPosition(source.width, percent), 0, width);
      untouched.left = limitedWidth;
    } else {
      limitedHeight = std::clamp(SplitPosition(source.height, percent), 0, height);
      untouched.top = limitedHeight;
    }
    // The untouched part reaches the output before the limiter runs.
    input->utilities->copyRegion(input->effectRef, &source, outputImage, &untouched, &untouched);
  }

  const ImageBuffer sourceBuffer{source.rowBytes, limitedWidth, limitedHeight, source.pixels,
                                 pixelFormat};
  const ImageBuffer destinationBuffer{outputImage->rowBytes, limitedWidth, limitedHeight,
                                      outputImage->pixels, pixelFormat};
  const LimiterSettings settings = LimiterSettingsFromParameters(parameters);

  VideoLimiterFilterRenderer renderer;
  renderer.RenderImage(&sourceBuffer, &destinationBuffer, &settings);

  // The release's code (0 whenever the suite could be acquired) is the result.
  return suite.Release();
}
