// The eight host layouts the converter reads and writes, in one table.
//
// Everything the converter knows about a layout is here: its host code, its
// converter format number, its size, the order of its components in memory,
// its sample type, its colour matrix and its scale. The row conversions, the
// translation calls, the tests and the benchmarks all read this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/HostImageConverter.h"
#include "host/PixelFormatCodes.h"

namespace vl::converter {

enum class ComponentOrder : uint8_t {
  kBgra,  // B, G, R, A
  kVuya,  // V (Cr), U (Cb), Y, A
};

enum class SampleType : uint8_t {
  kUint8,
  kUint16,
  kFloat32,
};

enum class ColourMatrix : uint8_t {
  kRgb,       // R'G'B'
  kYCbCr601,  // Y'CbCr with the Rec. 601 luma weights
  kYCbCr709,  // Y'CbCr with the Rec. 709 luma weights
};

enum class SampleScale : uint8_t {
  kFullRange,    // integers 0..max stand for 0..1 (RGB and every alpha)
  kStudioRange,  // Y 16..235, Cb/Cr 16..240 around 128, times 2^(bits - 8)
  kUnit,         // floats as they are: RGB 0..1, Y 0..1, Cb/Cr -0.5..0.5
};

struct PixelFormatTraits {
  uint32_t code;            // host four-character code
  int32_t converterFormat;  // our number for it
  uint32_t bytesPerPixel;
  ComponentOrder order;
  SampleType sample;
  ColourMatrix matrix;
  SampleScale scale;
};

inline constexpr std::size_t kPixelFormatCount = 8;

inline constexpr std::array<PixelFormatTraits, kPixelFormatCount> kPixelFormats{{
    {kPixelFormatBgra8, kConverterUint8BGRA, 4, ComponentOrder::kBgra, SampleType::kUint8,
     ColourMatrix::kRgb, SampleScale::kFullRange},
    {kPixelFormatBgra16, kConverterUint16BGRA, 8, ComponentOrder::kBgra, SampleType::kUint16,
     ColourMatrix::kRgb, SampleScale::kFullRange},
    {kPixelFormatBgra32f, kConverterFloatBGRA, 16, ComponentOrder::kBgra, SampleType::kFloat32,
     ColourMatrix::kRgb, SampleScale::kUnit},
    {kPixelFormatVuya8, kConverterUint8VUYA601, 4, ComponentOrder::kVuya, SampleType::kUint8,
     ColourMatrix::kYCbCr601, SampleScale::kStudioRange},
    {kPixelFormatVuya16, kConverterUint16VUYA601, 8, ComponentOrder::kVuya, SampleType::kUint16,
     ColourMatrix::kYCbCr601, SampleScale::kStudioRange},
    {kPixelFormatVuya32f, kConverterFloatVUYA, 16, ComponentOrder::kVuya, SampleType::kFloat32,
     ColourMatrix::kYCbCr601, SampleScale::kUnit},
    {kPixelFormatVuya709f32, kConverterFloatVUYA709, 16, ComponentOrder::kVuya,
     SampleType::kFloat32, ColourMatrix::kYCbCr709, SampleScale::kUnit},
    {kPixelFormatVuya709u8, kConverterUint8VUYA709, 4, ComponentOrder::kVuya, SampleType::kUint8,
     ColourMatrix::kYCbCr709, SampleScale::kStudioRange},
}};

constexpr std::size_t SampleBytes(SampleType sample) {
  switch (sample) {
    case SampleType::kUint8:
      return 1;
    case SampleType::kUint16:
      return 2;
    case SampleType::kFloat32:
      return 4;
  }
  return 0;
}

// Index of a layout in kPixelFormats by host code or converter number.
constexpr std::optional<std::size_t> FindFormatByCode(uint32_t code) {
  for (std::size_t i = 0; i < kPixelFormats.size(); ++i) {
    if (kPixelFormats[i].code == code) {
      return i;
    }
  }
  return std::nullopt;
}

constexpr std::optional<std::size_t> FindFormatByNumber(int32_t converterFormat) {
  for (std::size_t i = 0; i < kPixelFormats.size(); ++i) {
    if (kPixelFormats[i].converterFormat == converterFormat) {
      return i;
    }
  }
  return std::nullopt;
}

namespace detail {

constexpr bool TableIsConsistent() {
  constexpr std::array<uint32_t, kPixelFormatCount> kHostCodes{
      kPixelFormatBgra8,  kPixelFormatBgra16,  kPixelFormatBgra32f,    kPixelFormatVuya8,
      kPixelFormatVuya16, kPixelFormatVuya32f, kPixelFormatVuya709f32, kPixelFormatVuya709u8};
  for (uint32_t code : kHostCodes) {
    if (!FindFormatByCode(code)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < kPixelFormats.size(); ++i) {
    const PixelFormatTraits& f = kPixelFormats[i];
    for (std::size_t j = i + 1; j < kPixelFormats.size(); ++j) {
      if (kPixelFormats[j].code == f.code) {
        return false;
      }
      if (kPixelFormats[j].converterFormat == f.converterFormat) {
        return false;
      }
    }
    if (f.converterFormat < 0) {
      return false;
    }
    if (f.bytesPerPixel != 4 * SampleBytes(f.sample)) {
      return false;
    }
    // RGB layouts are stored B, G, R, A and Y'CbCr ones V, U, Y, A.
    if ((f.matrix == ColourMatrix::kRgb) != (f.order == ComponentOrder::kBgra)) {
      return false;
    }
    // Floats are never scaled; integers always are.
    if ((f.sample == SampleType::kFloat32) != (f.scale == SampleScale::kUnit)) {
      return false;
    }
    if (f.scale == SampleScale::kStudioRange && f.matrix == ColourMatrix::kRgb) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::TableIsConsistent(),
              "every host layout appears once, with its own converter number");

// "VUya" is the working layout itself.
static_assert(kPixelFormats[*FindFormatByCode(kPixelFormatVuya32f)].converterFormat ==
              kConverterFloatVUYA);

}  // namespace vl::converter
