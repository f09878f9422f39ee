// The members of Sse2SampleLanes.h that the wide bodies of the frame and
// shared-chroma kernels use, on sixteen AVX-512F lanes (isa/Avx512Lanes.h's
// floats and 64-byte registers of integers; comparisons give lanes of all
// ones or zeros, as SSE2's do). Each moves, compares or converts the bits
// exactly; nothing is rounded but by the truncation the reference does too.
// Include it only in a file built with AVX-512F enabled (-mavx512f, never
// -mfma).
#pragma once

#include <cstddef>
#include <cstdint>

#include "isa/Avx512Lanes.h"

namespace vltool::detail {

struct Avx512SampleLanes : Avx512Lanes {
  using I = __m512i;
  static constexpr int32_t kBytes = 64;

  static I LoadBytes(const void* p) noexcept { return _mm512_loadu_si512(p); }
  static void StoreBytes(void* p, I v) noexcept { _mm512_storeu_si512(p, v); }
  static I Zero() noexcept { return _mm512_setzero_si512(); }
  static I SetWords32(uint32_t x) noexcept { return _mm512_set1_epi32(static_cast<int32_t>(x)); }
  static I AndBits(I a, I b) noexcept { return _mm512_and_si512(a, b); }
  static I OrBits(I a, I b) noexcept { return _mm512_or_si512(a, b); }
  static I AndNotBits(I a, I b) noexcept { return _mm512_andnot_si512(a, b); }  // ~a & b
  static I XorBits(I a, I b) noexcept { return _mm512_xor_si512(a, b); }
  // mask ? a : b, bit by bit.
  static I SelectBits(I mask, I a, I b) noexcept {
    return _mm512_ternarylogic_epi32(mask, a, b, 0xCA);
  }
  static I Eq32(I a, I b) noexcept {
    return _mm512_maskz_set1_epi32(_mm512_cmpeq_epi32_mask(a, b), -1);
  }
  static I Gt32(I a, I b) noexcept {  // signed
    return _mm512_maskz_set1_epi32(_mm512_cmpgt_epi32_mask(a, b), -1);
  }
  template <int kBits>
  static I ShiftLeft32(I v) noexcept {
    return _mm512_slli_epi32(v, kBits);
  }
  template <int kBits>
  static I ShiftRight32(I v) noexcept {
    return _mm512_srli_epi32(v, kBits);
  }
  static I Add32(I a, I b) noexcept { return _mm512_add_epi32(a, b); }
  static uint64_t Total32(I v) noexcept {
    alignas(64) uint32_t lanes[16];
    _mm512_store_si512(lanes, v);
    uint64_t total = 0;
    for (const uint32_t lane : lanes) {
      total += lane;
    }
    return total;
  }
  static F Int32ToFloats(I values) noexcept { return _mm512_cvtepi32_ps(values); }
  // Floats in 0 .. 65535 to integers by truncation, as the reference's cast.
  static I Truncate(F x) noexcept { return _mm512_cvttps_epi32(x); }
  static I AsBits(F x) noexcept { return _mm512_castps_si512(x); }
  static F AsFloats(I x) noexcept { return _mm512_castsi512_ps(x); }

