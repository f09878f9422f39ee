// The shared-chroma kernels of BandKernels.h (SharedChromaKernels,
// takeChoices), written once for lanes `L` with the members of
// Sse2SampleLanes.h, or for none (`L` void): the reference, whose scalar
// steps also finish every row the lanes leave. offerRow and takeChoices
// step by the lanes' width, a 32-bit lane a chroma sample. A key is
// compared as its two 32-bit halves, the amplitude's bits first
// (ChromaChoice.h), each lane's amplitude computed with the reference's
// operations in its order. Included once per set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "limiter/SignalMeasures.h"
#include "tools/planar/BandKernels.h"
#include "tools/planar/BandLayout.h"
#include "tools/planar/ChromaChoice.h"

namespace vltool::detail {
namespace {

template <typename L>
constexpr bool kHasChoiceLanes = !std::is_void_v<L>;

// True when none of the `kCount` (4, 8, 16 or 32) marks from `marks` is set.
template <size_t kCount>
inline bool NoneMarkedIn(const uint8_t* marks) {
  if constexpr (kCount == 4) {
    uint32_t run;
    std::memcpy(&run, marks, sizeof run);
    return run == 0;
  } else {
    uint64_t any = 0;
    for (size_t i = 0; i < kCount; i += 8) {
      uint64_t run;
      std::memcpy(&run, marks + i, sizeof run);
      any |= run;
    }
    return any == 0;
  }
}

// Keys in lanes: the amplitude's bits and the pair, each compared unsigned.
template <typename L>
struct LaneKeys {
  typename L::I magnitude;
  typename L::I pair;
};

// Where a comes before b.
template <typename L>
[[gnu::always_inline]] inline typename L::I Before(const LaneKeys<L>& a, const LaneKeys<L>& b) {
  const typename L::I sign = L::SetWords32(0x80000000u);
  const typename L::I am = L::XorBits(a.magnitude, sign);
  const typename L::I bm = L::XorBits(b.magnitude, sign);
  const typename L::I pairBefore = L::Gt32(L::XorBits(b.pair, sign), L::XorBits(a.pair, sign));
  return L::OrBits(L::Gt32(bm, am), L::AndBits(L::Eq32(am, bm), pairBefore));
}

// Of a and b, lane by lane, the key that comes first (b's where they tie);
// lanes with a quicker way of their own (FirstKey) take it.
template <typename L>
[[gnu::always_inline]] inline LaneKeys<L> First(const LaneKeys<L>& a, const LaneKeys<L>& b) {
  if constexpr (requires(typename L::I k) { L::FirstKey(k, k, k, k, k, k); }) {
    LaneKeys<L> first;
    L::FirstKey(a.magnitude, a.pair, b.magnitude, b.pair, first.magnitude, first.pair);
    return first;
  } else {
    const typename L::I before = Before(a, b);
    return {L::SelectBits(before, a.magnitude, b.magnitude), L::SelectBits(before, a.pair, b.pair)};
  }
}

// The keys of four Cr, Cb pairs (32-bit lanes, floats `crF`, `cbF` of them);
// lanes `none` marks take no key (all ones, after every pair's).
template <typename L>
[[gnu::always_inline]] inline LaneKeys<L> KeysOf(typename L::I cr, typename L::I cb,
                                                 typename L::F crF, typename L::F cbF,
                                                 float neutral, typename L::I none) {
  const typename L::F v = L::Mul(L::Sub(crF, L::Set(neutral)), L::Set(kCompositeV));
  const typename L::F u = L::Mul(L::Sub(cbF, L::Set(neutral)), L::Set(kCompositeU));
  const typename L::F magnitude = L::Add(L::Mul(v, v), L::Mul(u, u));
  return {L::OrBits(L::AsBits(magnitude), none),
          L::OrBits(L::OrBits(L::template ShiftLeft32<16>(cr), cb), none)};
}

template <typename L>
void OfferRow(const uint8_t* changed, const uint16_t* cr, const uint16_t* cb, int32_t width,
              int shiftX, float neutral, const ChoiceRowView& choices) {
  int32_t x = 0;
  if constexpr (kHasChoiceLanes<L>) {
    using I = typename L::I;
    if (shiftX == 1) {
      // kLanes chroma samples (twice as many pixels) a step, a 32-bit lane
      // a sample: its pixels' samples are the low and high words of a lane
      // and their marks the low and high bytes of one, so each pair of
      // pixels' first key is a lane's own, then the held one's.
      constexpr int32_t kLanes = L::kLanes;
      const I zero = L::Zero();
      const I one = L::SetWords32(1);
      const I lowWord = L::SetWords32(0xFFFF);
      for (; x + 2 * kLanes <= width; x += 2 * kLanes) {
        const size_t g = static_cast<size_t>(x) / 2;
        if (NoneMarkedIn<2 * kLanes>(changed + x)) {
          std::fill(choices.keptPixel + g, choices.keptPixel + g + kLanes, uint8_t{1});
          continue;  // legal footage: mostly runs of pixels the module left alone
        }
        const I flags = L::LoadWordsAs32(changed + x);
        const I crPairs = L::LoadBytes(cr + x);
        const I cbPairs = L::LoadBytes(cb + x);
        auto keysOf = [&](I crLanes, I cbLanes, I mark) {
          return KeysOf<L>(crLanes, cbLanes, L::Int32ToFloats(crLanes), L::Int32ToFloats(cbLanes),
                           neutral, L::Eq32(mark, zero));
        };
        const LaneKeys<L> even = keysOf(L::AndBits(crPairs, lowWord), L::AndBits(cbPairs, lowWord),
                                        L::AndBits(flags, L::SetWords32(0xFF)));
        const LaneKeys<L> odd =
            keysOf(L::template ShiftRight32<16>(crPairs), L::template ShiftRight32<16>(cbPairs),
                   L::template ShiftRight32<8>(flags));
        const LaneKeys<L> offered = First<L>(even, odd);
        const LaneKeys<L> held{L::LoadBytes(choices.magnitude + g), L::LoadBytes(choices.pair + g)};
        const LaneKeys<L> chosen = First<L>(offered, held);
        L::StoreBytes(choices.magnitude + g, chosen.magnitude);
        L::StoreBytes(choices.pair + g, chosen.pair);
        // 1 where either pixel's mark is set (is clear).
        const I changedAny = L::AndNotBits(L::Eq32(flags, zero), one);
        const I keptAny = L::AndNotBits(L::Eq32(flags, L::SetWords32(0x0101)), one);
        auto orInto = [&](uint8_t* marks, I lanes) {
          L::StoreAsBytes(marks + g, L::OrBits(L::LoadBytesAs32(marks + g), lanes));
        };
        orInto(choices.changedPixel, changedAny);
        orInto(choices.keptPixel, keptAny);
      }
    }
  }
  for (; x < width; ++x) {
    const auto g = static_cast<size_t>(x >> shiftX);
    if (changed[x] == 0) {
      choices.keptPixel[g] = 1;
      continue;
    }
    choices.changedPixel[g] = 1;
    Consider(choices, g, cr[x], cb[x], neutral);
  }
}

template <typename L, typename Samples>
void TakeChoices(const ChoiceRowView& choices, int32_t count, float neutral, unsigned char* cr,
                 unsigned char* cb, uint8_t* moved) {
  int32_t cx = 0;
  if constexpr (kHasChoiceLanes<L>) {
    using I = typename L::I;
    const I zero = L::Zero();
    const I one = L::SetWords32(1);
    // kLanes samples of either plane as 32-bit lanes, and back.
    auto load = [&](const unsigned char* plane) {
      if constexpr (Samples::kBytes == 1) {
        return L::LoadBytesAs32(plane + cx);
      } else {
        return L::LoadWordsAs32(plane + 2 * static_cast<size_t>(cx));
      }
    };
    auto store = [&](unsigned char* plane, I lanes) {
      if constexpr (Samples::kBytes == 1) {
        L::StoreAsBytes(plane + cx, lanes);
      } else {
        L::StoreAsWords(plane + 2 * static_cast<size_t>(cx), lanes);
      }
    };
    constexpr int32_t kLanes = L::kLanes;
    for (; cx + kLanes <= count; cx += kLanes) {
      const auto g = static_cast<size_t>(cx);
      if (NoneMarkedIn<kLanes>(choices.changedPixel + g)) {
        std::fill(moved + g, moved + g + kLanes, uint8_t{0});
        continue;  // none of the groups changed: their samples stay
      }
      const I oldCr = load(cr);
      const I oldCb = load(cb);
      const I noneKept = L::Eq32(L::LoadBytesAs32(choices.keptPixel + g), zero);
      const I noneChanged = L::Eq32(L::LoadBytesAs32(choices.changedPixel + g), zero);
      const LaneKeys<L> own = KeysOf<L>(oldCr, oldCb, L::Int32ToFloats(oldCr),
                                        L::Int32ToFloats(oldCb), neutral, noneKept);
      const LaneKeys<L> held{L::LoadBytes(choices.magnitude + g), L::LoadBytes(choices.pair + g)};
      const LaneKeys<L> chosen = First<L>(own, held);
      // The reference considers a sample's own only where a pixel changed.
      L::StoreBytes(choices.magnitude + g,
                    L::SelectBits(noneChanged, held.magnitude, chosen.magnitude));
      L::StoreBytes(choices.pair + g, L::SelectBits(noneChanged, held.pair, chosen.pair));
      const I newCr = L::SelectBits(noneChanged, oldCr, L::template ShiftRight32<16>(chosen.pair));
      const I newCb =
          L::SelectBits(noneChanged, oldCb, L::AndBits(chosen.pair, L::SetWords32(0xFFFF)));
      store(cr, newCr);
      store(cb, newCb);
      const I same = L::AndBits(L::Eq32(newCr, oldCr), L::Eq32(newCb, oldCb));
      L::StoreAsBytes(moved + cx, L::AndNotBits(same, one));
    }
  }
  for (; cx < count; ++cx) {
    const auto at = static_cast<size_t>(cx);
    moved[at] = 0;
    if (choices.changedPixel[at] == 0) {
      continue;
    }
    const uint16_t oldCr = Samples::Load(cr, at);
    const uint16_t oldCb = Samples::Load(cb, at);
    if (choices.keptPixel[at] != 0) {
      Consider(choices, at, oldCr, oldCb, neutral);  // what the unchanged pixels hold
    }
    const auto newCr = static_cast<uint16_t>(choices.pair[at] >> 16);
    const auto newCb = static_cast<uint16_t>(choices.pair[at]);
    Samples::Store(cr, at, newCr);
    Samples::Store(cb, at, newCb);
    moved[at] = newCr != oldCr || newCb != oldCb ? 1 : 0;
  }
}

template <typename L>
uint64_t CountGroupPixels(const uint8_t* lumaMoved, int32_t rows, const uint8_t* chromaMoved,
                          int32_t width, int shiftX) {
  const auto stride = static_cast<size_t>(width);
  uint64_t count = 0;
  int32_t x = 0;
  if constexpr (kHasChoiceLanes<L>) {
    using I = typename L::I;
    I total = L::Zero();
    for (; x + 16 <= width; x += 16) {
      // Sixteen pixels' chroma verdicts, each sample's repeated for its pixels.
      I chroma;
      if (shiftX == 0) {
        chroma = L::LoadBytes(chromaMoved + x);
      } else if (shiftX == 1) {
        const I half = L::LoadHalfBytes(chromaMoved + x / 2);
        chroma = L::LowBytes(half, half);
      } else {
        const I quarter = L::LoadQuarterBytes(chromaMoved + x / 4);
        const I pairs = L::LowBytes(quarter, quarter);
        chroma = L::LowWords(pairs, pairs);
      }
      for (int32_t r = 0; r < rows; ++r) {
        const I luma = L::LoadBytes(lumaMoved + static_cast<size_t>(r) * stride + x);
        total = L::AddByteSums(total, L::OrBits(luma, chroma));
      }
    }
    count = L::Total64(total);
  }
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = lumaMoved + static_cast<size_t>(r) * stride;
    for (int32_t i = x; i < width; ++i) {
      count += static_cast<uint32_t>(row[i] | chromaMoved[i >> shiftX]);
    }
  }
  return count;
}

template <typename L>
constexpr SharedChromaKernels SharedChromaKernelsOn() {
  return {OfferRow<L>, CountGroupPixels<L>};
}

}  // namespace
}  // namespace vltool::detail
