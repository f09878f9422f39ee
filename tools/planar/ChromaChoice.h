// The shared-chroma rule: each chroma sample of a subsampled picture takes the
// limited chroma of the pixel of its group whose composite amplitude came out
// smallest; equal amplitudes go to the smaller Cr, then the smaller Cb, so the
// choice does not depend on the order the candidates come in. The general way
// orders candidates by a key; 8-bit samples may be ordered by a rank made once.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "limiter/SignalMeasures.h"
#include "tools/planar/BandKernels.h"

namespace vltool::detail {

// Above every pair's key: an empty choice equals no pixel's chroma.
constexpr uint64_t kNoChoice = ~uint64_t{0};

// The square of a Cr, Cb pair's composite amplitude (never negative).
inline float CompositeMagnitude(uint32_t cr, uint32_t cb, float neutral) {
  const float v = (static_cast<float>(cr) - neutral) * kCompositeV;
  const float u = (static_cast<float>(cb) - neutral) * kCompositeU;
  return v * v + u * u;
}

// A candidate's place in the order as one number: the amplitude is never
// negative, so its bits order as it does, and Cr, then Cb, break ties.
inline uint64_t ChoiceKey(uint16_t cr, uint16_t cb, float neutral) {
  const float magnitude = CompositeMagnitude(cr, cb, neutral);
  uint32_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  return (uint64_t{bits} << 32) | (uint32_t{cr} << 16) | cb;
}
// Choice `g` of a row takes the candidate where it comes first.
inline void Consider(const ChoiceRowView& choices, size_t g, uint16_t cr, uint16_t cb,
                     float neutral) {
  const uint64_t key = ChoiceKey(cr, cb, neutral);
  const uint64_t held = (uint64_t{choices.magnitude[g]} << 32) | choices.pair[g];
  if (key < held) {
    choices.magnitude[g] = static_cast<uint32_t>(key >> 32);
    choices.pair[g] = static_cast<uint32_t>(key);
  }
}

// Every 8-bit Cr, Cb pair's place in the order Consider chooses by (index
// Cr + 256 Cb), and a zero beyond the last. Made once for the run.
const std::vector<uint16_t>& ChromaRanks();

// The pair (Cr + 256 Cb) of pixels xBegin .. xEnd - 1 of `rows` rendered
// 8-bit rows (V, U, Y, A pixels) that comes first by rank: what Consider
// would choose among them.
inline uint32_t SmallestPairByRank(const std::array<const unsigned char*, 4>& rendered,
                                   int32_t rows, int32_t xBegin, int32_t xEnd,
                                   const uint16_t* rank) {
  auto pairAt = [&](int32_t r, int32_t x) {
    uint32_t pair = 0;
    std::memcpy(&pair, rendered[static_cast<size_t>(r)] + 4 * static_cast<size_t>(x), 2);
    return pair;
  };
  // Mostly one and the same pair.
  const uint32_t first = pairAt(0, xBegin);
  bool one = true;
  for (int32_t r = 0; r < rows && one; ++r) {
    for (int32_t x = xBegin; x < xEnd; ++x) {
      one = one && pairAt(r, x) == first;
    }
  }
  if (one) {
    return first;
  }
  uint32_t best = 0xFFFFFFFFu;  // rank << 16 | Cr + 256 Cb
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t x = xBegin; x < xEnd; ++x) {
      const uint32_t other = pairAt(r, x);
      best = std::min(best, (uint32_t{rank[other]} << 16) | other);
    }
  }
  return best & 0xFFFF;
}

// SmallestPairByRank of eight whole groups side by side, `kRows` rows of
// `1 << kShiftX` pixels from xBegin, into `chosen`: every key (rank << 16 |
// pair) taken without a branch, for rows whose groups rarely came back with
// one pair. Ranks differ pair from pair, so the smallest key is the same choice.
template <int kShiftX, int kRows>
void SmallestPairsOfEightGroups(const std::array<const unsigned char*, 4>& rendered,
                                int32_t xBegin, const uint16_t* rank, uint32_t* chosen) {
  constexpr int32_t kGroupWidth = int32_t{1} << kShiftX;
  uint32_t best[8];
  std::fill(best, best + 8, 0xFFFFFFFFu);
  for (int r = 0; r < kRows; ++r) {
    const unsigned char* row = rendered[static_cast<size_t>(r)] + 4 * static_cast<size_t>(xBegin);
    for (int32_t g = 0; g < 8; ++g) {
      for (int32_t i = 0; i < kGroupWidth; ++i) {
        uint16_t pair;
        std::memcpy(&pair, row + 4 * static_cast<size_t>(g * kGroupWidth + i), 2);
        best[g] = std::min(best[g], (uint32_t{rank[pair]} << 16) | pair);
      }
    }
  }
  for (int32_t g = 0; g < 8; ++g) {
    chosen[g] = best[g] & 0xFFFF;
  }
}

}  // namespace vltool::detail
