// The row conversions eight pixels at a time on AVX2 (built with -mavx2
// alone: no fused multiply-add). Nothing here may call an inline function of
// the scalar codec: a linker could take that copy for code built without AVX2.
#include <immintrin.h>

#include <cstddef>

#include "convert/RowConversionKernels.h"
#include "convert/RowConversionLanes.h"
#include "isa/Avx2Lanes.h"

namespace vl::converter {
namespace {

// Register k holds the samples of pixels 2 k and 2 k + 1.
struct Avx2Pieces {
  using L = Avx2Lanes;

  template <SampleType kSample>
  static __m256 Widen(const unsigned char* p, int k) noexcept {
    if constexpr (kSample == SampleType::kUint8) {
      return _mm256_cvtepi32_ps(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * k))));
    } else {
      return _mm256_cvtepi32_ps(
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k))));
    }
  }

  // Lane l holds pixel L::PixelOfLane(l); the store takes them back.
  static void LoadBytes(const unsigned char* p, __m256& c0, __m256& c1, __m256& c2,
                        __m256& c3) noexcept {
    const __m256i words =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                    _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const __m256i byte = _mm256_set1_epi32(0xff);
    c0 = _mm256_cvtepi32_ps(_mm256_and_si256(words, byte));
    c1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 8), byte));
    c2 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 16), byte));
    c3 = _mm256_cvtepi32_ps(_mm256_srli_epi32(words, 24));
  }

  // Codes are 0..255: shifted into their bytes they do not overlap.
  static void StoreBytes(__m256 c0, __m256 c1, __m256 c2, __m256 c3, unsigned char* p) noexcept {
    const __m256i low =
        _mm256_or_si256(_mm256_castps_si256(c0), _mm256_slli_epi32(_mm256_castps_si256(c1), 8));
    const __m256i high = _mm256_or_si256(_mm256_slli_epi32(_mm256_castps_si256(c2), 16),
                                         _mm256_slli_epi32(_mm256_castps_si256(c3), 24));
    const __m256i words = _mm256_permutevar8x32_epi32(_mm256_or_si256(low, high),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), words);
  }

  static __m256 Truncate(__m256 x) noexcept { return _mm256_castsi256_ps(_mm256_cvttps_epi32(x)); }

  template <SampleType kSample>
  static void Narrow(__m256 codes, unsigned char* p, int k) noexcept {
    const __m256i c = _mm256_castps_si256(codes);
    const __m128i lo = _mm256_castsi256_si128(c);
    const __m128i hi = _mm256_extracti128_si256(c, 1);
    if constexpr (kSample == SampleType::kUint8) {
      // Codes are 0..255: both saturating packs keep them as they are.
      const __m128i words = _mm_packs_epi32(lo, hi);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8 * k), _mm_packus_epi16(words, words));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), _mm_packus_epi32(lo, hi));
    }
  }
};

constexpr lanes::RowFunctionTable kRows = lanes::MakeRowFunctionTable<lanes::Planes<Avx2Pieces>>(
    std::make_index_sequence<kPixelFormatCount>{});

}  // namespace

WideRowFunction ConvertRowAvx2For(std::size_t src, std::size_t dst) noexcept {
  return kRows.functions[src][dst];
}

void QuotientsByConstantAvx2(const float* x, float* quotients, std::size_t count,
                             float divisor) noexcept {
  lanes::QuotientsOnLanes<Avx2Lanes>(x, quotients, count, [divisor](CodecLanes<Avx2Lanes> v) {
    return QuotientByConstant(v, divisor);
  });
}

void QuotientsOfCodesAvx2(const float* codes, float* quotients, std::size_t count,
                          const CodeDivisor& d) noexcept {
  lanes::QuotientsOnLanes<Avx2Lanes>(codes, quotients, count, [&d](CodecLanes<Avx2Lanes> v) {
    return QuotientOfCode(v, d);
  });
}

}  // namespace vl::converter
