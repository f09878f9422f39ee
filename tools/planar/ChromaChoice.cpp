/*
 * Sorts the 65536 8-bit Cr, Cb pairs by ChoiceKey and inverts that order, so comparing two ranks
 * decides as comparing the keys would.
 */
#include "tools/planar/ChromaChoice.h"

#include <algorithm>

#include "tools/planar/WorkingSamples.h"

namespace vltool::detail {

const std::vector<uint16_t>& ChromaRanks() {
  static const std::vector<uint16_t> ranks = [] {
    const float neutral = static_cast<float>(ScaleOf(8).neutral);
    std::vector<uint64_t> order(65536);
    for (uint32_t cr = 0; cr < 256; ++cr) {
      for (uint32_t cb = 0; cb < 256; ++cb) {
        order[cr * 256 + cb] =
            ChoiceKey(static_cast<uint16_t>(cr), static_cast<uint16_t>(cb), neutral);
      }
    }
    // Keys carry their pair in the low bits, so none tie and each rank is unique.
    std::sort(order.begin(), order.end());
    std::vector<uint16_t> rank(65536 + 1);  // one more: a gather reads four bytes a rank
    for (uint32_t place = 0; place < 65536; ++place) {
      const auto cr = static_cast<uint32_t>((order[place] >> 16) & 0xFFFF);
      const auto cb = static_cast<uint32_t>(order[place] & 0xFFFF);
      // Cr is now the low byte: Cr 1, Cb 2 entered at order[258] but is ranked at rank[513].
      rank[cr + 256 * cb] = static_cast<uint16_t>(place);
    }
    return rank;
  }();
  return ranks;
}

}  // namespace vltool::detail
