// The eight host layouts, in one table.
//
// Everything known about a layout is here: its host code, the converter's
// number for it, its size, the order of its components in memory, its sample
// type, its colour matrix and its scale, and where it stands in the two lists
// the plug-in gives the host (the formats global setup declares, and the
// renderer's own list). The converter's row conversions and translation
// calls, the declared and rendered lists, the simulated host, the program,
// the tests and the benchmarks all read this table.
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
  int32_t converterFormat;  // the converter's number for it
  uint32_t bytesPerPixel;
  ComponentOrder order;
  SampleType sample;
  ColourMatrix matrix;
  SampleScale scale;
  uint8_t declarationOrder;  // 1..8: its place among the formats global setup declares
  uint8_t rendererOrder;     // 1..8: its place in the renderer's list
};

inline constexpr std::size_t kPixelFormatCount = 8;

// Levels: "bgra" 0..255 and "Bgra" 0..65535 full range, "BGra" 0..1 not
// clamped; "vuya" and "VUYA" Y 16..235, C 16..240 around 128, A 0..255;
// "Vuya" those levels x 256, A 0..65535; "VUya" (the working layout) and
// "vUYa" Y 0..1, U and V -0.5..0.5.
// Columns as in PixelFormatTraits: code, number, bytes, order, sample,
// matrix, scale, declared, renderer.
inline constexpr std::array<PixelFormatTraits, kPixelFormatCount> kPixelFormats{{
    {kPixelFormatBgra8, 2301, 4, ComponentOrder::kBgra, SampleType::kUint8, ColourMatrix::kRgb,
     SampleScale::kFullRange, 6, 3},
    {kPixelFormatBgra16, 2302, 8, ComponentOrder::kBgra, SampleType::kUint16, ColourMatrix::kRgb,
     SampleScale::kFullRange, 4, 2},
    {kPixelFormatBgra32f, 2303, 16, ComponentOrder::kBgra, SampleType::kFloat32, ColourMatrix::kRgb,
     SampleScale::kUnit, 1, 1},
    {kPixelFormatVuya8, 2304, 4, ComponentOrder::kVuya, SampleType::kUint8, ColourMatrix::kYCbCr601,
     SampleScale::kStudioRange, 7, 7},
    {kPixelFormatVuya16, 2305, 8, ComponentOrder::kVuya, SampleType::kUint16,
     ColourMatrix::kYCbCr601, SampleScale::kStudioRange, 5, 6},
    {kPixelFormatVuya32f, 2309, 16, ComponentOrder::kVuya, SampleType::kFloat32,
     ColourMatrix::kYCbCr601, SampleScale::kUnit, 2, 4},
    {kPixelFormatVuya709f32, 2306, 16, ComponentOrder::kVuya, SampleType::kFloat32,
     ColourMatrix::kYCbCr709, SampleScale::kUnit, 3, 5},
    {kPixelFormatVuya709u8, 2307, 4, ComponentOrder::kVuya, SampleType::kUint8,
     ColourMatrix::kYCbCr709, SampleScale::kStudioRange, 8, 8},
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

// Bytes of one pixel of a host code; 0 for a code outside the eight.
constexpr uint32_t BytesPerPixelOf(uint32_t code) {
  const std::optional<std::size_t> index = FindFormatByCode(code);
  return index ? kPixelFormats[*index].bytesPerPixel : 0;
}

// The eight codes in the order of one of the order columns.
constexpr std::array<uint32_t, kPixelFormatCount> CodesInOrder(
    uint8_t PixelFormatTraits::*orderColumn) {
  std::array<uint32_t, kPixelFormatCount> codes{};
  for (const PixelFormatTraits& f : kPixelFormats) {
    codes[f.*orderColumn - 1u] = f.code;
  }
  return codes;
}

namespace detail {

// Each place 1..8 is taken exactly once.
constexpr bool IsPermutation(uint8_t PixelFormatTraits::*orderColumn) {
  std::array<bool, kPixelFormatCount> taken{};
  for (const PixelFormatTraits& f : kPixelFormats) {
    const uint8_t place = f.*orderColumn;
    if (place < 1 || place > kPixelFormatCount || taken[place - 1u]) {
      return false;
    }
    taken[place - 1u] = true;
  }
  return true;
}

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
static_assert(detail::IsPermutation(&PixelFormatTraits::declarationOrder) &&
                  detail::IsPermutation(&PixelFormatTraits::rendererOrder),
              "each list holds every layout once");

// "VUya" is the working layout itself.
static_assert(kPixelFormats[*FindFormatByCode(kPixelFormatVuya32f)].converterFormat ==
              kConverterFloatVUYA);

}  // namespace vl::converter
