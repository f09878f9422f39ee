// The gamut stage for a frame in one of the host's layouts (R'G'B' or Y'CbCr,
// integer, half or float samples): images and raw frames, after the effect
// has rendered them and before they are written.
//
// The rule is the planar stage's (GamutStage.h), in the terms the report
// measures such a frame in: the converter's working Y'CbCr (Rec. 601, unit
// scale; PictureSamples(const Frame&)). A pixel whose Y', R'G'B' or
// composite peaks leave their windows, as the frame holds it or once stored
// (with the stored samples' tolerance), has its Y' brought into the luma
// window first, then Cb and Cr scaled together towards neutral by the
// smallest factor that brings it inside; the result goes back to the frame's
// own layout. What the storage rounds (half samples, the stored layout's
// integer codes; a 10-bit file's coarser codes by their tolerance alone) is
// measured again, and a pixel rounding leaves outside goes a little further
// in. Pixels inside keep their bytes, NaN pixels too (the report counts them
// inside). A Rec. 709 layout keeps its Rec. 601 Y' to the rounding of its
// codes.
#pragma once

#include <cstdint>

#include "tools/frame/Frame.h"
#include "tools/gamut/GamutStage.h"

namespace vltool {

// How a frame will be stored, so that it is judged as the report will read
// it back.
struct FrameStorage {
  uint32_t format = 0;  // the layout it is written from; 0: the frame's own
  // As PictureSamples(const Frame&, storedBits): 16 for half samples in a
  // float layout, 10 for a 10-bit file kept in a 16-bit one; 0 for the
  // layout's own precision.
  int storedBits = 0;
};

// The rule above applied to `frame` in place. `limits.matrix` is not used:
// the report measures host layouts through the converter's Rec. 601. Throws
// ToolError for a layout outside the eight, before touching a pixel.
GamutOutcome LimitGamutFrame(Frame& frame, const GamutLimits& limits,
                             const FrameStorage& storage = {});

}  // namespace vltool
