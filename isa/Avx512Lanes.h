// Sixteen single-precision lanes on AVX-512F, with the members of
// Sse2Lanes.h. Include it only in a file built with AVX-512F enabled
// (-mavx512f, never -mfma), and use it only inside such files.
#pragma once

#if !defined(__AVX512F__)
#error "Avx512Lanes.h belongs in files built for AVX-512F"
#endif

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which -Wmaybe-uninitialized and -Wuninitialized report inside
// its own header.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <cstdint>

struct Avx512Lanes {
  using F = __m512;
  using M = __mmask16;
  static constexpr int32_t kLanes = 16;

  static F Set(float x) noexcept { return _mm512_set1_ps(x); }
  static F Add(F a, F b) noexcept { return _mm512_add_ps(a, b); }
  static F Sub(F a, F b) noexcept { return _mm512_sub_ps(a, b); }
  static F Mul(F a, F b) noexcept { return _mm512_mul_ps(a, b); }
  static F Div(F a, F b) noexcept { return _mm512_div_ps(a, b); }
  static F Sqrt(F a) noexcept { return _mm512_sqrt_ps(a); }
  static F Abs(F a) noexcept { return _mm512_abs_ps(a); }
  // x over a constant divisor without a single-precision division: x times
  // high plus x times low in one fused step, high being 1 / divisor rounded
  // down and low the rest (both positive, so zeros keep their sign and
  // infinities their value). For the divisors the converter uses (see
  // convert/CodecLanes.h) that is the correctly rounded quotient of every
  // float of magnitude 2^-87 or more, of zero, infinity and NaN, but not of
  // every smaller one (x times low loses bits there): QuotientByConstant
  // takes a group holding one of those through double instead (x widened,
  // times the reciprocal, rounded once), which is right for every float.
  static F QuotientByConstantOfNonTiny(F a, float divisor) noexcept {
    const double reciprocal = 1.0 / static_cast<double>(divisor);
    float high = static_cast<float>(reciprocal);
    if (static_cast<double>(high) > reciprocal) {
      high = __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, high) - 1u);
    }
    const float low = static_cast<float>(reciprocal - static_cast<double>(high));
    return _mm512_fmadd_ps(a, _mm512_set1_ps(high), _mm512_mul_ps(a, _mm512_set1_ps(low)));
  }
  static F QuotientByConstant(F a, float divisor) noexcept {
    // Twice the bits, less one, wraps zero around to the top.
    const __m512i twice = _mm512_slli_epi32(_mm512_castps_si512(a), 1);
    const __mmask16 tiny = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(twice, _mm512_set1_epi32(1)),
                                                   _mm512_set1_epi32((40 << 24) - 1));
    if (tiny != 0) [[unlikely]] {
      const __m512d f = _mm512_set1_pd(1.0 / static_cast<double>(divisor));
      const __m256 lo = _mm512_castps512_ps256(a);
      const __m256 hi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1));
      const __m256 rlo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(lo), f));
      const __m256 rhi = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(hi), f));
      return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(rlo)),
                                                 _mm256_castps_pd(rhi), 1));
    }
    return QuotientByConstantOfNonTiny(a, divisor);
  }
  // a x b + c where a x b is exact: one rounding, so the fused step gives
  // what the product and the sum give.
  static F ExactProductPlus(F a, F b, F c) noexcept { return _mm512_fmadd_ps(a, b, c); }
  static F Neg(F a) noexcept {
    return _mm512_castsi512_ps(
        _mm512_xor_si512(_mm512_castps_si512(a), _mm512_set1_epi32(static_cast<int>(0x80000000u))));
  }
  // a < b ? a : b and a > b ? a : b, NaN or not (the second operand when unordered).
  static F Min(F a, F b) noexcept { return _mm512_min_ps(a, b); }
  static F Max(F a, F b) noexcept { return _mm512_max_ps(a, b); }

  static M Lt(F a, F b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static M Le(F a, F b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
  static M Gt(F a, F b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static M Ge(F a, F b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
  static M Eq(F a, F b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
  static M Ne(F a, F b) noexcept { return _mm512_cmp_ps_mask(a, b, _CMP_NEQ_UQ); }
  static M And(M a, M b) noexcept { return static_cast<M>(a & b); }
  static M Or(M a, M b) noexcept { return static_cast<M>(a | b); }
  static M Not(M a) noexcept { return static_cast<M>(~a); }
  static M NoLanes() noexcept { return 0; }

  // m ? a : b, lane by lane, bit for bit.
  static F Select(M m, F a, F b) noexcept { return _mm512_mask_blend_ps(m, b, a); }
  static uint32_t Bits(M m) noexcept { return m; }

  // Four pixels per 128-bit quarter of each load; each quarter is transposed
  // on its own, so lane 4 j + k holds pixel 4 k + j.
  static void LoadPixels(const float* p, F& c0, F& c1, F& c2, F& c3) noexcept {
    Transpose(_mm512_loadu_ps(p), _mm512_loadu_ps(p + 16), _mm512_loadu_ps(p + 32),
              _mm512_loadu_ps(p + 48), c0, c1, c2, c3);
  }
  static void StorePixels(float* p, F c0, F c1, F c2, F c3) noexcept {
    F r0, r1, r2, r3;
    Transpose(c0, c1, c2, c3, r0, r1, r2, r3);
    _mm512_storeu_ps(p, r0);
    _mm512_storeu_ps(p + 16, r1);
    _mm512_storeu_ps(p + 32, r2);
    _mm512_storeu_ps(p + 48, r3);
  }
  static void CopyPixels(const float* from, float* to) noexcept {
    for (int32_t k = 0; k < 4; ++k) {
      _mm512_storeu_ps(to + 16 * k, _mm512_loadu_ps(from + 16 * k));
    }
  }
  // As StorePixels and CopyPixels, with stores that bypass the caches, for
  // an output the processor will not read again soon; `p` and `to` must be
  // kStreamAlignment-aligned. FenceStreams orders them before later stores.
  static constexpr uintptr_t kStreamAlignment = 64;
  static void StreamPixels(float* p, F c0, F c1, F c2, F c3) noexcept {
    F r0, r1, r2, r3;
    Transpose(c0, c1, c2, c3, r0, r1, r2, r3);
    _mm512_stream_ps(p, r0);
    _mm512_stream_ps(p + 16, r1);
    _mm512_stream_ps(p + 32, r2);
    _mm512_stream_ps(p + 48, r3);
  }
  static void StreamCopyPixels(const float* from, float* to) noexcept {
    for (int32_t k = 0; k < 4; ++k) {
      _mm512_stream_ps(to + 16 * k, _mm512_loadu_ps(from + 16 * k));
    }
  }
  static void FenceStreams() noexcept { _mm_sfence(); }
  static constexpr int32_t PixelOfLane(int32_t lane) noexcept { return 4 * (lane % 4) + lane / 4; }

  // Four registers of four-sample groups to four registers of one sample
  // each, and back (it is its own inverse), each 128-bit group on its own.
  // Shuffles only: the bits are moved, never computed on.
  static void Transpose(F r0, F r1, F r2, F r3, F& c0, F& c1, F& c2, F& c3) noexcept {
    const F t0 = _mm512_unpacklo_ps(r0, r1);
    const F t1 = _mm512_unpacklo_ps(r2, r3);
    const F t2 = _mm512_unpackhi_ps(r0, r1);
    const F t3 = _mm512_unpackhi_ps(r2, r3);
    c0 = _mm512_shuffle_ps(t0, t1, 0x44);
    c1 = _mm512_shuffle_ps(t0, t1, 0xEE);
    c2 = _mm512_shuffle_ps(t2, t3, 0x44);
    c3 = _mm512_shuffle_ps(t2, t3, 0xEE);
  }
};
