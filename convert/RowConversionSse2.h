// The row conversion four pixels at a time in SSE2 registers, for x86-64
// (where SSE2 is always there, on Linux and Windows alike).
//
// Four pixels are loaded and turned into four planes (all first samples in
// one register, all second samples in the next, ...), run through the pixel
// codec of PixelCodec.h on SimdLanes, rounded and clamped as QuantizeSample
// does, and interleaved back. Per lane every step is the scalar operation of
// ConvertRowByPixels, in its order, so the output is the same bit for bit;
// the same holds for the last count % 4 pixels, converted in a padded group.
#pragma once

#include "convert/SimdLanes.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "convert/PixelCodec.h"
#include "convert/PixelFormatTraits.h"
#include "convert/SampleQuantize.h"

namespace vl::converter {

namespace sse2 {

// Four pixels, one register each, to four planes (and back: the transpose
// is its own inverse). Shuffles only: the bits are moved, never computed on.
inline void Transpose(__m128& a, __m128& b, __m128& c, __m128& d) noexcept {
  const __m128 ab0 = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
  const __m128 ab1 = _mm_unpackhi_ps(a, b);  // a2 b2 a3 b3
  const __m128 cd0 = _mm_unpacklo_ps(c, d);  // c0 d0 c1 d1
  const __m128 cd1 = _mm_unpackhi_ps(c, d);  // c2 d2 c3 d3
  a = _mm_movelh_ps(ab0, cd0);               // a0 b0 c0 d0
  b = _mm_movehl_ps(cd0, ab0);               // a1 b1 c1 d1
  c = _mm_movelh_ps(ab1, cd1);               // a2 b2 c2 d2
  d = _mm_movehl_ps(cd1, ab1);               // a3 b3 c3 d3
}

inline void Transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) noexcept {
  __m128 fa = _mm_castsi128_ps(a);
  __m128 fb = _mm_castsi128_ps(b);
  __m128 fc = _mm_castsi128_ps(c);
  __m128 fd = _mm_castsi128_ps(d);
  Transpose(fa, fb, fc, fd);
  a = _mm_castps_si128(fa);
  b = _mm_castps_si128(fb);
  c = _mm_castps_si128(fc);
  d = _mm_castps_si128(fd);
}

// Four pixels of stored samples to four planes of floats; integers convert
// exactly, as static_cast<float> does.
template <SampleType kSample>
[[gnu::always_inline]] inline void LoadPlanes(const unsigned char* pixels,
                                              SimdLanes (&plane)[4]) noexcept {
  __m128 p0;
  __m128 p1;
  __m128 p2;
  __m128 p3;
  if constexpr (kSample == SampleType::kUint8) {
    // Each pixel is one 32-bit word: each plane a shift and a mask of them.
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i byte = _mm_set1_epi32(0xff);
    plane[0] = {_mm_cvtepi32_ps(_mm_and_si128(words, byte))};
    plane[1] = {_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), byte))};
    plane[2] = {_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), byte))};
    plane[3] = {_mm_cvtepi32_ps(_mm_srli_epi32(words, 24))};
    return;
  }
  if constexpr (kSample == SampleType::kFloat32) {
    p0 = _mm_loadu_ps(reinterpret_cast<const float*>(pixels));
    p1 = _mm_loadu_ps(reinterpret_cast<const float*>(pixels + 16));
    p2 = _mm_loadu_ps(reinterpret_cast<const float*>(pixels + 32));
    p3 = _mm_loadu_ps(reinterpret_cast<const float*>(pixels + 48));
  } else {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo;  // pixels 0 and 1 as eight 16-bit samples
    __m128i hi;  // pixels 2 and 3
    if constexpr (kSample == SampleType::kUint8) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
      lo = _mm_unpacklo_epi8(bytes, zero);
      hi = _mm_unpackhi_epi8(bytes, zero);
    } else {
      lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
      hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
    }
    p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
    p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
    p2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
    p3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
  }
  Transpose(p0, p1, p2, p3);
  plane[0] = {p0};
  plane[1] = {p1};
  plane[2] = {p2};
  plane[3] = {p3};
}

// QuantizeSample on four code values: the same addition and the same two
// selects (maxps(x, 0) is "x > 0 ? x : 0", minps(x, max) is "x < max ? x :
// max", NaN included), then a truncation of values already in range.
// `maximum` as in QuantizeSample: the largest code of a sample's own depth.
inline __m128i QuantizeLanes(SimdLanes codeValue, float maximum) noexcept {
  __m128 x = _mm_add_ps(codeValue.value, _mm_set1_ps(kRoundingBias));
  x = _mm_max_ps(x, _mm_setzero_ps());
  x = _mm_min_ps(x, _mm_set1_ps(maximum));
  return _mm_cvttps_epi32(x);
}

template <typename Sample>
inline __m128i QuantizeLanes(SimdLanes codeValue) noexcept {
  return QuantizeLanes(codeValue, static_cast<float>(std::numeric_limits<Sample>::max()));
}

// StoreSample's float case on four values: every NaN becomes the one quiet NaN.
inline __m128 CanonicalNanLanes(__m128 x) noexcept {
  const __m128 isNan = _mm_cmpunord_ps(x, x);
  const __m128 nan = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kCanonicalNanBits)));
  return _mm_or_ps(_mm_andnot_ps(isNan, x), _mm_and_ps(isNan, nan));
}

