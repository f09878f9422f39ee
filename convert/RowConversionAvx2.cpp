// The row conversions eight pixels at a time on AVX2 (built with -mavx2
// alone: no fused multiply-add). Nothing here may call an inline function of
// the scalar codec: a linker could take that copy for code built without AVX2.
#include <immintrin.h>

#include <cstddef>

#include "convert/RowConversionKernels.h"
#include "convert/RowConversionWide.h"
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

constexpr wide::RowFunctionTable kRows = wide::MakeRowFunctionTable<wide::Planes<Avx2Pieces>>(
    std::make_index_sequence<kPixelFormatCount>{});

}  // namespace

WideRowFunction ConvertRowAvx2For(std::size_t src, std::size_t dst) noexcept {
  return kRows.functions[src][dst];
}

void QuotientsByConstantAvx2(const float* x, float* quotients, std::size_t count,
                             float divisor) noexcept {
  for (std::size_t i = 0; i < count; i += Avx2Lanes::kLanes) {
    const CodecLanes<Avx2Lanes> q =
        QuotientByConstant(CodecLanes<Avx2Lanes>{_mm256_loadu_ps(x + i)}, divisor);
    _mm256_storeu_ps(quotients + i, q.value);
  }
}

}  // namespace vl::converter
