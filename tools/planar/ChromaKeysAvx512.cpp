// SmallestPairsOfEightGroups on AVX-512F (built with -mavx512f): sixteen
// pixels' keys a register, one gather of their ranks.
#include "isa/Avx512Lanes.h"  // <immintrin.h> without GCC 12's false warnings
#include "tools/planar/ChromaKeysWide.h"

namespace vltool::detail {

namespace {

// Sixteen pixels' keys, rank << 16 | pair, from pixel x of a rendered row.
__m512i Keys(const unsigned char* row, int32_t x, const uint16_t* ranks) {
  const __m512i pairMask = _mm512_set1_epi32(0xFFFF);
  const __m512i pairs =
      _mm512_and_si512(_mm512_loadu_si512(row + 4 * static_cast<size_t>(x)), pairMask);
  const __m512i rank = _mm512_and_si512(_mm512_i32gather_epi32(pairs, ranks, 2), pairMask);
  return _mm512_or_si512(_mm512_slli_epi32(rank, 16), pairs);
}

// The smallest keys of `rows` rows' sixteen pixels from x, lane by lane.
__m512i SmallestOfRows(const unsigned char* const* rendered, int32_t rows, int32_t x,
                       const uint16_t* ranks) {
  __m512i best = Keys(rendered[0], x, ranks);
  for (int32_t r = 1; r < rows; ++r) {
    best = _mm512_min_epu32(best, Keys(rendered[r], x, ranks));
  }
  return best;
}

}  // namespace

void SmallestPairsOfEightGroupsAvx512(const unsigned char* const* rendered, int32_t rows,
                                      int32_t xBegin, int shiftX, const uint16_t* ranks,
                                      __m128i& low, __m128i& high) noexcept {
  __m256i eight;
  if (shiftX == 1) {
    // The smaller of each two lanes; the even lanes are the groups.
    __m512i best = SmallestOfRows(rendered, rows, xBegin, ranks);
    best = _mm512_min_epu32(best, _mm512_shuffle_epi32(best, _MM_PERM_CDAB));
    eight = _mm512_cvtepi64_epi32(best);
  } else {
    // The smallest of each four lanes; every fourth lane is a group.
    __m512i best[2];
    for (int j = 0; j < 2; ++j) {
      best[j] = SmallestOfRows(rendered, rows, xBegin + 16 * j, ranks);
      best[j] = _mm512_min_epu32(best[j], _mm512_shuffle_epi32(best[j], _MM_PERM_CDAB));
      best[j] = _mm512_min_epu32(best[j], _mm512_shuffle_epi32(best[j], _MM_PERM_BADC));
    }
    const __m512i firsts =
        _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8, 12, 16, 20, 24, 28);
    eight = _mm512_castsi512_si256(_mm512_permutex2var_epi32(best[0], firsts, best[1]));
  }
  eight = _mm256_and_si256(eight, _mm256_set1_epi32(0xFFFF));
  low = _mm256_castsi256_si128(eight);
  high = _mm256_extracti128_si256(eight, 1);
}

}  // namespace vltool::detail
