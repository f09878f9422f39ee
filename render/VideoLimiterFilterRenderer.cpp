/*
 * Fills the renderer's format list once, at construction, and turns a pair of images into one
 * RenderRows call over their common area.
 */
#include "render/VideoLimiterFilterRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/RenderPixelFormats.h"

VideoLimiterFilterRenderer::VideoLimiterFilterRenderer() noexcept {
  for (size_t i = 0; i < supportedPixelFormats.size(); ++i) {
    supportedPixelFormats[i] = kRenderPixelFormats[i].code;
  }
}

int32_t VideoLimiterFilterRenderer::GetSupportedPixelFormats(const uint32_t** codes) {
  // The list lives inside this renderer, so the address is good only as long as the renderer is.
  if (codes != nullptr) {
    *codes = supportedPixelFormats.data();
  }
  return static_cast<int32_t>(supportedPixelFormats.size());
}

void VideoLimiterFilterRenderer::RenderImage(const ImageBuffer* source,
                                             const ImageBuffer* destination,
                                             const LimiterSettings* settings) {
  if (settings == nullptr || source == nullptr || destination == nullptr) {
    return;
  }
  // A 1920x1080 source and a 1280x1200 destination give 1280x1080; RenderRows returns on an empty
  // or negative size.
  RenderRows(source->pixels, source->rowBytes, source->pixelFormat, destination->pixels,
             destination->rowBytes, destination->pixelFormat,
             std::min(source->width, destination->width),
             std::min(source->height, destination->height), settings);
}
