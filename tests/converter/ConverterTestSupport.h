// Small helpers shared by the converter tests: rows of bytes in, rows of
// bytes out, through the library's public calls only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/HostImageConverter.h"
#include "convert/PixelFormatTraits.h"

namespace vl::converter::testing {

inline const PixelFormatTraits& TraitsOf(uint32_t code) {
  return kPixelFormats[FindFormatByCode(code).value()];
}

inline int32_t FormatNumber(uint32_t code) {
  HostPixelFormatRecord storage{};
  return HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(code, &storage));
}

// Converts a packed row of `pixelCount` pixels; fails the test on a refusal.
inline std::vector<unsigned char> ConvertRow(uint32_t srcCode, const void* src, uint32_t dstCode,
                                             int32_t pixelCount) {
  std::vector<unsigned char> dst(static_cast<std::size_t>(pixelCount) *
                                 TraitsOf(dstCode).bytesPerPixel);
  EXPECT_EQ(ConvertImage(src, 0, FormatNumber(srcCode), dst.data(), 0, FormatNumber(dstCode),
                         pixelCount, 1, kConvertModeWithAlpha),
            0);
  return dst;
}

struct Vuya {
  float v;
  float u;
  float y;
  float a;
};

inline std::vector<Vuya> ToWorking(uint32_t srcCode, const void* src, int32_t pixelCount) {
  const std::vector<unsigned char> bytes =
      ConvertRow(srcCode, src, kPixelFormatVuya32f, pixelCount);
  std::vector<Vuya> pixels(static_cast<std::size_t>(pixelCount));
  std::memcpy(pixels.data(), bytes.data(), bytes.size());
  return pixels;
}

template <typename Sample>
std::vector<Sample> FromWorking(const std::vector<Vuya>& pixels, uint32_t dstCode) {
  const std::vector<unsigned char> bytes =
      ConvertRow(kPixelFormatVuya32f, pixels.data(), dstCode, static_cast<int32_t>(pixels.size()));
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return samples;
}

}  // namespace vl::converter::testing
