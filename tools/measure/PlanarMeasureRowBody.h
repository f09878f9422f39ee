// The body of the row measure, for each build of it to include once with the
// lanes of its instruction set (`L`: the members of isa/Sse2Lanes.h, plus
// Load and Store of kLanes floats, LoadPairs of kLanes / 2 floats each into
// two lanes side by side, LoadCodes of kLanes 16-bit or 8-bit codes as
// floats, LoadCodePairs of 2 x kLanes codes as floats, the even ones and
// the odd ones, FirstLanes(n) the mask of the first n lanes and CountBits,
// the number of lanes a mask's Bits hold). It calls nothing inline of another
// header but its own lanes, whose type is its build's alone: a linker could
// take such a copy for code built for another instruction set.
#pragma once

#include <limits>

#include "tools/measure/PlanarMeasureRow.h"

namespace vltool {
namespace {

// The smallest and largest of each measure, lane by lane.
template <typename L>
struct MeasureExtremes {
  using F = typename L::F;
  F lumaMin, lumaMax, peakLow, peakHigh, amplitudeMax, rgbMin, rgbMax;
};

// One vector of pixels' measures: luma, the two composite peaks, the
// smallest and largest of R', G', B'.
template <typename L>
struct PixelMeasures {
  using F = typename L::F;
  F luma, high, low, lowest, highest;
};

// The lanes of each kind a vector of pixels is outside of, as bits; or of
// vectors side by side, each one's bits above the one's before.
struct OutsideBits {
  uint64_t luma, chroma, signal, r103Luma, rgb;

  void Take(const OutsideBits& b, uint32_t shift) {
    luma |= b.luma << shift;
    chroma |= b.chroma << shift;
    signal |= b.signal << shift;
    r103Luma |= b.r103Luma << shift;
    rgb |= b.rgb << shift;
  }
};
// The bits of a vector of pixels take one lane each: this many at a time are
// counted at once.
inline constexpr uint32_t kCountedLanes = 64;

// A row's counts of pixels outside, kind by kind, added to the picture's at
// its end; which kinds the held windows and the verdict take in.
class OutsideTallies {
 public:
  explicit OutsideTallies(const PlanarLimits& l)
      : heldLuma_(Every(l.heldKinds, kRowLumaBit)),
        heldChroma_(Every(l.heldKinds, kRowChromaBit)),
        heldSignal_(Every(l.heldKinds, kRowSignalBit)),
        verdictLuma_(Every(l.verdictKinds, kRowLumaBit)),
        verdictChroma_(Every(l.verdictKinds, kRowChromaBit)),
        verdictSignal_(Every(l.verdictKinds, kRowSignalBit)),
        verdictR103Luma_(Every(l.verdictKinds, kRowR103LumaBit)),
        verdictRgb_(Every(l.verdictKinds, kRowRgbBit)) {}

  // The kinds' lanes combined and counted in general registers.
  template <typename L>
  void Add(const OutsideBits& b) {
    const uint64_t r103 = b.r103Luma | b.rgb;
    const uint64_t held =
        (b.luma & heldLuma_) | (b.chroma & heldChroma_) | (b.signal & heldSignal_);
    const uint64_t verdict = (b.luma & verdictLuma_) | (b.chroma & verdictChroma_) |
                             (b.signal & verdictSignal_) | (b.r103Luma & verdictR103Luma_) |
                             (b.rgb & verdictRgb_);
    const uint64_t any = b.luma | b.chroma | b.signal | r103;
    luma_ += L::CountBits(b.luma);
    chroma_ += L::CountBits(b.chroma);
    signal_ += L::CountBits(b.signal);
    r103Luma_ += L::CountBits(b.r103Luma);
    rgb_ += L::CountBits(b.rgb);
    held_ += L::CountBits(held);
    verdict_ += L::CountBits(verdict);
    any_ += L::CountBits(any);
    r103_ += L::CountBits(r103);
  }

  void AddTo(uint64_t* counts) const {
    counts[kCountLuma] += luma_;
    counts[kCountChroma] += chroma_;
    counts[kCountSignal] += signal_;
    counts[kCountR103Luma] += r103Luma_;
    counts[kCountRgb] += rgb_;
    counts[kCountHeld] += held_;
    counts[kCountVerdict] += verdict_;
    counts[kCountAny] += any_;
    counts[kCountR103] += r103_;
  }

  bool None() const { return any_ == 0; }
  uint32_t Outside() const { return any_; }

