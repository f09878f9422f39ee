// The band kernels of BandKernels.h, written once for any lanes `L` with the
// members of Sse2SampleLanes.h, or for none (`L` void): the reference,
// whose scalar steps also finish every row the lanes leave. Included once per
// set (BandKernels.cpp, WideBandKernelsBody.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tools/planar/BandKernels.h"
#include "tools/planar/BandLayout.h"
#include "tools/planar/ChoiceKernelsBody.h"
#include "tools/planar/ChromaChoice.h"
#include "tools/planar/FrameKernelsBody.h"

namespace vltool::detail {
namespace {

template <typename L>
constexpr bool kHasLanes = !std::is_void_v<L>;

// Sixteen or eight samples' low bytes in a register, and bytes back as samples.
template <typename L, typename Samples>
typename L::I Load16(const unsigned char* row, int32_t x) {
  if constexpr (Samples::kBytes == 1) {
    return L::LoadBytes(row + x);
  } else {
    const unsigned char* at = row + 2 * static_cast<size_t>(x);
    const typename L::I low = L::SetWords(0xFF);
    return L::Narrow16To8(L::AndBits(L::LoadBytes(at), low), L::AndBits(L::LoadBytes(at + 16), low));
  }
}
template <typename L, typename Samples>
void Store16(unsigned char* row, int32_t x, typename L::I bytes) {
  if constexpr (Samples::kBytes == 1) {
    L::StoreBytes(row + x, bytes);
  } else {
    unsigned char* at = row + 2 * static_cast<size_t>(x);
    L::StoreBytes(at, L::LowBytes(bytes, L::Zero()));
    L::StoreBytes(at + 16, L::HighBytes(bytes, L::Zero()));
  }
}
template <typename L, typename Samples>
typename L::I Load8(const unsigned char* row, int32_t x) {
  if constexpr (Samples::kBytes == 1) {
    return L::LoadHalfBytes(row + x);
  } else {
    const unsigned char* at = row + 2 * static_cast<size_t>(x);
    return L::Narrow16To8(L::AndBits(L::LoadBytes(at), L::SetWords(0xFF)), L::Zero());
  }
}
template <typename L, typename Samples>
void Store8(unsigned char* row, int32_t x, typename L::I bytes) {
  if constexpr (Samples::kBytes == 1) {
    L::StoreHalfBytes(row + x, bytes);
  } else {
    L::StoreBytes(row + 2 * static_cast<size_t>(x), L::LowBytes(bytes, L::Zero()));
  }
}

// Four samples' low bytes in the low lane.
template <typename L, typename Samples>
typename L::I Load4(const unsigned char* row, int32_t x) {
  if constexpr (Samples::kBytes == 1) {
    return L::LoadQuarterBytes(row + x);
  } else {
    const typename L::I words = L::LoadHalfBytes(row + 2 * static_cast<size_t>(x));
    return L::Narrow16To8(L::AndBits(words, L::SetWords(0xFF)), L::Zero());
  }
}

template <typename L, typename Samples>
void EncodeRow8(const std::array<const unsigned char*, 3>& row, const std::array<int, 3>& shiftX,
                int32_t width, unsigned char* out) {
  const unsigned char* c0 = row[0];
  const unsigned char* c1 = row[1];
  const unsigned char* c2 = row[2];
  const int s0 = shiftX[0];
  const int s1 = shiftX[1];
  int32_t x = 0;
  if constexpr (kHasLanes<L>) {
    // Sixteen pixels at a time: chroma of full width, of every second or
    // every fourth pixel, each sample's low byte where the scalar steps put it.
    using I = typename L::I;
    if (s0 == s1 && s0 <= 2) {
      const I opaque = L::SetBytes(0xFF);
      for (; x + 16 <= width; x += 16) {
        I v;
        I u;
        if (s0 == 0) {
          v = Load16<L, Samples>(c0, x);
          u = Load16<L, Samples>(c1, x);
        } else if (s0 == 2) {
          const I quarterV = Load4<L, Samples>(c0, x / 4);
          const I quarterU = Load4<L, Samples>(c1, x / 4);
          const I halfV = L::LowBytes(quarterV, quarterV);
          const I halfU = L::LowBytes(quarterU, quarterU);
          v = L::LowBytes(halfV, halfV);
          u = L::LowBytes(halfU, halfU);
        } else {
          const I halfV = Load8<L, Samples>(c0, x / 2);
          const I halfU = Load8<L, Samples>(c1, x / 2);
          v = L::LowBytes(halfV, halfV);
          u = L::LowBytes(halfU, halfU);
        }
        const I y = Load16<L, Samples>(c2, x);
        const I vuLow = L::LowBytes(v, u);
        const I vuHigh = L::HighBytes(v, u);
        const I yaLow = L::LowBytes(y, opaque);
        const I yaHigh = L::HighBytes(y, opaque);
        unsigned char* to = out + 4 * static_cast<size_t>(x);
        L::StoreBytes(to, L::LowWords(vuLow, yaLow));
        L::StoreBytes(to + 16, L::HighWords(vuLow, yaLow));
        L::StoreBytes(to + 32, L::LowWords(vuHigh, yaHigh));
        L::StoreBytes(to + 48, L::HighWords(vuHigh, yaHigh));
      }
    }
  }
  for (; x < width; ++x) {
    out[4 * x + 0] = static_cast<unsigned char>(Samples::Load(c0, static_cast<size_t>(x >> s0)));
    out[4 * x + 1] = static_cast<unsigned char>(Samples::Load(c1, static_cast<size_t>(x >> s1)));
    out[4 * x + 2] = static_cast<unsigned char>(Samples::Load(c2, static_cast<size_t>(x)));
    out[4 * x + 3] = 255;
  }
}

template <typename L, typename Samples>
uint64_t TakeLuma8(const unsigned char* after, int32_t width, unsigned char* luma,
                   uint8_t* moved) {
  uint64_t count = 0;
  int32_t x = 0;
  if constexpr (kHasLanes<L>) {
    using I = typename L::I;
    const I low = L::SetWords32(0xFF);
    const I one = L::SetBytes(1);
    I total = L::Zero();
    for (; x + 16 <= width; x += 16) {
      I y[4];
      for (int k = 0; k < 4; ++k) {
        const I pixels = L::LoadBytes(after + 4 * x + 16 * k);
        y[k] = L::AndBits(L::template ShiftRight32<16>(pixels), low);
      }
      const I result =
          L::Narrow16To8(L::Narrow32To16(y[0], y[1]), L::Narrow32To16(y[2], y[3]));
      const I flags = L::AndNotBits(L::EqBytes(result, Load16<L, Samples>(luma, x)), one);
      Store16<L, Samples>(luma, x, result);
      L::StoreBytes(moved + x, flags);
      total = L::AddByteSums(total, flags);
    }
    count = L::Total64(total);
  }
  for (; x < width; ++x) {
    const uint16_t result = after[4 * x + 2];
    const auto at = static_cast<size_t>(x);
    moved[x] = result != Samples::Load(luma, at) ? 1 : 0;
    count += moved[x];
    Samples::Store(luma, at, result);
  }
  return count;
}

// How a block of groups not all of one pair finds its choices on any set:
// the rank table a pixel at a time. (ChromaKeysWide.h has the same on gathers.)
struct RankKeys {
  template <typename L, int kShiftX, int kRows>
  static void Choose(const std::array<const unsigned char*, 4>& rendered, int32_t xBegin,
                     const uint16_t* ranks, typename L::I& low, typename L::I& high) {
    alignas(16) uint32_t chosen[8];
    SmallestPairsOfEightGroups<kShiftX, kRows>(rendered, xBegin, ranks, chosen);
    low = L::LoadBytes(chosen);
    high = L::LoadBytes(chosen + 4);
  }
};

// Eight groups of `kRows` rows of pixels `1 << kShiftX` wide at a time from
// xBegin (and cx, their chroma samples), as far as whole blocks of them go;
// advances both and returns the pixels counted for their chroma. Where every
// group of a block came back with one Cr, Cb pair that pair is each one's
// choice; the other blocks take the smallest key of each group, without a
// branch, as `Keys` finds them.
template <typename L, typename Samples, typename Keys, int kShiftX, int kRows>
uint64_t ChooseChromaBlocks(const RenderedGroup& group, const uint16_t* ranks, int32_t& xBegin,
                            int32_t& cx) {
  using I = typename L::I;
  constexpr int32_t kPixels = 8 << kShiftX;
  constexpr int kRegisters = kPixels / 4;  // of one row's pixels
  const I pairMask = L::SetWords32(0xFFFF);
  const I byteMask = L::SetWords32(0xFF);
  const I one = L::SetBytes(1);
  I total = L::Zero();  // pixels counted for their chroma
  for (; xBegin + kPixels <= group.width; xBegin += kPixels, cx += 8) {
    I pairs[kRows][kRegisters];
    I same = L::SetWords32(0xFFFFFFFFu);
    for (int r = 0; r < kRows; ++r) {
      for (int k = 0; k < kRegisters; ++k) {
        const I pixels = L::LoadBytes(group.rendered[static_cast<size_t>(r)] +
                                      4 * static_cast<size_t>(xBegin) + 16 * k);
        const I p = L::AndBits(pixels, pairMask);
        pairs[r][k] = p;
        same = L::AndBits(same, L::Eq32(p, L::SwapPairs32(p)));
        if constexpr (kShiftX == 2) {
          same = L::AndBits(same, L::Eq32(p, L::Low64(p, p)));
        }
        same = L::AndBits(same, L::Eq32(p, pairs[0][k]));
      }
    }
    I low;   // the pairs of groups 0..3
    I high;  // 4..7
    if (L::ByteBits(same) == 0xFFFF) {
      if constexpr (kShiftX == 1) {
        low = L::Low64(L::EvenFirst32(pairs[0][0]), L::EvenFirst32(pairs[0][1]));
        high = L::Low64(L::EvenFirst32(pairs[0][2]), L::EvenFirst32(pairs[0][3]));
      } else {
        low = L::Low64(L::Low32(pairs[0][0], pairs[0][1]), L::Low32(pairs[0][2], pairs[0][3]));
        high = L::Low64(L::Low32(pairs[0][4], pairs[0][5]), L::Low32(pairs[0][6], pairs[0][7]));
      }
    } else {
      Keys::template Choose<L, kShiftX, kRows>(group.rendered, xBegin, ranks, low, high);
    }
    const I newCr = L::Narrow16To8(
        L::Narrow32To16(L::AndBits(low, byteMask), L::AndBits(high, byteMask)), L::Zero());
    const I newCb = L::Narrow16To8(
        L::Narrow32To16(L::template ShiftRight32<8>(low), L::template ShiftRight32<8>(high)),
        L::Zero());
    const I kept = L::AndBits(L::EqBytes(newCr, Load8<L, Samples>(group.cr, cx)),
                              L::EqBytes(newCb, Load8<L, Samples>(group.cb, cx)));
    if (L::ByteBits(kept) == 0xFFFF) {
      continue;  // every sample kept, no pixel to count: most blocks of footage
    }
    Store8<L, Samples>(group.cr, cx, newCr);
    Store8<L, Samples>(group.cb, cx, newCb);
    // A pixel of a group whose chroma moved counts unless its luma did.
    const I chromaMoved = L::AndBits(L::AndNotBits(kept, L::SetBytes(0xFF)), one);
    const I twice = L::LowBytes(chromaMoved, chromaMoved);  // a byte a pixel for 4:2:x
    I perPixel[2] = {twice, L::Zero()};
    if constexpr (kShiftX == 2) {
      perPixel[0] = L::LowBytes(twice, twice);
      perPixel[1] = L::HighBytes(twice, twice);
    }
    for (int r = 0; r < kRows; ++r) {
      for (int h = 0; h < kPixels / 16; ++h) {
        const I lumaFlags =
            L::LoadBytes(group.lumaMoved[static_cast<size_t>(r)] + xBegin + 16 * h);
        total = L::AddByteSums(total, L::AndNotBits(lumaFlags, perPixel[h]));
      }
    }
  }
  return L::Total64(total);
}

// ChooseChromaBlocks for the group's number of rows (1 to 4).
template <typename L, typename Samples, typename Keys, int kShiftX>
uint64_t ChooseChromaBlocksOfRows(const RenderedGroup& group, const uint16_t* ranks,
                                  int32_t& xBegin, int32_t& cx) {
  switch (group.rows) {
    case 1:
      return ChooseChromaBlocks<L, Samples, Keys, kShiftX, 1>(group, ranks, xBegin, cx);
    case 2:
      return ChooseChromaBlocks<L, Samples, Keys, kShiftX, 2>(group, ranks, xBegin, cx);
    case 3:
      return ChooseChromaBlocks<L, Samples, Keys, kShiftX, 3>(group, ranks, xBegin, cx);
    case 4:
      return ChooseChromaBlocks<L, Samples, Keys, kShiftX, 4>(group, ranks, xBegin, cx);
    default:
      return 0;  // none: the groups go one at a time
  }
}

template <typename L, typename Samples, typename Keys>
uint64_t ChooseChroma8(const RenderedGroup& group, const uint16_t* ranks) {
  const int32_t width = group.width;
  const int32_t groupWidth = int32_t{1} << group.shiftX;
  uint64_t moved = 0;
  int32_t xBegin = 0;
  int32_t cx = 0;
  if constexpr (kHasLanes<L>) {
    if (group.shiftX == 1) {
      moved += ChooseChromaBlocksOfRows<L, Samples, Keys, 1>(group, ranks, xBegin, cx);
    } else if (group.shiftX == 2) {
      moved += ChooseChromaBlocksOfRows<L, Samples, Keys, 2>(group, ranks, xBegin, cx);
    }
  }
  // The rest a group at a time: the smallest of its pixels' pairs by rank.
  for (; xBegin < width; xBegin += groupWidth, ++cx) {
    const int32_t xEnd = std::min(width, xBegin + groupWidth);
    const uint32_t pair = SmallestPairByRank(group.rendered, group.rows, xBegin, xEnd, ranks);
    const auto newCr = static_cast<uint16_t>(pair & 0xFF);
    const auto newCb = static_cast<uint16_t>((pair >> 8) & 0xFF);
    const auto at = static_cast<size_t>(cx);
    if (newCr == Samples::Load(group.cr, at) && newCb == Samples::Load(group.cb, at)) {
      continue;
    }
    Samples::Store(group.cr, at, newCr);
    Samples::Store(group.cb, at, newCb);
    // Every pixel of the group changed now; those whose luma moved are counted already.
    for (int32_t r = 0; r < group.rows; ++r) {
      for (int32_t x = xBegin; x < xEnd; ++x) {
        moved += group.lumaMoved[static_cast<size_t>(r)][x] == 0 ? 1 : 0;
      }
    }
  }
  return moved;
}

template <typename L>
uint64_t CountMarks(const uint8_t* marks, size_t count) {
  uint64_t total = 0;
  size_t x = 0;
  if constexpr (kHasLanes<L>) {
    typename L::I sums = L::Zero();
    for (; x + 16 <= count; x += 16) {
      sums = L::AddByteSums(sums, L::LoadBytes(marks + x));
    }
    total = L::Total64(sums);
  }
  for (; x < count; ++x) {
    total += marks[x];
  }
  return total;
}

template <typename L>
uint16_t OrOfWideSamples(const unsigned char* samples, size_t count) {
  uint16_t high = 0;
  size_t x = 0;
  if constexpr (kHasLanes<L>) {
    typename L::I any = L::Zero();
    for (; x + 8 <= count; x += 8) {
      any = L::OrBits(any, L::LoadBytes(samples + 2 * x));
    }
    high = L::OrOfWords(any);
  }
  for (; x < count; ++x) {
    high = static_cast<uint16_t>(high | WideSamples::Load(samples, x));
  }
  return high;
}

template <typename L>
int32_t MarkChangedFloatPixels(const unsigned char* before, const unsigned char* after,
                               int32_t width, uint8_t* changed) {
  constexpr size_t kBytes = PixelBytes(Storage::kFloat);
  int32_t count = 0;
  int32_t x = 0;
  if constexpr (kHasLanes<L>) {
    using I = typename L::I;
    // Four registers of flags (4 kLanes pixels) a step without a branch:
    // each pixel's four 32-bit comparisons transposed into lanes and ANDed,
    // a lane a pixel in LoadPixels' order, then put in pixel order; or the
    // lanes' own ChangedFloatFlags where they have a quicker way.
    constexpr int32_t kLanes = L::kLanes;
    constexpr int32_t kPerLoad = kLanes / 4;  // a register holds four floats a pixel
    const I one = L::SetWords32(1);
    auto flagsAt = [&](int32_t from) {
      if constexpr (requires { L::ChangedFloatFlags(before, after); }) {
        const size_t at = static_cast<size_t>(from) * kBytes;
        return L::ChangedFloatFlags(before + at, after + at);
      } else {
        typename L::F same[4];
        for (int k = 0; k < 4; ++k) {
          const size_t at = static_cast<size_t>(from + kPerLoad * k) * kBytes;
          same[k] = L::AsFloats(L::Eq32(L::LoadBytes(before + at), L::LoadBytes(after + at)));
        }
        typename L::F c[4];
        L::Transpose(same[0], same[1], same[2], same[3], c[0], c[1], c[2], c[3]);
        const I all = L::AndBits(L::AndBits(L::AsBits(c[0]), L::AsBits(c[1])),
                                 L::AndBits(L::AsBits(c[2]), L::AsBits(c[3])));
        return L::InPixelOrder(L::AndNotBits(all, one));
      }
    };
    I total = L::Zero();
    for (; x + 4 * kLanes <= width; x += 4 * kLanes) {
      I flags[4];
      for (int q = 0; q < 4; ++q) {
        flags[q] = flagsAt(x + kLanes * q);
        total = L::Add32(total, flags[q]);
      }
      L::StoreAsBytes(changed + x, flags[0], flags[1], flags[2], flags[3]);
    }
    count = static_cast<int32_t>(L::Total32(total));
  }
  for (; x < width; ++x) {
    const size_t at = static_cast<size_t>(x) * kBytes;
    changed[x] = std::memcmp(before + at, after + at, kBytes) != 0 ? 1 : 0;
    count += changed[x];
  }
  return count;
}

template <typename L, typename Samples, typename Keys>
constexpr ByteKernels ByteKernelsOn() {
  return {EncodeRow8<L, Samples>, TakeLuma8<L, Samples>, ChooseChroma8<L, Samples, Keys>,
          TakeChanged<L, Samples>, TakeChoices<L, Samples>};
}

// `Keys`: how the chroma choice takes a block of groups not all of one pair.
template <typename L, typename Keys = RankKeys>
constexpr BandKernels BandKernelsOn() {
  return {ByteKernelsOn<L, NarrowSamples, Keys>(),
          ByteKernelsOn<L, WideSamples, Keys>(),
          OrOfWideSamples<L>,
          CountMarks<L>,
          MarkChangedFloatPixels<L>,
          FrameKernelsOn<L>(),
          SharedChromaKernelsOn<L>()};
}

}  // namespace
}  // namespace vltool::detail
