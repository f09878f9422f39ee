// The body of the gamut stage's row kernels, for each build to include once
// with the lanes of its instruction set (`L`: the members of isa/Sse2Lanes.h,
// plus Load and Store of kLanes floats, LoadPairs of kLanes / 2 floats each
// into two lanes side by side, and LoadCodes of kLanes 16-bit or 8-bit codes
// as floats). Per lane the operations of GamutPixel.h, in the same order. It
// calls nothing inline of another header but its own lanes, whose type is
// its build's alone: a linker could take such a copy for code built for
// another instruction set.
#pragma once

#include "tools/gamut/GamutRows.h"
#include "tools/measure/MeasureChromaRowBody.h"

namespace vltool {
namespace {

template <typename L, bool kPairs, typename Code>
bool FlagRowOf(const GamutRowLimits& l, const GamutRowOf<Code>& row, uint64_t* outside) {
  using F = typename L::F;
  using M = typename L::M;
  constexpr size_t kLanes = static_cast<size_t>(L::kLanes);
  static_assert(64 % kLanes == 0 && kGamutLanes % kLanes == 0);
  const F lumaOffset = L::Set(l.lumaOffset);
  const F lumaRange = L::Set(l.lumaRange);
  const F hundred = L::Set(100.0f);
  const F kr = L::Set(l.kr);
  const F kb = L::Set(l.kb);
  const F greenScale = L::Set(l.greenScale);
  const F lumaLow = L::Set(l.lumaLow);
  const F lumaHigh = L::Set(l.lumaHigh);
  const F peaksLow = L::Set(l.peaksLow);
  const F peaksHigh = L::Set(l.peaksHigh);
  const F rgbLow = L::Set(l.rgbLow);
  const F rgbHigh = L::Set(l.rgbHigh);
  auto chroma = [](const float* samples, size_t x) {
    if constexpr (kPairs) {
      return L::LoadPairs(samples + x / 2);
    } else {
      return L::Load(samples + x);
    }
  };
  // Legal footage first: Y' by a product with the range's reciprocal (within
  // a unit in the last place of the quotient, so every measure within 1e-4 %
  // of the report's), against limits drawn in by far more than that. A
  // vector inside those is inside the report's; any other is measured again
  // exactly, so the bits are the scalar kernel's.
  constexpr float kMargin = 0.01f;
  const F inverseRange = L::Set(1.0f / l.lumaRange);
  const F nearLumaLow = L::Set(l.lumaLow + kMargin);
  const F nearLumaHigh = L::Set(l.lumaHigh - kMargin);
  const F nearPeaksLow = L::Set(l.peaksLow + kMargin);
  const F nearPeaksHigh = L::Set(l.peaksHigh - kMargin);
  const F nearRgbLow = L::Set(l.rgbLow + kMargin);
  const F nearRgbHigh = L::Set(l.rgbHigh - kMargin);
  // The pixels' measures from Y' on the unit scale, against the limits given.
  auto outsideOf = [&](F unit, size_t x, F yLow, F yHigh, F pLow, F pHigh, F cLow, F cHigh) {
    const F luma = L::Mul(unit, hundred);
    const F a = chroma(row.amplitude, x);
    const F high = L::Add(luma, a);
    const F low = L::Sub(luma, a);
    const F r = L::Add(unit, chroma(row.red, x));
    const F b = L::Add(unit, chroma(row.blue, x));
    const F g = L::Mul(L::Sub(L::Sub(unit, L::Mul(kr, r)), L::Mul(kb, b)), greenScale);
    const F rp = L::Mul(r, hundred);
    const F gp = L::Mul(g, hundred);
    const F bp = L::Mul(b, hundred);
    const F lowest = L::Min(rp, L::Min(gp, bp));
    const F highest = L::Max(rp, L::Max(gp, bp));
    return L::Or(L::Or(L::Or(L::Lt(luma, yLow), L::Gt(luma, yHigh)),
                       L::Or(L::Lt(low, pLow), L::Gt(high, pHigh))),
                 L::Or(L::Lt(lowest, cLow), L::Gt(highest, cHigh)));
  };
  uint32_t any = 0;
  uint64_t word = 0;
  for (size_t x = 0; x < row.padded; x += kLanes) {
    const F codes = L::LoadCodes(row.codes + x);
    uint32_t bits = 0;
    const M near = outsideOf(L::Mul(L::Sub(codes, lumaOffset), inverseRange), x, nearLumaLow,
                             nearLumaHigh, nearPeaksLow, nearPeaksHigh, nearRgbLow, nearRgbHigh);
    if (L::Bits(near) != 0) {
      const M out = outsideOf(L::Div(L::Sub(codes, lumaOffset), lumaRange), x, lumaLow, lumaHigh,
                              peaksLow, peaksHigh, rgbLow, rgbHigh);
      bits = L::Bits(out);
    }
    any |= bits;
    word |= static_cast<uint64_t>(bits) << (x % 64);
    if ((x + kLanes) % 64 == 0) {
      outside[x / 64] = word;
      word = 0;
    }
  }
  if (row.padded % 64 != 0) {
    outside[row.padded / 64] = word;
  }
  return any != 0;
}

template <typename L, typename Code>
bool FlagRow(const GamutRowLimits& l, const GamutRowOf<Code>& row, uint64_t* outside) {
  return row.pairs ? FlagRowOf<L, true>(l, row, outside) : FlagRowOf<L, false>(l, row, outside);
}

template <typename L>
GamutRowKernels GamutRowKernelsOn() {
  return {FlagRow<L, uint16_t>, FlagRow<L, uint8_t>, MeasureChromaRowBody<L, uint16_t>,
          MeasureChromaRowBody<L, uint8_t>};
}

}  // namespace
}  // namespace vltool