 private:
  // Whether a kind is in a set: every lane's bit or none.
  static uint64_t Every(uint32_t kinds, uint32_t kind) {
    return (kinds & kind) != 0 ? ~uint64_t{0} : 0;
  }

  uint64_t heldLuma_, heldChroma_, heldSignal_;
  uint64_t verdictLuma_, verdictChroma_, verdictSignal_, verdictR103Luma_, verdictRgb_;
  uint32_t luma_ = 0, chroma_ = 0, signal_ = 0, r103Luma_ = 0, rgb_ = 0;
  uint32_t held_ = 0, verdict_ = 0, any_ = 0, r103_ = 0;
};

// The measure of one row on `L`'s lanes: its limits broadcast once, then
// pixel by pixel the operations of PictureSamples::Row and MeasurePixel.
// `kPairs`: the chroma arrays hold a sample for every two pixels.
template <typename L, bool kPairs, typename Code>
class PlanarRowMeasure {
 public:
  using F = typename L::F;
  using M = typename L::M;
  using Extremes = MeasureExtremes<L>;
  using Measures = PixelMeasures<L>;
  static constexpr size_t kLanes = static_cast<size_t>(L::kLanes);
  static_assert(kMeasureLanes % kLanes == 0);

  PlanarRowMeasure(const PlanarLimits& l, const PlanarRowOf<Code>& row)
      : row_(row),
        lumaOffset_(L::Set(l.lumaOffset)),
        lumaRange_(L::Set(l.lumaRange)),
        hundred_(L::Set(100.0f)),
        kr_(L::Set(l.kr)),
        kb_(L::Set(l.kb)),
        greenScale_(L::Set(l.greenScale)),
        lumaLow_(L::Set(l.lumaLow)),
        lumaHigh_(L::Set(l.lumaHigh)),
        r103LumaLow_(L::Set(l.r103LumaLow)),
        r103LumaHigh_(L::Set(l.r103LumaHigh)),
        chromaLow_(L::Set(l.chromaLow)),
        chromaHigh_(L::Set(l.chromaHigh)),
        signalLow_(L::Set(l.signalLow)),
        signalHigh_(L::Set(l.signalHigh)),
        rgbLow_(L::Set(l.rgbLow)),
        rgbHigh_(L::Set(l.rgbHigh)),
        // A pixel is inside everything when its luma is inside both luma
        // windows, its low peak above both windows' floors and its high one
        // below both ceilings (low <= high, the amplitude being no less than
        // 0), and its smallest and largest of R', G', B' inside theirs: six
        // comparisons of a block's extremes decide what the kinds' ten would
        // of each of its pixels.
        insideLumaLow_(L::Set(l.lumaLow > l.r103LumaLow ? l.lumaLow : l.r103LumaLow)),
        insideLumaHigh_(L::Set(l.lumaHigh < l.r103LumaHigh ? l.lumaHigh : l.r103LumaHigh)),
        insidePeakLow_(L::Set(l.chromaLow > l.signalLow ? l.chromaLow : l.signalLow)),
        insidePeakHigh_(L::Set(l.chromaHigh < l.signalHigh ? l.chromaHigh : l.signalHigh)) {}

  static Extremes Load(const LaneExtremes& x) {
    return {L::Load(x.lumaMin),      L::Load(x.lumaMax), L::Load(x.peakLow), L::Load(x.peakHigh),
            L::Load(x.amplitudeMax), L::Load(x.rgbMin),  L::Load(x.rgbMax)};
  }
  static void Store(const Extremes& e, LaneExtremes& x) {
    L::Store(x.lumaMin, e.lumaMin);
    L::Store(x.lumaMax, e.lumaMax);
    L::Store(x.peakLow, e.peakLow);
    L::Store(x.peakHigh, e.peakHigh);
    L::Store(x.amplitudeMax, e.amplitudeMax);
    L::Store(x.rgbMin, e.rgbMin);
    L::Store(x.rgbMax, e.rgbMax);
  }

  // The pixels from `x` on, one vector, the extremes moved by them.
  __attribute__((always_inline)) Measures Pixels(size_t x, Extremes& e) const {
    return PixelsOf(Unit(L::LoadCodes(row_.codes + x)), Chroma(row_.amplitude, x),
                    Chroma(row_.redOffset, x), Chroma(row_.blueOffset, x), e);
  }

