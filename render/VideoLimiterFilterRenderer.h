// The renderer of the video limiter: brings every row of the source into the
// working layout, limits each pixel and writes the row in the destination's
// format.
#pragma once

#include <array>
#include <cstdint>

#include "render/FilterRenderer.h"
#include "render/ImageBuffer.h"
#include "limiter/LimiterSettings.h"

class VideoLimiterFilterRenderer : public VXFilter::FilterRenderer {
 public:
  VideoLimiterFilterRenderer() noexcept;
  ~VideoLimiterFilterRenderer() override = default;

  // Reports all eight formats the render command accepts.
  int32_t GetSupportedPixelFormats(const uint32_t** codes) override;
  int32_t GetFlag() override { return 1; }

  // Limits `source` into `destination`. Absent settings leave the destination
  // as it is. Only the area both images have is read and written, so a
  // destination smaller than the source is never written outside its bounds.
  virtual void RenderImage(const ImageBuffer* source, const ImageBuffer* destination,
                           const LimiterSettings* settings);

  // The row pipeline (RowPipeline.cpp): `width` x `height` pixels from the
  // source rows to the destination rows, each side in its own host format and
  // signed row stride. Any absent address, zero stride, empty size or absent
  // settings does nothing at all.
  void RenderRows(const void* srcPixels, int32_t srcRowBytes, uint32_t srcFormat, void* dstPixels,
                  int32_t dstRowBytes, uint32_t dstFormat, int32_t width, int32_t height,
                  const LimiterSettings* settings) const;

 private:
  std::array<uint32_t, 8> supportedPixelFormats{};
};
