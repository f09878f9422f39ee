// The band kernels of a set wider than SSE2 (lanes `Wide` with the members
// of Sse2SampleLanes.h that the frame and shared-chroma bodies use): the
// float frames' fill, read and marks, the shared-chroma choices and the
// merge of changed samples into the planes step by the set's width; the
// other kernels stay SSE2's bodies, built here with the wider set's flags
// (the same instructions, VEX-encoded). Included once per set.
#pragma once

#include "tools/planar/BandKernelsBody.h"
#include "tools/planar/Sse2SampleLanes.h"

namespace vltool::detail {
namespace {

// `WordLanes`: the lanes of the kernels that work on 16-bit words (Wide's
// own, or AVX2's where Wide has no 16-bit lanes); `Keys`: how the 8-bit
// chroma choice takes a block of groups not all of one pair.
template <typename Wide, typename WordLanes, typename Keys>
constexpr BandKernels WideBandKernelsOn() {
  BandKernels kernels = BandKernelsOn<Sse2SampleLanes, Keys>();
  kernels.narrow.takeChanged = TakeChanged<WordLanes, NarrowSamples>;
  kernels.wide.takeChanged = TakeChanged<WordLanes, WideSamples>;
  kernels.narrow.takeChoices = TakeChoices<Wide, NarrowSamples>;
  kernels.wide.takeChoices = TakeChoices<Wide, WideSamples>;
  kernels.markChangedFloatPixels = MarkChangedFloatPixels<Wide>;
  kernels.frames.encodeFloatRow = {EncodeFloatRow<Wide, false>, EncodeFloatRow<Wide, true>};
  kernels.frames.decodeFloatRow = {DecodeFloatRow<Wide, false>, DecodeFloatRow<Wide, true>};
  kernels.chroma.offerRow = OfferRow<Wide>;
  if constexpr (requires(const unsigned char* p) { Wide::template ChangedPixelFlags<4>(p, p); }) {
    kernels.frames.markChanged8BitPixels = MarkChangedPixels<Wide, 4>;
    kernels.frames.markChanged16BitPixels = MarkChangedPixels<Wide, 8>;
  }
  return kernels;
}

}  // namespace
}  // namespace vltool::detail
