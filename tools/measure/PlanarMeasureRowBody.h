// The body of the row measure, for each build of it to include once with the
// lanes of its instruction set (`L`: the members of isa/Sse2Lanes.h, plus
// Load and Store of kLanes floats, LoadCodes of kLanes 16-bit codes as
// floats, and StoreKinds of each lane's five bits of OutsideKind). It
// calls nothing inline of another header but its own lanes, whose type is
// its build's alone: a linker could take such a copy for code built for
// another instruction set.
#pragma once

#include "tools/measure/PlanarMeasureRow.h"

namespace vltool {
namespace {

template <typename L>
void MeasurePlanarRowBody(const PlanarLimits& limits, const PlanarRow& row,
                          uint64_t* combinations, LaneExtremes& extremes) {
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
  // what the kinds' eighteen do, and those are made only for a vector with a
  // pixel outside.
  const F insideLumaLow = L::Set(l.lumaLow > l.r103LumaLow ? l.lumaLow : l.r103LumaLow);
  const F insideLumaHigh = L::Set(l.lumaHigh < l.r103LumaHigh ? l.lumaHigh : l.r103LumaHigh);
  const F insidePeakLow = L::Set(l.chromaLow > l.signalLow ? l.chromaLow : l.signalLow);
  const F insidePeakHigh = L::Set(l.chromaHigh < l.signalHigh ? l.chromaHigh : l.signalHigh);
  F lumaMin = L::Load(extremes.lumaMin);
  F lumaMax = L::Load(extremes.lumaMax);
  F peakLow = L::Load(extremes.peakLow);
  F peakHigh = L::Load(extremes.peakHigh);
  F amplitudeMax = L::Load(extremes.amplitudeMax);
  F rgbMin = L::Load(extremes.rgbMin);
  F rgbMax = L::Load(extremes.rgbMax);
  auto outside = [](F v, F low, F high) { return L::Or(L::Lt(v, low), L::Gt(v, high)); };
  // Counted in four sets taken lane by lane in turn, so that neighbours
  // outside the same way do not wait on one counter; added up at the end.
  uint32_t counts[4][32] = {};
  for (size_t x = 0; x < row.padded; x += kLanes) {
    // Pixel by pixel the operations of PictureSamples::Row and MeasurePixel.
    const F unit = L::Div(L::Sub(L::LoadCodes(row.codes + x), lumaOffset), lumaRange);
    const F luma = L::Mul(unit, hundred);
    const F a = L::Load(row.amplitude + x);
    const F high = L::Add(luma, a);
    const F low = L::Sub(luma, a);
    const F r = L::Add(unit, L::Load(row.redOffset + x));
    const F b = L::Add(unit, L::Load(row.blueOffset + x));
    const F g = L::Mul(L::Sub(L::Sub(unit, L::Mul(kr, r)), L::Mul(kb, b)), greenScale);
    const F rp = L::Mul(r, hundred);
    const F gp = L::Mul(g, hundred);
    const F bp = L::Mul(b, hundred);
    const F lowest = L::Min(rp, L::Min(gp, bp));
    const F highest = L::Max(rp, L::Max(gp, bp));
    lumaMin = L::Min(luma, lumaMin);
    lumaMax = L::Max(luma, lumaMax);
    peakLow = L::Min(low, peakLow);
    peakHigh = L::Max(high, peakHigh);
    amplitudeMax = L::Max(a, amplitudeMax);
    rgbMin = L::Min(lowest, rgbMin);
    rgbMax = L::Max(highest, rgbMax);
    const uint32_t any = L::Bits(L::Or(L::Or(outside(luma, insideLumaLow, insideLumaHigh),
                                             L::Or(L::Lt(low, insidePeakLow),
                                                   L::Gt(high, insidePeakHigh))),
                                       L::Or(L::Lt(lowest, rgbLow), L::Gt(highest, rgbHigh))));
    if (any != 0) {  // legal footage: most pixels are inside everything
      const M lumaBit = outside(luma, lumaLow, lumaHigh);
      const M r103Bit = outside(luma, r103LumaLow, r103LumaHigh);
      const M chromaBit =
          L::Or(outside(high, chromaLow, chromaHigh), outside(low, chromaLow, chromaHigh));
      const M signalBit =
          L::Or(outside(high, signalLow, signalHigh), outside(low, signalLow, signalHigh));
      const M rgbBit = L::Or(L::Or(outside(rp, rgbLow, rgbHigh), outside(gp, rgbLow, rgbHigh)),
                             outside(bp, rgbLow, rgbHigh));
      // Each lane's bits of OutsideKind.
      uint32_t kinds[kLanes];
      L::StoreKinds(kinds, lumaBit, chromaBit, signalBit, r103Bit, rgbBit);
      // Every lane counted, no branch on each (one inside everything, or a
      // repeated pixel past the row's end, goes to the unused count 0).
      const size_t valid = row.width - x < kLanes ? row.width - x : kLanes;
      for (size_t i = 0; i < kLanes; ++i) {
        ++counts[i & 3u][i < valid ? kinds[i] : 0u];
      }
    }
  }
  for (const auto& set : counts) {
    for (size_t k = 0; k < 32; ++k) {
      combinations[k] += set[k];
    }
  }
  L::Store(extremes.lumaMin, lumaMin);
  L::Store(extremes.lumaMax, lumaMax);
  L::Store(extremes.peakLow, peakLow);
  L::Store(extremes.peakHigh, peakHigh);
  L::Store(extremes.amplitudeMax, amplitudeMax);
  L::Store(extremes.rgbMin, rgbMin);
  L::Store(extremes.rgbMax, rgbMax);
}

// Per chroma sample of a row: its amplitude (MeasureSignal's, without luma)
// and what its Cr and Cb add to R' and B', in the operations of
// PictureSamples::Row; `count` rounded up to whole vectors, which the arrays
// have room for (the codes repeated past the end).
template <typename L>
void MeasureChromaRowBody(const ChromaConstants& c, const uint16_t* cbCodes,
                          const uint16_t* crCodes, size_t count, float* amplitude, float* red,
                          float* blue) {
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