// Four planes of samples on the layout's scale to four stored pixels.
// kMayHoldNan false: the planes are known to hold no NaN.
template <SampleType kSample, bool kMayHoldNan>
[[gnu::always_inline]] inline void StorePlanes(const SimdLanes (&plane)[4],
                                               unsigned char* pixels) noexcept {
  if constexpr (kSample == SampleType::kFloat32) {
    __m128 p0 = kMayHoldNan ? CanonicalNanLanes(plane[0].value) : plane[0].value;
    __m128 p1 = kMayHoldNan ? CanonicalNanLanes(plane[1].value) : plane[1].value;
    __m128 p2 = kMayHoldNan ? CanonicalNanLanes(plane[2].value) : plane[2].value;
    __m128 p3 = kMayHoldNan ? CanonicalNanLanes(plane[3].value) : plane[3].value;
    Transpose(p0, p1, p2, p3);
    _mm_storeu_ps(reinterpret_cast<float*>(pixels), p0);
    _mm_storeu_ps(reinterpret_cast<float*>(pixels + 16), p1);
    _mm_storeu_ps(reinterpret_cast<float*>(pixels + 32), p2);
    _mm_storeu_ps(reinterpret_cast<float*>(pixels + 48), p3);
  } else {
    using Sample = SampleStorage<kSample>;
    __m128i p0 = QuantizeLanes<Sample>(plane[0]);
    __m128i p1 = QuantizeLanes<Sample>(plane[1]);
    __m128i p2 = QuantizeLanes<Sample>(plane[2]);
    __m128i p3 = QuantizeLanes<Sample>(plane[3]);
    if constexpr (kSample == SampleType::kUint8) {
      // Codes are 0..255: shifted into their bytes they do not overlap.
      const __m128i low = _mm_or_si128(p0, _mm_slli_epi32(p1, 8));
      const __m128i high = _mm_or_si128(_mm_slli_epi32(p2, 16), _mm_slli_epi32(p3, 24));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_or_si128(low, high));
    } else {
      Transpose(p0, p1, p2, p3);
      // Codes are 0..65535; SSE2 packs only signed 32-bit values, so shift
      // them into the signed 16-bit range and flip the top bit back.
      const __m128i half = _mm_set1_epi32(32768);
      const __m128i top = _mm_set1_epi16(static_cast<int16_t>(-32768));
      const __m128i lo = _mm_packs_epi32(_mm_sub_epi32(p0, half), _mm_sub_epi32(p1, half));
      const __m128i hi = _mm_packs_epi32(_mm_sub_epi32(p2, half), _mm_sub_epi32(p3, half));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_xor_si128(lo, top));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 16), _mm_xor_si128(hi, top));
    }
  }
}

// Four pixels through the codec.
template <std::size_t kSrc, std::size_t kDst>
[[gnu::always_inline]] inline void ConvertFourPixels(const unsigned char* src,
                                                     unsigned char* dst) noexcept {
  SimdLanes c[4];
  LoadPlanes<kPixelFormats[kSrc].sample>(src, c);
  const BasicWorkingSample<SimdLanes> w =
      BoundForLayout<kDst>(DecodeSamples<kSrc>(c[0], c[1], c[2], c[3]));
  EncodeSamples<kDst>(w, c[0], c[1], c[2], c[3]);
  StorePlanes<kPixelFormats[kDst].sample, !kDecodesOnlyFiniteValues<kSrc>>(c, dst);
}

}  // namespace sse2

// The last count % 4 pixels are padded with zeros to four; only theirs are
// stored. Kept out of the row's loop: its buffers, whose addresses go to
// memcpy, would otherwise keep the compiler from dropping the loop's dead
// stores.
template <std::size_t kSrc, std::size_t kDst>
[[gnu::noinline]] void ConvertLastPixelsSse2(const unsigned char* src, unsigned char* dst,
                                             std::size_t count) noexcept {
  constexpr std::size_t kSrcBytes = kPixelFormats[kSrc].bytesPerPixel;
  constexpr std::size_t kDstBytes = kPixelFormats[kDst].bytesPerPixel;
  alignas(16) unsigned char in[4 * kSrcBytes] = {};
  alignas(16) unsigned char out[4 * kDstBytes];
  std::memcpy(in, src, count * kSrcBytes);
  sse2::ConvertFourPixels<kSrc, kDst>(in, out);
  std::memcpy(dst, out, count * kDstBytes);
}

template <std::size_t kSrc, std::size_t kDst>
void ConvertRowSse2(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  constexpr std::size_t kSrcBytes = kPixelFormats[kSrc].bytesPerPixel;
  constexpr std::size_t kDstBytes = kPixelFormats[kDst].bytesPerPixel;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    sse2::ConvertFourPixels<kSrc, kDst>(src + i * kSrcBytes, dst + i * kDstBytes);
  }
  if (i < count) {
    ConvertLastPixelsSse2<kSrc, kDst>(src + i * kSrcBytes, dst + i * kDstBytes, count - i);
  }
}

}  // namespace vl::converter

#endif  // __SSE2__
