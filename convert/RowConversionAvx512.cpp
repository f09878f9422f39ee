// The row conversions sixteen pixels at a time on AVX-512F (built with
// -mavx512f alone: the compiler fuses no multiply-add; the quotients of
// isa/Avx512Lanes.h and CodecLanes.h write the ones a test proves exact).
// Nothing here may call an inline function of the scalar codec: a linker
// could take that copy for code built without AVX-512.
#include <cstddef>

#include "convert/RowConversionKernels.h"
#include "convert/RowConversionLanes.h"
#include "isa/Avx512Lanes.h"

namespace vl::converter {
namespace {

// Register k holds the samples of pixels 4 k to 4 k + 3.
struct Avx512Pieces {
  using L = Avx512Lanes;

  template <SampleType kSample>
  static __m512 Widen(const unsigned char* p, int k) noexcept {
    if constexpr (kSample == SampleType::kUint8) {
      return _mm512_cvtepi32_ps(
          _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k))));
    } else {
      return _mm512_cvtepi32_ps(
          _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k))));
    }
  }

  // Lane l holds pixel L::PixelOfLane(l), which is its own inverse.
  static __m512i LaneOrder() noexcept {
    return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  }

  static void LoadBytes(const unsigned char* p, __m512& c0, __m512& c1, __m512& c2,
                        __m512& c3) noexcept {
    const __m512i words = _mm512_permutexvar_epi32(LaneOrder(), _mm512_loadu_si512(p));
    const __m512i byte = _mm512_set1_epi32(0xff);
    c0 = _mm512_cvtepi32_ps(_mm512_and_si512(words, byte));
    c1 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, 8), byte));
    c2 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, 16), byte));
    c3 = _mm512_cvtepi32_ps(_mm512_srli_epi32(words, 24));
  }

  // Codes are 0..255: shifted into their bytes they do not overlap.
  static void StoreBytes(__m512 c0, __m512 c1, __m512 c2, __m512 c3, unsigned char* p) noexcept {
    const __m512i low = _mm512_ternarylogic_epi32(_mm512_castps_si512(c0),
                                                  _mm512_slli_epi32(_mm512_castps_si512(c1), 8),
                                                  _mm512_slli_epi32(_mm512_castps_si512(c2), 16),
                                                  0xfe);  // a | b | c
    const __m512i words = _mm512_or_si512(low, _mm512_slli_epi32(_mm512_castps_si512(c3), 24));
    _mm512_storeu_si512(p, _mm512_permutexvar_epi32(LaneOrder(), words));
  }

  // 16-bit pixels are two 32-bit words each, B | G << 16 and R | A << 16:
  // one two-register permute gathers each kind in the lanes' order.
  static void LoadWords(const unsigned char* p, __m512& c0, __m512& c1, __m512& c2,
                        __m512& c3) noexcept {
    const __m512i first = _mm512_loadu_si512(p);
    const __m512i second = _mm512_loadu_si512(p + 64);
    const __m512i low =
        _mm512_setr_epi32(0, 8, 16, 24, 2, 10, 18, 26, 4, 12, 20, 28, 6, 14, 22, 30);
    const __m512i bg = _mm512_permutex2var_epi32(first, low, second);
    const __m512i ra =
        _mm512_permutex2var_epi32(first, _mm512_add_epi32(low, _mm512_set1_epi32(1)), second);
    const __m512i word = _mm512_set1_epi32(0xffff);
    c0 = _mm512_cvtepi32_ps(_mm512_and_si512(bg, word));
    c1 = _mm512_cvtepi32_ps(_mm512_srli_epi32(bg, 16));
    c2 = _mm512_cvtepi32_ps(_mm512_and_si512(ra, word));
    c3 = _mm512_cvtepi32_ps(_mm512_srli_epi32(ra, 16));
  }

  // Codes are 0..65535: shifted into their halves they do not overlap.
  static void StoreWords(__m512 c0, __m512 c1, __m512 c2, __m512 c3, unsigned char* p) noexcept {
    const __m512i bg =
        _mm512_or_si512(_mm512_castps_si512(c0), _mm512_slli_epi32(_mm512_castps_si512(c1), 16));
    const __m512i ra =
        _mm512_or_si512(_mm512_castps_si512(c2), _mm512_slli_epi32(_mm512_castps_si512(c3), 16));
    const __m512i first =
        _mm512_setr_epi32(0, 16, 4, 20, 8, 24, 12, 28, 1, 17, 5, 21, 9, 25, 13, 29);
    const __m512i second =
        _mm512_setr_epi32(2, 18, 6, 22, 10, 26, 14, 30, 3, 19, 7, 23, 11, 27, 15, 31);
    _mm512_storeu_si512(p, _mm512_permutex2var_epi32(bg, first, ra));
    _mm512_storeu_si512(p + 64, _mm512_permutex2var_epi32(bg, second, ra));
  }

  static __m512 Truncate(__m512 x) noexcept { return _mm512_castsi512_ps(_mm512_cvttps_epi32(x)); }

  // Codes are already within the sample's range: narrowing keeps them.
  template <SampleType kSample>
  static void Narrow(__m512 codes, unsigned char* p, int k) noexcept {
    const __m512i c = _mm512_castps_si512(codes);
    if constexpr (kSample == SampleType::kUint8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), _mm512_cvtepi32_epi8(c));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * k), _mm512_cvtepi32_epi16(c));
    }
  }
};

constexpr lanes::RowFunctionTable kRows = lanes::MakeRowFunctionTable<lanes::Planes<Avx512Pieces>>(
    std::make_index_sequence<kPixelFormatCount>{});

}  // namespace

WideRowFunction ConvertRowAvx512FFor(std::size_t src, std::size_t dst) noexcept {
  return kRows.functions[src][dst];
}

void QuotientsByConstantAvx512(const float* x, float* quotients, std::size_t count,
                               float divisor) noexcept {
  lanes::QuotientsOnLanes<Avx512Lanes>(x, quotients, count, [divisor](CodecLanes<Avx512Lanes> v) {
    return QuotientByConstant(v, divisor);
  });
}

void QuotientsByConstantOfNonTinyAvx512(const float* x, float* quotients, std::size_t count,
                                        float divisor) noexcept {
  using L = lanes::NonTinyQuotientLanes<Avx512Lanes>;
  lanes::QuotientsOnLanes<L>(x, quotients, count,
                            [divisor](CodecLanes<L> v) { return QuotientByConstant(v, divisor); });
}

void QuotientsOfCodesAvx512(const float* codes, float* quotients, std::size_t count,
                            const CodeDivisor& d) noexcept {
  lanes::QuotientsOnLanes<Avx512Lanes>(codes, quotients, count, [&d](CodecLanes<Avx512Lanes> v) {
    return QuotientOfCode(v, d);
  });
}

}  // namespace vl::converter
