// Four single-precision lanes on SSE2, in the form the row kernels (the
// limiter's, the converter's and the measure's) are written against
// (Avx2Lanes.h and Avx512Lanes.h offer the same float members; the integer
// ones, for the planar limiter's byte kernels, are SSE2's alone). Include it only in
// a file built for SSE2 or wider, and use it only inside such files.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

struct Sse2Lanes {
  using F = __m128;
  using M = __m128;  // all ones or all zeros per lane
  static constexpr int32_t kLanes = 4;

  static F Set(float x) noexcept { return _mm_set1_ps(x); }
  static F Add(F a, F b) noexcept { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) noexcept { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) noexcept { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) noexcept { return _mm_div_ps(a, b); }
  static F Sqrt(F a) noexcept { return _mm_sqrt_ps(a); }
  static F Abs(F a) noexcept { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
  // x over a constant divisor: the division itself (see Avx512Lanes.h).
  static F QuotientByConstant(F x, float divisor) noexcept { return Div(x, Set(divisor)); }
  static F QuotientByConstantOfNonTiny(F x, float divisor) noexcept {
    return QuotientByConstant(x, divisor);
  }
  // a x b + c where a x b is exact (Avx512Lanes.h).
  static F ExactProductPlus(F a, F b, F c) noexcept { return Add(Mul(a, b), c); }
  static F Neg(F a) noexcept { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
  // a < b ? a : b and a > b ? a : b, NaN or not (the second operand when unordered).
  static F Min(F a, F b) noexcept { return _mm_min_ps(a, b); }
  static F Max(F a, F b) noexcept { return _mm_max_ps(a, b); }

  // Ordered comparisons are false for a NaN, as in C++; Ne is true for one.
  static M Lt(F a, F b) noexcept { return _mm_cmplt_ps(a, b); }
  static M Le(F a, F b) noexcept { return _mm_cmple_ps(a, b); }
  static M Gt(F a, F b) noexcept { return _mm_cmpgt_ps(a, b); }
  static M Ge(F a, F b) noexcept { return _mm_cmpge_ps(a, b); }
  static M Eq(F a, F b) noexcept { return _mm_cmpeq_ps(a, b); }
  static M Ne(F a, F b) noexcept { return _mm_cmpneq_ps(a, b); }
  static M And(M a, M b) noexcept { return _mm_and_ps(a, b); }
  static M Or(M a, M b) noexcept { return _mm_or_ps(a, b); }
  static M Not(M a) noexcept { return _mm_xor_ps(a, _mm_castsi128_ps(_mm_set1_epi32(-1))); }
  static M NoLanes() noexcept { return _mm_setzero_ps(); }

  // m ? a : b, lane by lane, bit for bit.
  static F Select(M m, F a, F b) noexcept {
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
  }
  // Bit b set when lane b of m is set.
  static uint32_t Bits(M m) noexcept { return static_cast<uint32_t>(_mm_movemask_ps(m)); }

  // kLanes pixels of four floats (V, U, Y, A) into one vector per component,
  // and back. Lane b holds pixel PixelOfLane(b).
  static void LoadPixels(const float* p, F& c0, F& c1, F& c2, F& c3) noexcept {
    c0 = _mm_loadu_ps(p);
    c1 = _mm_loadu_ps(p + 4);
    c2 = _mm_loadu_ps(p + 8);
    c3 = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  }
  static void StorePixels(float* p, F c0, F c1, F c2, F c3) noexcept {
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_storeu_ps(p, c0);
    _mm_storeu_ps(p + 4, c1);
    _mm_storeu_ps(p + 8, c2);
    _mm_storeu_ps(p + 12, c3);
  }
  static void CopyPixels(const float* from, float* to) noexcept {
    for (int32_t k = 0; k < 4; ++k) {
      _mm_storeu_ps(to + 4 * k, _mm_loadu_ps(from + 4 * k));
    }
  }
  // As StorePixels and CopyPixels, with stores that bypass the caches, for
  // an output the processor will not read again soon; `p` and `to` must be
  // kStreamAlignment-aligned. FenceStreams orders them before later stores.
  static constexpr uintptr_t kStreamAlignment = 16;
  static void StreamPixels(float* p, F c0, F c1, F c2, F c3) noexcept {
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_stream_ps(p, c0);
    _mm_stream_ps(p + 4, c1);
    _mm_stream_ps(p + 8, c2);
    _mm_stream_ps(p + 12, c3);
  }
  static void StreamCopyPixels(const float* from, float* to) noexcept {
    for (int32_t k = 0; k < 4; ++k) {
      _mm_stream_ps(to + 4 * k, _mm_loadu_ps(from + 4 * k));
    }
  }
  static void FenceStreams() noexcept { _mm_sfence(); }
  static constexpr int32_t PixelOfLane(int32_t lane) noexcept { return lane; }

  // Four registers of four-sample groups to four registers of one sample
  // each, and back (it is its own inverse). Shuffles only: the bits are
  // moved, never computed on.
  static void Transpose(F r0, F r1, F r2, F r3, F& c0, F& c1, F& c2, F& c3) noexcept {
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    c0 = r0;
    c1 = r1;
    c2 = r2;
    c3 = r3;
  }

  // Sixteen bytes as integers, for kernels that move samples rather than
  // compute on them (the planar limiter's band fast paths): whole registers
  // of bytes, 16-bit words, 32-bit and 64-bit lanes.
  using I = __m128i;
  static constexpr int32_t kBytes = 16;
  static I LoadBytes(const void* p) noexcept {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }
  static void StoreBytes(void* p, I v) noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  // The low eight bytes, the high ones zero; and the low eight stored.
  static I LoadHalfBytes(const void* p) noexcept {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
  }
  static void StoreHalfBytes(void* p, I v) noexcept {
    _mm_storel_epi64(static_cast<__m128i*>(p), v);
  }
  static I Zero() noexcept { return _mm_setzero_si128(); }
  static I SetBytes(uint8_t x) noexcept { return _mm_set1_epi8(static_cast<char>(x)); }
  static I SetWords(uint16_t x) noexcept { return _mm_set1_epi16(static_cast<int16_t>(x)); }
  static I SetWords32(uint32_t x) noexcept { return _mm_set1_epi32(static_cast<int32_t>(x)); }
  static I AndBits(I a, I b) noexcept { return _mm_and_si128(a, b); }
  static I OrBits(I a, I b) noexcept { return _mm_or_si128(a, b); }
  static I AndNotBits(I a, I b) noexcept { return _mm_andnot_si128(a, b); }  // ~a & b
  // All ones in each byte (32-bit lane) that is equal, all zeros elsewhere.
  static I EqBytes(I a, I b) noexcept { return _mm_cmpeq_epi8(a, b); }
  static I Eq32(I a, I b) noexcept { return _mm_cmpeq_epi32(a, b); }
  // Bit b set when byte b's top bit is.
  static uint32_t ByteBits(I v) noexcept { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
  // Lanes of a and b side by side from the low (high) halves: bytes, words,
  // 32-bit and 64-bit lanes.
  static I LowBytes(I a, I b) noexcept { return _mm_unpacklo_epi8(a, b); }
  static I HighBytes(I a, I b) noexcept { return _mm_unpackhi_epi8(a, b); }
  static I LowWords(I a, I b) noexcept { return _mm_unpacklo_epi16(a, b); }
  static I HighWords(I a, I b) noexcept { return _mm_unpackhi_epi16(a, b); }
  static I Low64(I a, I b) noexcept { return _mm_unpacklo_epi64(a, b); }
  // Signed 32-bit lanes of a, then b, to 16-bit words, saturated; signed
  // words to unsigned bytes, saturated.
  static I Narrow32To16(I a, I b) noexcept { return _mm_packs_epi32(a, b); }
  static I Narrow16To8(I a, I b) noexcept { return _mm_packus_epi16(a, b); }
  template <int kBits>
  static I ShiftRight32(I v) noexcept {
    return _mm_srli_epi32(v, kBits);
  }
  // 32-bit lanes 1, 0, 3, 2 (each pair swapped), and 0, 2, 1, 3 (the even
  // lanes first).
  static I SwapPairs32(I v) noexcept { return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)); }
  static I EvenFirst32(I v) noexcept { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)); }
  // The bytes summed in each 64-bit half, added to `sums`; and the halves' total.
  static I AddByteSums(I sums, I bytes) noexcept {
    return _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  static uint64_t Total64(I sums) noexcept {
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1];
  }
  // The OR of the eight 16-bit words.
  static uint16_t OrOfWords(I v) noexcept {
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    uint16_t all = 0;
    for (const uint16_t lane : lanes) {
      all = static_cast<uint16_t>(all | lane);
    }
    return all;
  }
};