  // The pixels from `x` on, two vectors of pixels side by side that share a
  // chroma sample: the even ones into `even`, the odd ones into `odd`.
  __attribute__((always_inline)) void PixelPairs(size_t x, Extremes& e, Measures& even,
                                                 Measures& odd) const {
    F evenCodes, oddCodes;
    L::LoadCodePairs(row_.codes + x, evenCodes, oddCodes);
    const F a = L::Load(row_.amplitude + x / 2);
    const F red = L::Load(row_.redOffset + x / 2);
    const F blue = L::Load(row_.blueOffset + x / 2);
    even = PixelsOf(Unit(evenCodes), a, red, blue, e);
    odd = PixelsOf(Unit(oddCodes), a, red, blue, e);
  }

  // A vector of pixels' measures from their unit Y' and their chroma
  // samples' measures, the extremes moved by them.
  __attribute__((always_inline)) Measures PixelsOf(F unit, F a, F red, F blue, Extremes& e) const {
    Measures m;
    m.luma = L::Mul(unit, hundred_);
    m.high = L::Add(m.luma, a);
    m.low = L::Sub(m.luma, a);
    const F r = L::Add(unit, red);
    const F b = L::Add(unit, blue);
    const F g = Green(unit, r, b);
    const F rp = L::Mul(r, hundred_);
    const F gp = L::Mul(g, hundred_);
    const F bp = L::Mul(b, hundred_);
    m.lowest = L::Min(rp, L::Min(gp, bp));
    m.highest = L::Max(rp, L::Max(gp, bp));
    e.lumaMin = L::Min(m.luma, e.lumaMin);
    e.lumaMax = L::Max(m.luma, e.lumaMax);
    e.peakLow = L::Min(m.low, e.peakLow);
    e.peakHigh = L::Max(m.high, e.peakHigh);
    e.amplitudeMax = L::Max(a, e.amplitudeMax);
    e.rgbMin = L::Min(m.lowest, e.rgbMin);
    e.rgbMax = L::Max(m.highest, e.rgbMax);
    return m;
  }

  // Legal footage: pixels [from, to) measured for their extremes alone,
  // which tell whether every one of them is inside everything (each lane's
  // smallest and largest are pixels' own measures). When they are, the
  // extremes join `e` and the pixels are done; otherwise `e` is left as it
  // was, for them to be measured again pixel by pixel.
  //
  // The measures, made of whole codes by positive factors, are never NaN nor
  // -0, so extremes may be taken in any order, bit for bit. And a rounded
  // product or sum never falls as one of its terms rises: the least and
  // greatest luma and R'G'B' are 100 times the least and greatest on the
  // unit scale (one product at the end), and the peaks of a chroma sample
  // those of the least and greatest luma it covers. So pixels side by side
  // that share a chroma sample are taken as two vectors, even and odd,
  // against one vector of chroma, the peaks once for both.
  bool Inside(size_t from, size_t to, Extremes& e) const {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    UnitExtremes u{L::Set(kInf),  L::Set(-kInf), L::Set(kInf), L::Set(-kInf),
                   L::Set(-kInf), L::Set(kInf),  L::Set(-kInf)};
    size_t x = from;
    if constexpr (kPairs) {
      for (; x + 2 * kLanes <= to; x += 2 * kLanes) {
        F evenCodes, oddCodes;
        L::LoadCodePairs(row_.codes + x, evenCodes, oddCodes);
        const F even = Unit(evenCodes);
        const F odd = Unit(oddCodes);
        const F least = L::Min(even, odd);
        const F greatest = L::Max(even, odd);
        const F a = L::Load(row_.amplitude + x / 2);
        const F red = L::Load(row_.redOffset + x / 2);
        const F blue = L::Load(row_.blueOffset + x / 2);
        u.peakLow = L::Min(L::Sub(L::Mul(least, hundred_), a), u.peakLow);
        u.peakHigh = L::Max(L::Add(L::Mul(greatest, hundred_), a), u.peakHigh);
        u.amplitudeMax = L::Max(a, u.amplitudeMax);
        u.unitMin = L::Min(least, u.unitMin);
        u.unitMax = L::Max(greatest, u.unitMax);
        AddRgb(even, red, blue, u);
        AddRgb(odd, red, blue, u);
      }
    }
    // The pixels one vector at a time: every pixel of a row without pairs,
    // the half vector of pairs a row may end with.
    for (; x < to; x += kLanes) {
      const F unit = Unit(L::LoadCodes(row_.codes + x));
      const F luma = L::Mul(unit, hundred_);
      const F a = Chroma(row_.amplitude, x);
      u.peakLow = L::Min(L::Sub(luma, a), u.peakLow);
      u.peakHigh = L::Max(L::Add(luma, a), u.peakHigh);
      u.amplitudeMax = L::Max(a, u.amplitudeMax);
      u.unitMin = L::Min(unit, u.unitMin);
      u.unitMax = L::Max(unit, u.unitMax);
      AddRgb(unit, Chroma(row_.redOffset, x), Chroma(row_.blueOffset, x), u);
    }
    const Extremes r{L::Mul(u.unitMin, hundred_),
                     L::Mul(u.unitMax, hundred_),
                     u.peakLow,
                     u.peakHigh,
                     u.amplitudeMax,
                     L::Mul(u.rgbMin, hundred_),
                     L::Mul(u.rgbMax, hundred_)};
    if (L::Bits(OutsideSome(r.lumaMin, r.lumaMax, r.peakLow, r.peakHigh, r.rgbMin, r.rgbMax)) !=
        0) {
      return false;
    }
    e = {L::Min(r.lumaMin, e.lumaMin),   L::Max(r.lumaMax, e.lumaMax),
         L::Min(r.peakLow, e.peakLow),   L::Max(r.peakHigh, e.peakHigh),
         L::Max(r.amplitudeMax, e.amplitudeMax), L::Min(r.rgbMin, e.rgbMin),
         L::Max(r.rgbMax, e.rgbMax)};
    return true;
  }

