// One pixel of any host layout to the working layout and back.
//
// The working layout is four floats V, U, Y, A: Y'CbCr with the Rec. 601
// weights on the unit scale. RGB layouts go through the Rec. 601 matrix;
// Rec. 709 layouts go to R'G'B' with their own matrix and from there to
// Rec. 601. Nothing is clamped on the way in: super-white, super-black and
// over-saturated chroma arrive in the working layout as they are. Integer
// layouts round and clamp on the way out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/CodeQuotient.h"
#include "convert/ColourMatrices.h"
#include "convert/PixelFormatTraits.h"
#include "convert/SampleCodec.h"
#include "convert/SampleQuantize.h"

namespace vl::converter {

// A pixel in the working layout; as floats, the way it lies in memory. The
// codec below is written for any value type that behaves as a float, so the
// vector row conversion (CodecLanes, a register of pixels at once) runs the
// very same operations as the scalar one.
template <typename T>
struct BasicWorkingSample {
  T v;
  T u;
  T y;
  T a;
};
using WorkingSample = BasicWorkingSample<float>;
static_assert(sizeof(WorkingSample) == 16);

template <SampleType kSample>
using SampleStorage =
    std::conditional_t<kSample == SampleType::kUint8, uint8_t,
                       std::conditional_t<kSample == SampleType::kUint16, uint16_t, float>>;

template <SampleType kSample>
constexpr CodeScale CodeScaleOf() {
  if constexpr (kSample == SampleType::kUint8) {
    return IntegerCodeScale(8);
  } else if constexpr (kSample == SampleType::kUint16) {
    return IntegerCodeScale(16);
  } else {
    return {0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
  }
}
static_assert(CodeScaleOf<SampleType::kUint16>().lumaOffset == 4096.0f &&
              CodeScaleOf<SampleType::kUint16>().chromaRange == 57344.0f &&
              CodeScaleOf<SampleType::kUint16>().fullRange == 65535.0f);

// The quotients an integer layout's decoding takes of its codes: every code
// over the full range (RGB and alpha), and less the offset over the luma and
// chroma ranges.
template <SampleType kSample>
inline constexpr int32_t kLargestCode = kSample == SampleType::kUint8 ? 255 : 65535;
template <SampleType kSample>
inline constexpr CodeDivisor kFullRangeCodes = CodeDivisorFor(CodeScaleOf<kSample>().fullRange, 0,
                                                              kLargestCode<kSample>);
template <SampleType kSample>
inline constexpr CodeDivisor kLumaCodes = CodeDivisorFor(
    CodeScaleOf<kSample>().lumaRange, -static_cast<int32_t>(CodeScaleOf<kSample>().lumaOffset),
    kLargestCode<kSample> - static_cast<int32_t>(CodeScaleOf<kSample>().lumaOffset));
template <SampleType kSample>
inline constexpr CodeDivisor kChromaCodes = CodeDivisorFor(
    CodeScaleOf<kSample>().chromaRange, -static_cast<int32_t>(CodeScaleOf<kSample>().chromaOffset),
    kLargestCode<kSample> - static_cast<int32_t>(CodeScaleOf<kSample>().chromaOffset));

// A layout's four stored samples, in memory order, on the unit scale.
template <typename T>
struct BasicSampleUnits {
  T s0;
  T s1;
  T s2;
  T s3;
};

// Stored samples of a layout (as floats, in memory order) on the unit scale:
// integer codes over their ranges (less the offset for studio levels),
// floats as they are. The first step of DecodeSamples.
template <std::size_t kFormat, typename T = float>
[[gnu::always_inline]] inline BasicSampleUnits<T> UnitsOfSamples(T c0, T c1, T c2, T c3) noexcept {
  constexpr PixelFormatTraits kTraits = kPixelFormats[kFormat];
  constexpr CodeScale kScale = CodeScaleOf<kTraits.sample>();
  if constexpr (kTraits.scale == SampleScale::kUnit) {
    return {c0, c1, c2, c3};
  } else if constexpr (kTraits.scale == SampleScale::kFullRange) {
    constexpr const CodeDivisor& kFull = kFullRangeCodes<kTraits.sample>;
    return {QuotientOfCode(c0, kFull), QuotientOfCode(c1, kFull), QuotientOfCode(c2, kFull),
            QuotientOfCode(c3, kFull)};
  } else {
    // LumaCodeToUnit and ChromaCodeToUnit, with the codes' own divisors.
    constexpr const CodeDivisor& kLuma = kLumaCodes<kTraits.sample>;
    constexpr const CodeDivisor& kChroma = kChromaCodes<kTraits.sample>;
    return {QuotientOfCode(c0 - kScale.chromaOffset, kChroma),
            QuotientOfCode(c1 - kScale.chromaOffset, kChroma),
            QuotientOfCode(c2 - kScale.lumaOffset, kLuma),
            QuotientOfCode(c3, kFullRangeCodes<kTraits.sample>)};
  }
}

// A layout's samples on the unit scale to the working pixel: the second step
// of DecodeSamples, through the layout's matrix.
template <std::size_t kFormat, typename T = float>
[[gnu::always_inline]] inline BasicWorkingSample<T> WorkingOfUnits(
    const BasicSampleUnits<T>& units) noexcept {
  constexpr PixelFormatTraits kTraits = kPixelFormats[kFormat];
  BasicYCbCrSample<T> p{units.s2, units.s1, units.s0};
  if constexpr (kTraits.matrix == ColourMatrix::kRgb) {
    p = RgbToYCbCr(BasicRgbSample<T>{units.s2, units.s1, units.s0}, kRec601);
  } else if constexpr (kTraits.matrix == ColourMatrix::kYCbCr709) {
    p = RgbToYCbCr(YCbCrToRgb(p, kRec709), kRec601);
  }
  return {p.cr, p.cb, p.y, units.s3};
}

// Stored samples of a layout (as floats, in memory order) to the working
// pixel. Shared by the pixel-at-a-time and the block conversions, so both
// make the same operations in the same order.
template <std::size_t kFormat, typename T = float>
[[gnu::always_inline]] inline BasicWorkingSample<T> DecodeSamples(T c0, T c1, T c2, T c3) noexcept {
  return WorkingOfUnits<kFormat>(UnitsOfSamples<kFormat>(c0, c1, c2, c3));
}

// Whether a layout's samples are integers, which round and clamp.
template <std::size_t kFormat>
inline constexpr bool kIsIntegerLayout = kPixelFormats[kFormat].sample != SampleType::kFloat32;

// The first step of writing a working pixel into a layout; nothing for float
// layouts. Kept apart from EncodeSamples so the block conversion can run it
// as a loop of its own.
template <std::size_t kFormat, typename T = float>
[[gnu::always_inline]] inline BasicWorkingSample<T> BoundForLayout(
    const BasicWorkingSample<T>& in) noexcept {
  if constexpr (kIsIntegerLayout<kFormat>) {
    return {BoundForIntegerOutput(in.v), BoundForIntegerOutput(in.u), BoundForIntegerOutput(in.y),
            BoundForIntegerOutput(in.a)};
  } else {
    return in;
  }
}

// A working pixel (already through BoundForLayout) to a layout's samples in
// memory order on the unit scale, through the layout's matrix: the first
// step of EncodeSamples.
template <std::size_t kFormat, typename T = float>
[[gnu::always_inline]] inline BasicSampleUnits<T> UnitsOfWorking(
    const BasicWorkingSample<T>& in) noexcept {
  constexpr PixelFormatTraits kTraits = kPixelFormats[kFormat];
  const BasicYCbCrSample<T> working{in.y, in.u, in.v};
  if constexpr (kTraits.matrix == ColourMatrix::kRgb) {
    const BasicRgbSample<T> rgb = YCbCrToRgb(working, kRec601);
    return {rgb.b, rgb.g, rgb.r, in.a};
  } else if constexpr (kTraits.matrix == ColourMatrix::kYCbCr709) {
    const BasicYCbCrSample<T> p = RgbToYCbCr(YCbCrToRgb(working, kRec601), kRec709);
    return {p.cr, p.cb, p.y, in.a};
  } else {
    return {in.v, in.u, in.y, in.a};
  }
}

// A working pixel (already through BoundForLayout) to a layout's samples in
// memory order, as floats on the layout's own scale: code values for integer
// layouts, not yet rounded.
template <std::size_t kFormat, typename T = float>
[[gnu::always_inline]] inline void EncodeSamples(const BasicWorkingSample<T>& in, T& c0, T& c1,
                                                 T& c2, T& c3) noexcept {
  constexpr PixelFormatTraits kTraits = kPixelFormats[kFormat];
  constexpr CodeScale kScale = CodeScaleOf<kTraits.sample>();
  const BasicSampleUnits<T> units = UnitsOfWorking<kFormat>(in);
  c0 = units.s0;
  c1 = units.s1;
  c2 = units.s2;
  c3 = units.s3;
  if constexpr (kTraits.scale == SampleScale::kFullRange) {
    c0 = units.s0 * kScale.fullRange;
    c1 = units.s1 * kScale.fullRange;
    c2 = units.s2 * kScale.fullRange;
  } else if constexpr (kTraits.scale == SampleScale::kStudioRange) {
    c0 = UnitToChromaCode(units.s0, kScale);
    c1 = UnitToChromaCode(units.s1, kScale);
    c2 = UnitToLumaCode(units.s2, kScale);
  }
  if constexpr (kTraits.scale != SampleScale::kUnit) {
    c3 = units.s3 * kScale.fullRange;
  }
}

// Every NaN that reaches a float layout through a conversion is written as
// this one quiet NaN. Which NaN an operation returns from two NaN operands
// depends on how the compiler ordered them, and every build (any
// optimisation, Linux or Windows, scalar or SSE2) must write the same bits.
inline constexpr uint32_t kCanonicalNanBits = 0x7fc00000u;

// Whether a conversion from a layout can write a NaN at all: integer samples
// decode to values between -2 and 2, which no matrix takes far, so they need
// no canonical NaN on the way out.
template <std::size_t kFormat>
inline constexpr bool kDecodesOnlyFiniteValues = kIsIntegerLayout<kFormat>;

// A float on a layout's scale to the stored sample.
template <typename Sample>
[[gnu::always_inline]] inline Sample StoreSample(float value) noexcept {
  if constexpr (std::is_same_v<Sample, float>) {
    return value != value ? std::bit_cast<float>(kCanonicalNanBits) : value;
  } else {
    return QuantizeSample<Sample>(value);
  }
}

// One pixel at a time: the straightforward conversion the block
// conversion of RowConversion.h must match bit for bit.
template <std::size_t kFormat>
[[gnu::always_inline]] inline WorkingSample UnpackPixel(const unsigned char* pixel) noexcept {
  using Sample = SampleStorage<kPixelFormats[kFormat].sample>;
  Sample stored[4];
  std::memcpy(stored, pixel, sizeof stored);
  return DecodeSamples<kFormat>(static_cast<float>(stored[0]), static_cast<float>(stored[1]),
                                static_cast<float>(stored[2]), static_cast<float>(stored[3]));
}

template <std::size_t kFormat>
[[gnu::always_inline]] inline void PackPixel(const WorkingSample& in,
                                             unsigned char* pixel) noexcept {
  using Sample = SampleStorage<kPixelFormats[kFormat].sample>;
  float c[4];
  EncodeSamples<kFormat>(BoundForLayout<kFormat>(in), c[0], c[1], c[2], c[3]);
  const Sample stored[4] = {StoreSample<Sample>(c[0]), StoreSample<Sample>(c[1]),
                            StoreSample<Sample>(c[2]), StoreSample<Sample>(c[3])};
  std::memcpy(pixel, stored, sizeof stored);
}

}  // namespace vl::converter