  static I LoadWordsAs32(const void* p) noexcept {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(static_cast<const __m256i*>(p)));
  }
  static I LoadBytesAs32(const void* p) noexcept {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(static_cast<const __m128i*>(p)));
  }
  // The narrowing moves saturate, which leaves values already in range as they are.
  static void StoreAsWords(void* p, I a) noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(p), _mm512_cvtusepi32_epi16(a));
  }
  static void StoreAsWords(void* p, I a, I b) noexcept {
    StoreAsWords(p, a);
    StoreAsWords(static_cast<unsigned char*>(p) + 32, b);
  }
  static void StoreAsBytes(void* p, I a) noexcept {
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm512_cvtusepi32_epi8(a));
  }
  static void StoreAsBytes(void* p, I a, I b, I c, I d) noexcept {
    auto* at = static_cast<unsigned char*>(p);
    StoreAsBytes(at, a);
    StoreAsBytes(at + 16, b);
    StoreAsBytes(at + 32, c);
    StoreAsBytes(at + 48, d);
  }
  // 1 in lane p where float pixel p (16 bytes) of `before` and `after`
  // differs, 0 where not, for kLanes pixels: each register's two 64-bit
  // halves of a pixel tested for a differing bit, the sixteen pixels' pairs
  // of mask bits folded to one a pixel. (The transposes SSE2 and AVX2 do
  // take four times the shuffles.)
  static I ChangedFloatFlags(const unsigned char* before, const unsigned char* after) noexcept {
    uint32_t halves = 0;
    for (int k = 0; k < 4; ++k) {
      const I differ = _mm512_xor_si512(LoadBytes(before + 64 * k), LoadBytes(after + 64 * k));
      halves |= static_cast<uint32_t>(_mm512_test_epi64_mask(differ, differ)) << (8 * k);
    }
    uint32_t pixels = (halves | (halves >> 1)) & 0x55555555u;  // bit 2 p: pixel p
    pixels = (pixels | (pixels >> 1)) & 0x33333333u;
    pixels = (pixels | (pixels >> 2)) & 0x0F0F0F0Fu;
    pixels = (pixels | (pixels >> 4)) & 0x00FF00FFu;
    pixels = (pixels | (pixels >> 8)) & 0x0000FFFFu;
    return _mm512_maskz_set1_epi32(static_cast<__mmask16>(pixels), 1);
  }
  // 1 in lane p where pixel p of kBytes (4 or 8) bytes differs between
  // `before` and `after`, 0 where not, for kLanes pixels: whole pixels
  // compared into mask bits, which are the flags' lanes.
  template <size_t kBytes>
  static I ChangedPixelFlags(const unsigned char* before, const unsigned char* after) noexcept {
    static_assert(kBytes == 4 || kBytes == 8);
    if constexpr (kBytes == 4) {
      return _mm512_maskz_set1_epi32(_mm512_cmpneq_epi32_mask(LoadBytes(before), LoadBytes(after)),
                                     1);
    } else {
      const uint32_t low = _mm512_cmpneq_epi64_mask(LoadBytes(before), LoadBytes(after));
      const uint32_t high = _mm512_cmpneq_epi64_mask(LoadBytes(before + 64), LoadBytes(after + 64));
      return _mm512_maskz_set1_epi32(static_cast<__mmask16>(low | (high << 8)), 1);
    }
  }
  // Of the 64-bit keys (aHigh, aLow) and (bHigh, bLow), compared unsigned,
  // lane by lane: a's where it comes strictly before b's, else b's; in mask
  // registers, without the sign flips and the masks widened to lanes that
  // the generic comparison takes.
  static void FirstKey(I aHigh, I aLow, I bHigh, I bLow, I& high, I& low) noexcept {
    const __mmask16 highBefore = _mm512_cmplt_epu32_mask(aHigh, bHigh);
    const __mmask16 highSame = _mm512_cmpeq_epi32_mask(aHigh, bHigh);
    const __mmask16 lowBefore = _mm512_cmplt_epu32_mask(aLow, bLow);
    const auto before = static_cast<__mmask16>(highBefore | (highSame & lowBefore));
    high = _mm512_mask_blend_epi32(before, bHigh, aHigh);
    low = _mm512_mask_blend_epi32(before, bLow, aLow);
  }
  // Pixel p sits in lane 4 (p % 4) + p / 4 (PixelOfLane is its own inverse).
  static I InPixelOrder(I v) noexcept {
    return _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), v);
  }
  static I CoveringWords32(const unsigned char* samples, int shift) noexcept {
    if (shift == 0) {
      return InPixelOrder(LoadWordsAs32(samples));
    }
    if (shift == 1) {
      const __m256i words =
          _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
      return _mm512_permutexvar_epi32(
          _mm512_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6, 1, 3, 5, 7, 1, 3, 5, 7),
          _mm512_cvtepu16_epi32(words));
    }
    const __m256i words =
        _mm256_zextsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)));
    return _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3),
        _mm512_cvtepu16_epi32(words));
  }
};

}  // namespace vltool::detail
