// Frames, settings and conversions shared by the renderer and render-command
// tests. Conversions go through the host's image-conversion library, the same
// one the pipeline uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "host/HostImageConverter.h"
#include "tests/limiter/LimiterTestSupport.h"
#include "limiter/LimiterSettings.h"
#include "render/LimiterSettingsFromParameters.h"

namespace render_test {

// Pixels well inside every default window: the limiter leaves them alone.
inline std::vector<WorkingPixel> LegalPixels(size_t count, uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> luma(0.25f, 0.75f);
  std::uniform_real_distribution<float> chroma(-0.08f, 0.08f);
  std::vector<WorkingPixel> pixels(count);
  for (WorkingPixel& p : pixels) {
    p = {chroma(engine), chroma(engine), luma(engine), 1.0f};
  }
  return pixels;
}

// Pixels of which most leave the default windows: super-white, super-black
// and over-saturated, with alpha in 0..1.
inline std::vector<WorkingPixel> IllegalPixels(size_t count, uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> luma(-0.2f, 1.25f);
  std::uniform_real_distribution<float> chroma(-0.6f, 0.6f);
  std::uniform_real_distribution<float> alpha(0.0f, 1.0f);
  // Fully saturated yellow and blue stay illegal after any RGB format clamps
  // them (signal peaks 133 % and -33 %).
  constexpr WorkingPixel kYellow{0.0813f, -0.5f, 0.886f, 1.0f};
  constexpr WorkingPixel kBlue{-0.0813f, 0.5f, 0.114f, 1.0f};
  std::vector<WorkingPixel> pixels(count);
  for (size_t i = 0; i < count; ++i) {
    switch (i % 4) {
      case 1:
        pixels[i] = kYellow;
        break;
      case 3:
        pixels[i] = kBlue;
        break;
      default:
        pixels[i] = {chroma(engine), chroma(engine), luma(engine), alpha(engine)};
        break;
    }
  }
  return pixels;
}

inline int32_t ConverterFormat(uint32_t code) {
  HostPixelFormatRecord storage{};
  return HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(code, &storage));
}

// Packed rows of `code` from working pixels, and back.
inline std::vector<unsigned char> FromWorking(const std::vector<WorkingPixel>& pixels,
                                              uint32_t code, int32_t bytesPerPixel) {
  std::vector<unsigned char> bytes(pixels.size() * static_cast<size_t>(bytesPerPixel));
  ConvertImage(pixels.data(), 0, kConverterFloatVUYA, bytes.data(), 0, ConverterFormat(code),
               static_cast<int32_t>(pixels.size()), 1, kConvertModeWithAlpha);
  return bytes;
}

inline std::vector<WorkingPixel> ToWorking(const unsigned char* bytes, size_t count,
                                           uint32_t code) {
  std::vector<WorkingPixel> pixels(count);
  ConvertImage(bytes, 0, ConverterFormat(code), pixels.data(), 0, kConverterFloatVUYA,
               static_cast<int32_t>(count), 1, kConvertModeWithAlpha);
  return pixels;
}

// What the pipeline must give for packed `bytes` in `code`: into the working
// layout, through the row kernel, back into `code`.
inline std::vector<unsigned char> LimitedReference(const std::vector<unsigned char>& bytes,
                                                   uint32_t code, int32_t bytesPerPixel,
                                                   const LimiterSettings& settings) {
  const size_t count = bytes.size() / static_cast<size_t>(bytesPerPixel);
  std::vector<WorkingPixel> pixels = ToWorking(bytes.data(), count, code);
  LimitRow(pixels.data(), pixels.data(), static_cast<int32_t>(count), settings);
  return FromWorking(pixels, code, bytesPerPixel);
}

}  // namespace render_test
