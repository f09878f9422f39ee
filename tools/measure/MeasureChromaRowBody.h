// The body of the chroma-row measure, for each build of the row measure and
// of the gamut stage's row kernels to include once with the lanes of its
// instruction set (`L`: the members of isa/Sse2Lanes.h, plus Store of kLanes
// floats and LoadCodes of kLanes 16-bit or 8-bit codes as floats, as
// SampleLanesSse2.h gives them). It calls nothing inline of another header
// but its own lanes, whose type is its build's alone.
#pragma once

#include <cstddef>

#include "tools/measure/PlanarMeasureRow.h"

namespace vltool {
namespace {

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