  // The vector's lanes outside each kind, but for lanes from `valid` on:
  // pixels past the row's end (the last pixel repeated), not counted.
  __attribute__((always_inline)) OutsideBits Kinds(const Measures& m, size_t valid) const {
    // A peak is outside a window when the low one is below its floor or the
    // high one above its ceiling (low <= high), and one of R', G', B' when
    // the smallest or the largest is: the comparisons that decide.
    OutsideBits b{L::Bits(Outside(m.luma, lumaLow_, lumaHigh_)),
                  L::Bits(L::Or(L::Lt(m.low, chromaLow_), L::Gt(m.high, chromaHigh_))),
                  L::Bits(L::Or(L::Lt(m.low, signalLow_), L::Gt(m.high, signalHigh_))),
                  L::Bits(Outside(m.luma, r103LumaLow_, r103LumaHigh_)),
                  L::Bits(L::Or(L::Lt(m.lowest, rgbLow_), L::Gt(m.highest, rgbHigh_)))};
    if (valid < kLanes) {
      const uint64_t lanes = L::Bits(L::FirstLanes(valid));
      b.luma &= lanes;
      b.chroma &= lanes;
      b.signal &= lanes;
      b.r103Luma &= lanes;
      b.rgb &= lanes;
    }
    return b;
  }

  // How many of the row's pixels there are from `x` on.
  size_t PixelsFrom(size_t x) const { return x < row_.width ? row_.width - x : 0; }
  size_t padded() const { return row_.padded; }

 private:
  // The legal pass's extremes, lane by lane: Y' and R'G'B' on the unit scale.
  struct UnitExtremes {
    F unitMin, unitMax, peakLow, peakHigh, amplitudeMax, rgbMin, rgbMax;
  };

  __attribute__((always_inline)) F Unit(F codes) const {
    return L::Div(L::Sub(codes, lumaOffset_), lumaRange_);
  }
  __attribute__((always_inline)) F Green(F unit, F r, F b) const {
    return L::Mul(L::Sub(L::Sub(unit, L::Mul(kr_, r)), L::Mul(kb_, b)), greenScale_);
  }
  // R', G', B' on the unit scale of a vector of pixels into the extremes.
  __attribute__((always_inline)) void AddRgb(F unit, F red, F blue, UnitExtremes& u) const {
    const F r = L::Add(unit, red);
    const F b = L::Add(unit, blue);
    const F g = Green(unit, r, b);
    u.rgbMin = L::Min(r, L::Min(g, L::Min(b, u.rgbMin)));
    u.rgbMax = L::Max(r, L::Max(g, L::Max(b, u.rgbMax)));
  }
  __attribute__((always_inline)) static F Chroma(const float* samples, size_t x) {
    if constexpr (kPairs) {
      return L::LoadPairs(samples + x / 2);
    } else {
      return L::Load(samples + x);
    }
  }
  static M Outside(F v, F low, F high) { return L::Or(L::Lt(v, low), L::Gt(v, high)); }
  // The lanes with something outside, from the least and greatest luma, peak
  // and R'G'B' value a lane holds (a block's extremes).
  M OutsideSome(F leastLuma, F greatestLuma, F lowPeak, F highPeak, F leastRgb,
                F greatestRgb) const {
    return L::Or(
        L::Or(L::Or(L::Lt(leastLuma, insideLumaLow_), L::Gt(greatestLuma, insideLumaHigh_)),
              L::Or(L::Lt(lowPeak, insidePeakLow_), L::Gt(highPeak, insidePeakHigh_))),
        L::Or(L::Lt(leastRgb, rgbLow_), L::Gt(greatestRgb, rgbHigh_)));
  }

