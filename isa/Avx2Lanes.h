// Eight single-precision lanes on AVX2, with the members of Sse2Lanes.h.
// Include it only in a file built with AVX2 enabled (-mavx2, never -mfma),
// and use it only inside such files.
#pragma once

#if !defined(__AVX2__)
#error "Avx2Lanes.h belongs in files built for AVX2"
#endif

#include <immintrin.h>

#include <cstdint>

struct Avx2Lanes {
  using F = __m256;
  using M = __m256;  // all ones or all zeros per lane
  static constexpr int32_t kLanes = 8;

  static F Set(float x) noexcept { return _mm256_set1_ps(x); }
  static F Add(F a, F b) noexcept { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) noexcept { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) noexcept { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) noexcept { return _mm256_div_ps(a, b); }
  static F Sqrt(F a) noexcept { return _mm256_sqrt_ps(a); }
  static F Abs(F a) noexcept { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  // x over a constant divisor: the division itself (see Avx512Lanes.h).
  static F QuotientByConstant(F x, float divisor) noexcept { return Div(x, Set(divisor)); }
  static F QuotientByConstantOfNonTiny(F x, float divisor) noexcept {
    return QuotientByConstant(x, divisor);
  }
  // a x b + c where a x b is exact (Avx512Lanes.h).
  static F ExactProductPlus(F a, F b, F c) noexcept { return Add(Mul(a, b), c); }
  static F Neg(F a) noexcept { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
  // a < b ? a : b and a > b ? a : b, NaN or not (the second operand when unordered).
  static F Min(F a, F b) noexcept { return _mm256_min_ps(a, b); }
  static F Max(F a, F b) noexcept { return _mm256_max_ps(a, b); }

  static M Lt(F a, F b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static M Le(F a, F b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
  static M Gt(F a, F b) noexcept { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static M Ge(F a, F b) noexcept { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static M Eq(F a, F b) noexcept { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static M Ne(F a, F b) noexcept { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
  static M And(M a, M b) noexcept { return _mm256_and_ps(a, b); }
  static M Or(M a, M b) noexcept { return _mm256_or_ps(a, b); }
  static M Not(M a) noexcept {
    return _mm256_xor_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
  }
  static M NoLanes() noexcept { return _mm256_setzero_ps(); }

  // m ? a : b, lane by lane, bit for bit.
  static F Select(M m, F a, F b) noexcept { return _mm256_blendv_ps(b, a, m); }
  static uint32_t Bits(M m) noexcept { return static_cast<uint32_t>(_mm256_movemask_ps(m)); }

  // Two pixels per 128-bit half of each load; each half is transposed on its
  // own, so lane 4 j + k holds pixel 2 k + j.
  static void LoadPixels(const float* p, F& c0, F& c1, F& c2, F& c3) noexcept {
    Transpose(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _mm256_loadu_ps(p + 16),
              _mm256_loadu_ps(p + 24), c0, c1, c2, c3);
  }
  static void StorePixels(float* p, F c0, F c1, F c2, F c3) noexcept {
    F r0, r1, r2, r3;
    Transpose(c0, c1, c2, c3, r0, r1, r2, r3);
    _mm256_storeu_ps(p, r0);
    _mm256_storeu_ps(p + 8, r1);
    _mm256_storeu_ps(p + 16, r2);
    _mm256_storeu_ps(p + 24, r3);
  }
  static void CopyPixels(const float* from, float* to) noexcept {
    for (int32_t k = 0; k < 4; ++k) {
      _mm256_storeu_ps(to + 8 * k, _mm256_loadu_ps(from + 8 * k));
    }
  }
  // As StorePixels and CopyPixels, with stores that bypass the caches, for
  // an output the processor will not read again soon; `p` and `to` must be
  // kStreamAlignment-aligned. FenceStreams orders them before later stores.
  static constexpr uintptr_t kStreamAlignment = 32;
  static void StreamPixels(float* p, F c0, F c1, F c2, F c3) noexcept {
    F r0, r1, r2, r3;
    Transpose(c0, c1, c2, c3, r0, r1, r2, r3);
    _mm256_stream_ps(p, r0);
    _mm256_stream_ps(p + 8, r1);
    _mm256_stream_ps(p + 16, r2);
    _mm256_stream_ps(p + 24, r3);
  }
  static void StreamCopyPixels(const float* from, float* to) noexcept {
    for (int32_t k = 0; k < 4; ++k) {
      _mm256_stream_ps(to + 8 * k, _mm256_loadu_ps(from + 8 * k));
    }
  }
  static void FenceStreams() noexcept { _mm_sfence(); }
  static constexpr int32_t PixelOfLane(int32_t lane) noexcept { return 2 * (lane % 4) + lane / 4; }

  // Four registers of four-sample groups to four registers of one sample
  // each, and back (it is its own inverse), each 128-bit group on its own.
  // Shuffles only: the bits are moved, never computed on.
  static void Transpose(F r0, F r1, F r2, F r3, F& c0, F& c1, F& c2, F& c3) noexcept {
    const F t0 = _mm256_unpacklo_ps(r0, r1);
    const F t1 = _mm256_unpacklo_ps(r2, r3);
    const F t2 = _mm256_unpackhi_ps(r0, r1);
    const F t3 = _mm256_unpackhi_ps(r2, r3);
    c0 = _mm256_shuffle_ps(t0, t1, 0x44);
    c1 = _mm256_shuffle_ps(t0, t1, 0xEE);
    c2 = _mm256_shuffle_ps(t2, t3, 0x44);
    c3 = _mm256_shuffle_ps(t2, t3, 0xEE);
  }
};
