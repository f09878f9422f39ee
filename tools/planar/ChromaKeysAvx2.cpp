// SmallestPairsOfEightGroups on AVX2 (built with -mavx2): eight pixels' keys
// a register, one gather of their ranks.
#include <immintrin.h>

#include "tools/planar/ChromaKeysWide.h"

namespace vltool::detail {

namespace {

// Eight pixels' keys, rank << 16 | pair, from pixel x of a rendered row.
__m256i Keys(const unsigned char* row, int32_t x, const uint16_t* ranks) {
  const __m256i pairMask = _mm256_set1_epi32(0xFFFF);
  const __m256i pixels =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * static_cast<size_t>(x)));
  const __m256i pairs = _mm256_and_si256(pixels, pairMask);
  const __m256i rank = _mm256_and_si256(
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(ranks), pairs, 2), pairMask);
  return _mm256_or_si256(_mm256_slli_epi32(rank, 16), pairs);
}

// The smallest keys of `rows` rows' eight pixels from x, lane by lane.
__m256i SmallestOfRows(const unsigned char* const* rendered, int32_t rows, int32_t x,
                       const uint16_t* ranks) {
  __m256i best = Keys(rendered[0], x, ranks);
  for (int32_t r = 1; r < rows; ++r) {
    best = _mm256_min_epu32(best, Keys(rendered[r], x, ranks));
  }
  return best;
}

}  // namespace

void SmallestPairsOfEightGroupsAvx2(const unsigned char* const* rendered, int32_t rows,
                                    int32_t xBegin, int shiftX, const uint16_t* ranks,
                                    __m128i& low, __m128i& high) noexcept {
  const __m128i pairMask = _mm_set1_epi32(0xFFFF);
  if (shiftX == 1) {
    // Four groups a register: the smaller of each two lanes, the even lanes.
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m128i groups[2];
    for (int j = 0; j < 2; ++j) {
      __m256i best = SmallestOfRows(rendered, rows, xBegin + 8 * j, ranks);
      best = _mm256_min_epu32(best, _mm256_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
      groups[j] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(best, even));
    }
    low = _mm_and_si128(groups[0], pairMask);
    high = _mm_and_si128(groups[1], pairMask);
    return;
  }
  // Two groups a register: the smallest of each four lanes, lanes 0 and 4.
  const __m256i firsts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  __m128i groups[4];
  for (int j = 0; j < 4; ++j) {
    __m256i best = SmallestOfRows(rendered, rows, xBegin + 8 * j, ranks);
    best = _mm256_min_epu32(best, _mm256_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    best = _mm256_min_epu32(best, _mm256_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    groups[j] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(best, firsts));
  }
  low = _mm_and_si128(_mm_unpacklo_epi64(groups[0], groups[1]), pairMask);
  high = _mm_and_si128(_mm_unpacklo_epi64(groups[2], groups[3]), pairMask);
}

}  // namespace vltool::detail