  const PlanarRowOf<Code>& row_;
  F lumaOffset_, lumaRange_, hundred_, kr_, kb_, greenScale_;
  F lumaLow_, lumaHigh_, r103LumaLow_, r103LumaHigh_, chromaLow_, chromaHigh_;
  F signalLow_, signalHigh_, rgbLow_, rgbHigh_;
  F insideLumaLow_, insideLumaHigh_, insidePeakLow_, insidePeakHigh_;
};

// Pixels a legal pass takes at a time: a row inside but for a few pixels is
// measured twice around them alone.
inline constexpr size_t kInsideBlock = 512;
static_assert(kInsideBlock % (2 * kMeasureLanes) == 0);

// One row: its extremes into `extremes`, its counts into `counts`. Block by
// block, a block after one inside everything is first measured for its
// extremes alone (`expectInside`: the first block is). Returns whether the
// row's first block was inside everything, for the row below to expect.
template <typename L, bool kPairs, typename Code>
bool MeasurePlanarRowOf(const PlanarLimits& limits, const PlanarRowOf<Code>& row, uint64_t* counts,
                        LaneExtremes& extremes, bool expectInside) {
  using Measure = PlanarRowMeasure<L, kPairs, Code>;
  const Measure measure(limits, row);
  typename Measure::Extremes e = Measure::Load(extremes);
  OutsideTallies tallies(limits);
  bool inside = expectInside;
  bool firstInside = true;
  for (size_t from = 0; from < measure.padded(); from += kInsideBlock) {
    const size_t to =
        measure.padded() - from > kInsideBlock ? from + kInsideBlock : measure.padded();
    if (!(inside && measure.Inside(from, to, e))) {
      const uint32_t before = tallies.Outside();
      // The vectors' bits gathered kCountedLanes lanes at a time and counted
      // once for all of them, with no branch on whether a vector has a pixel
      // outside: one that does is too often next to one that does not.
      // Pixels side by side that share a chroma sample are taken as two
      // vectors, even and odd, against one vector of chroma.
      constexpr uint32_t kLanes = static_cast<uint32_t>(Measure::kLanes);
      OutsideBits lanes{};
      uint32_t shift = 0;
      auto take = [&](const OutsideBits& bits) {
        lanes.Take(bits, shift);
        shift += kLanes;
        if (shift == kCountedLanes) {
          tallies.template Add<L>(lanes);
          lanes = {};
          shift = 0;
        }
      };
      size_t x = from;
      if constexpr (kPairs) {
        for (; x + 2 * kLanes <= to; x += 2 * kLanes) {
          typename Measure::Measures even, odd;
          measure.PixelPairs(x, e, even, odd);
          const size_t count = measure.PixelsFrom(x);
          take(measure.Kinds(even, (count + 1) / 2));
          take(measure.Kinds(odd, count / 2));
        }
      }
      for (; x < to; x += kLanes) {
        take(measure.Kinds(measure.Pixels(x, e), measure.PixelsFrom(x)));
      }
      if (shift != 0) {
        tallies.template Add<L>(lanes);
      }
      inside = tallies.Outside() == before;
    }
    firstInside = from == 0 ? inside : firstInside;
  }
  tallies.AddTo(counts);
  Measure::Store(e, extremes);
  return firstInside;
}

template <typename L, typename Code>
bool MeasurePlanarRowBody(const PlanarLimits& limits, const PlanarRowOf<Code>& row,
                          uint64_t* counts, LaneExtremes& extremes, bool expectInside) {
  return row.chromaPairs
             ? MeasurePlanarRowOf<L, true>(limits, row, counts, extremes, expectInside)
             : MeasurePlanarRowOf<L, false>(limits, row, counts, extremes, expectInside);
}

}  // namespace
}  // namespace vltool
