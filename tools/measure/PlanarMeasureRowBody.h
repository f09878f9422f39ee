// The body of the row measure, for each build of it to include once with the
// lanes of its instruction set (`L`: the members of isa/Sse2Lanes.h, plus
// Load and Store of kLanes floats, LoadPairs of kLanes / 2 floats each into
// two lanes side by side, LoadCodes of kLanes 16-bit or 8-bit codes as
// floats, FirstLanes(n) the mask of the first n lanes and CountBits, the
// number of lanes a mask's Bits hold). It calls nothing inline of another
// header but its own lanes, whose type is its build's alone: a linker could
// take such a copy for code built for another instruction set.
#pragma once

#include <limits>

#include "tools/measure/PlanarMeasureRow.h"

namespace vltool {
namespace {

// `kPairs`: the chroma arrays hold a sample for every two pixels.
template <typename L, bool kPairs, typename Code>
bool MeasurePlanarRowOf(const PlanarLimits& limits, const PlanarRowOf<Code>& row, uint64_t* counts,
                        LaneExtremes& extremes, bool expectInside) {
  using F = typename L::F;
  using M = typename L::M;
  constexpr size_t kLanes = static_cast<size_t>(L::kLanes);
  static_assert(kMeasureLanes % kLanes == 0);
  const PlanarLimits& l = limits;
  const F lumaOffset = L::Set(l.lumaOffset);
  const F lumaRange = L::Set(l.lumaRange);
  const F hundred = L::Set(100.0f);
  const F kr = L::Set(l.kr);
  const F kb = L::Set(l.kb);
  const F greenScale = L::Set(l.greenScale);
  const F lumaLow = L::Set(l.lumaLow);
  const F lumaHigh = L::Set(l.lumaHigh);
  const F r103LumaLow = L::Set(l.r103LumaLow);
  const F r103LumaHigh = L::Set(l.r103LumaHigh);
  const F chromaLow = L::Set(l.chromaLow);
  const F chromaHigh = L::Set(l.chromaHigh);
  const F signalLow = L::Set(l.signalLow);
  const F signalHigh = L::Set(l.signalHigh);
  const F rgbLow = L::Set(l.rgbLow);
  const F rgbHigh = L::Set(l.rgbHigh);
  // A pixel is inside everything when its luma is inside both luma windows,
  // its low peak above both windows' floors and its high one below both
  // ceilings (low <= high, the amplitude being no less than 0), and its
  // smallest and largest of R', G', B' inside theirs: six comparisons decide
  // what the kinds' ten do, and those are made only for a vector with a
  // pixel outside.
  const F insideLumaLow = L::Set(l.lumaLow > l.r103LumaLow ? l.lumaLow : l.r103LumaLow);
  const F insideLumaHigh = L::Set(l.lumaHigh < l.r103LumaHigh ? l.lumaHigh : l.r103LumaHigh);
  const F insidePeakLow = L::Set(l.chromaLow > l.signalLow ? l.chromaLow : l.signalLow);
  const F insidePeakHigh = L::Set(l.chromaHigh < l.signalHigh ? l.chromaHigh : l.signalHigh);
  // The smallest and largest of each measure, lane by lane.
  struct Extremes {
    F lumaMin, lumaMax, peakLow, peakHigh, amplitudeMax, rgbMin, rgbMax;
  };
  Extremes e{L::Load(extremes.lumaMin),  L::Load(extremes.lumaMax),      L::Load(extremes.peakLow),
             L::Load(extremes.peakHigh), L::Load(extremes.amplitudeMax), L::Load(extremes.rgbMin),
             L::Load(extremes.rgbMax)};
  auto outside = [](F v, F low, F high) { return L::Or(L::Lt(v, low), L::Gt(v, high)); };
  // The lanes with something outside, from the least and greatest luma, peak
  // and R'G'B' value a lane holds (a pixel's own, or a row's extremes).
  auto outsideSome = [&](F leastLuma, F greatestLuma, F lowPeak, F highPeak, F leastRgb,
                         F greatestRgb) {
    return L::Or(L::Or(L::Or(L::Lt(leastLuma, insideLumaLow), L::Gt(greatestLuma, insideLumaHigh)),
                       L::Or(L::Lt(lowPeak, insidePeakLow), L::Gt(highPeak, insidePeakHigh))),
                 L::Or(L::Lt(leastRgb, rgbLow), L::Gt(greatestRgb, rgbHigh)));
  };
  // The row's counts, added to the picture's at its end.
  uint32_t lumaTally = 0, chromaTally = 0, signalTally = 0, r103LumaTally = 0, rgbTally = 0;
  uint32_t heldTally = 0, verdictTally = 0, anyTally = 0, r103Tally = 0;
  // Whether each kind is in the held and the verdict's sets: every lane's bit or none.
  auto every = [](uint32_t kinds, uint32_t kind) { return (kinds & kind) != 0 ? ~0u : 0u; };
  const uint32_t heldLuma = every(l.heldKinds, kRowLumaBit);
  const uint32_t heldChroma = every(l.heldKinds, kRowChromaBit);
  const uint32_t heldSignal = every(l.heldKinds, kRowSignalBit);
  const uint32_t verdictLuma = every(l.verdictKinds, kRowLumaBit);
  const uint32_t verdictChroma = every(l.verdictKinds, kRowChromaBit);
  const uint32_t verdictSignal = every(l.verdictKinds, kRowSignalBit);
  const uint32_t verdictR103Luma = every(l.verdictKinds, kRowR103LumaBit);
  const uint32_t verdictRgb = every(l.verdictKinds, kRowRgbBit);
  // Pixel by pixel the operations of PictureSamples::Row and MeasurePixel,
  // the extremes moved by each vector in turn.
  struct Measures {
    F luma, high, low, lowest, highest;
  };
  auto chroma = [](const float* samples, size_t x) __attribute__((always_inline)) {
    if constexpr (kPairs) {
      return L::LoadPairs(samples + x / 2);
    } else {
      return L::Load(samples + x);
    }
  };
  // clang-format off
  auto measure = [&](size_t x, Extremes& e) __attribute__((always_inline)) {
    // clang-format on
    Measures m;
    const F unit = L::Div(L::Sub(L::LoadCodes(row.codes + x), lumaOffset), lumaRange);
    m.luma = L::Mul(unit, hundred);
    const F a = chroma(row.amplitude, x);
    m.high = L::Add(m.luma, a);
    m.low = L::Sub(m.luma, a);
    const F r = L::Add(unit, chroma(row.redOffset, x));
    const F b = L::Add(unit, chroma(row.blueOffset, x));
    const F g = L::Mul(L::Sub(L::Sub(unit, L::Mul(kr, r)), L::Mul(kb, b)), greenScale);
    const F rp = L::Mul(r, hundred);
    const F gp = L::Mul(g, hundred);
    const F bp = L::Mul(b, hundred);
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
  };
  auto store = [&](const Extremes& e) {
    L::Store(extremes.lumaMin, e.lumaMin);
    L::Store(extremes.lumaMax, e.lumaMax);
    L::Store(extremes.peakLow, e.peakLow);
    L::Store(extremes.peakHigh, e.peakHigh);
    L::Store(extremes.amplitudeMax, e.amplitudeMax);
    L::Store(extremes.rgbMin, e.rgbMin);
    L::Store(extremes.rgbMax, e.rgbMax);
  };
  if (expectInside) {
    // Legal footage: the row is measured first for its own extremes alone,
    // which tell whether every pixel of it is inside everything (each lane's
    // smallest and largest are pixels' own measures); only a row that holds
    // a pixel outside is measured again, pixel by pixel, for the counts. The
    // measures, made of whole codes by positive factors, are never NaN nor
    // -0, so the row's extremes taken in with the picture's are the ones
    // pixel after pixel gives, bit for bit.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Extremes r{L::Set(kInf),  L::Set(-kInf), L::Set(kInf), L::Set(-kInf),
               L::Set(-kInf), L::Set(kInf),  L::Set(-kInf)};
    for (size_t x = 0; x < row.padded; x += kLanes) {
      measure(x, r);
    }
    const M outsideRow =
        outsideSome(r.lumaMin, r.lumaMax, r.peakLow, r.peakHigh, r.rgbMin, r.rgbMax);
    if (L::Bits(outsideRow) == 0) {
      store({L::Min(r.lumaMin, e.lumaMin), L::Max(r.lumaMax, e.lumaMax),
             L::Min(r.peakLow, e.peakLow), L::Max(r.peakHigh, e.peakHigh),
             L::Max(r.amplitudeMax, e.amplitudeMax), L::Min(r.rgbMin, e.rgbMin),
             L::Max(r.rgbMax, e.rgbMax)});
      return true;
    }
  }
  for (size_t x = 0; x < row.padded; x += kLanes) {
    const Measures m = measure(x, e);
    const F luma = m.luma, high = m.high, low = m.low, lowest = m.lowest, highest = m.highest;
    // Legal footage: most pixels are inside everything.
    if (L::Bits(outsideSome(luma, luma, low, high, lowest, highest)) != 0) {
      // The kinds' lanes as bits, combined and counted in general registers.
      uint32_t lumaBits = L::Bits(outside(luma, lumaLow, lumaHigh));
      uint32_t r103Bits = L::Bits(outside(luma, r103LumaLow, r103LumaHigh));
      // A peak is outside a window when the low one is below its floor or the
      // high one above its ceiling (low <= high), and one of R', G', B' when
      // the smallest or the largest is: the comparisons that decide.
      uint32_t chromaBits = L::Bits(L::Or(L::Lt(low, chromaLow), L::Gt(high, chromaHigh)));
      uint32_t signalBits = L::Bits(L::Or(L::Lt(low, signalLow), L::Gt(high, signalHigh)));
      uint32_t rgbBits = L::Bits(L::Or(L::Lt(lowest, rgbLow), L::Gt(highest, rgbHigh)));
      if (x + kLanes > row.width) {
        // The row's last pixels: a lane past its end (the last pixel
        // repeated) is not counted.
        const uint32_t valid = L::Bits(L::FirstLanes(x < row.width ? row.width - x : 0));
        lumaBits &= valid;
        chromaBits &= valid;
        signalBits &= valid;
        r103Bits &= valid;
        rgbBits &= valid;
      }
      const uint32_t r103 = r103Bits | rgbBits;
      const uint32_t held =
          (lumaBits & heldLuma) | (chromaBits & heldChroma) | (signalBits & heldSignal);
      const uint32_t verdict = (lumaBits & verdictLuma) | (chromaBits & verdictChroma) |
                               (signalBits & verdictSignal) | (r103Bits & verdictR103Luma) |
                               (rgbBits & verdictRgb);
      const uint32_t any = lumaBits | chromaBits | signalBits | r103;
      lumaTally += L::CountBits(lumaBits);
      chromaTally += L::CountBits(chromaBits);
      signalTally += L::CountBits(signalBits);
      r103LumaTally += L::CountBits(r103Bits);
      rgbTally += L::CountBits(rgbBits);
      heldTally += L::CountBits(held);
      verdictTally += L::CountBits(verdict);
      anyTally += L::CountBits(any);
      r103Tally += L::CountBits(r103);
    }
  }
  counts[kCountLuma] += lumaTally;
  counts[kCountChroma] += chromaTally;
  counts[kCountSignal] += signalTally;
  counts[kCountR103Luma] += r103LumaTally;
  counts[kCountRgb] += rgbTally;
  counts[kCountHeld] += heldTally;
  counts[kCountVerdict] += verdictTally;
  counts[kCountAny] += anyTally;
  counts[kCountR103] += r103Tally;
  store(e);
  return anyTally == 0;
}

template <typename L, typename Code>
bool MeasurePlanarRowBody(const PlanarLimits& limits, const PlanarRowOf<Code>& row,
                          uint64_t* counts, LaneExtremes& extremes, bool expectInside) {
  return row.chromaPairs
             ? MeasurePlanarRowOf<L, true>(limits, row, counts, extremes, expectInside)
             : MeasurePlanarRowOf<L, false>(limits, row, counts, extremes, expectInside);
}

// Per chroma sample of a row: its amplitude (MeasureSignal's, without luma)
// and what its Cr and Cb add to R' and B', in the operations of
// PictureSamples::Row; `count` rounded up to whole vectors, which the arrays
// have room for (the codes repeated past the end).
template <typename L, typename Code>
void MeasureChromaRowBody(const ChromaConstants& c, const Code* cbCodes, const Code* crCodes,
                          size_t count, float* amplitude, float* red, float* blue) {
  using F = typename L::F;
  constexpr size_t kLanes = static_cast<size_t>(L::kLanes);
  const F offset = L::Set(c.offset);
  const F range = L::Set(c.range);
  const F compositeU = L::Set(c.compositeU);
  const F compositeV = L::Set(c.compositeV);
  const F hundred = L::Set(100.0f);
  const F crFactor = L::Set(c.crFactor);
  const F cbFactor = L::Set(c.cbFactor);
  for (size_t x = 0; x < count; x += kLanes) {
    const F cb = L::Div(L::Sub(L::LoadCodes(cbCodes + x), offset), range);
    const F cr = L::Div(L::Sub(L::LoadCodes(crCodes + x), offset), range);
    const F cv = L::Mul(cr, compositeV);
    const F cu = L::Mul(cb, compositeU);
    L::Store(amplitude + x, L::Mul(L::Sqrt(L::Add(L::Mul(cv, cv), L::Mul(cu, cu))), hundred));
    L::Store(red + x, L::Mul(crFactor, cr));
    L::Store(blue + x, L::Mul(cbFactor, cb));
  }
}

}  // namespace
}  // namespace vltool
