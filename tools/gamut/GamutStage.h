// The gamut stage: a picture brought inside a delivery's ranges in place,
// after the effect has rendered it and before it is encoded. The module is
// not involved; this is arithmetic on the picture's own samples.
//
// The rule, pixel by pixel, as the quality report measures pixels (each luma
// sample with the chroma sample that covers it, PictureLegality.h):
//  - a Y' outside the luma window (within the report's tolerance) is brought
//    to its nearest code inside it first;
//  - a pixel whose R', G', B' (by the matrix) or composite peaks (Y' plus and
//    minus the chroma amplitude) then leave their windows has Cb and Cr scaled
//    together towards neutral by the smallest factor that brings all of them
//    inside: Y' and hue are kept. The scaled samples are rounded towards
//    neutral and measured again as the report measures them; where rounding
//    leaves a pixel outside, they go a code further in.
//  - a chroma sample shared by several pixels (4:2:2, 4:2:0, 4:1:1, 4:4:0)
//    takes the strongest scaling among the pixels it covers.
// Untouched: a pixel inside everything keeps its Y' bit for bit; a chroma
// sample none of whose pixels needs it keeps its Cb and Cr; alpha always.
// The luma window taken is the luma window within the other two (at neutral
// chroma R' = G' = B' = Y' and both peaks are Y'), so a pixel always has a
// way inside.
//
// Takes Y'CbCr pictures of 8..16-bit samples (one byte each for 8 bits, or
// two), any chroma sampling, or luma alone. R'G'B' planes are not taken:
// PictureBytes holds no float samples, and integer R'G'B' (full range)
// never leaves 0..100 % on a channel or in Y' (its composite peaks are not
// held here). Frames in the host's layouts, float R'G'B' among them, have
// their own entry with the same rule: LimitGamutFrame (GamutFrame.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "isa/ChosenInstructionSet.h"
#include "tools/frame/PlanarPicture.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {

// What the stage holds a picture to, in percent of the nominal range as the
// report measures (Y' 0 % at code 16, 100 % at 235, at 8 bits).
struct GamutLimits {
  Window luma{-5.0f, 105.0f};                 // Y'
  std::optional<Window> rgb;                  // R', G', B'; absent: not held
  std::optional<Window> peaks;                // Y' - amplitude and Y' + amplitude; absent: not held
  YCbCrMatrix matrix = YCbCrMatrix::kRec709;  // the stream's: Y'CbCr to R'G'B'
  // A measure this many code values beyond a limit is on it, as the report's
  // toleranceCodes: pixels within it are left alone.
  float toleranceCodes = 0.5f;
};

// What the stage did to one picture (or, merged, to many).
struct GamutOutcome {
  uint64_t pixels = 0;         // pixels looked at
  uint64_t pixelsChanged = 0;  // pixels whose Y' or covering chroma sample changed
  uint64_t lumaBrought = 0;    // pixels whose Y' was brought into the luma window
  uint64_t chromaScaled = 0;   // chroma samples scaled towards neutral
  // Pixels still outside after the stage: only where the windows leave less
  // than a code between them (the report will count these).
  uint64_t pixelsLeftOutside = 0;

  bool changed() const { return pixelsChanged != 0; }
  void Merge(const GamutOutcome& other);
};

// Room the stage works in, kept from one picture to the next so that a
// stream allocates it once. One per thread.
class GamutScratch {
 public:
  GamutScratch();
  ~GamutScratch();
  GamutScratch(GamutScratch&&) noexcept;
  GamutScratch& operator=(GamutScratch&&) noexcept;

  struct Rows;  // the stage's own
  Rows& rows() { return *rows_; }

 private:
  std::unique_ptr<Rows> rows_;
};

// Whether LimitGamut takes pictures of this description and sample size.
bool GamutTakes(const PictureShape& shape, int sampleBytes);

// The rule above, applied to `picture` in place, on the row kernels of `set`
// (one the processor has; every set gives the same bytes). Throws ToolError
// for a picture GamutTakes refuses, before touching a sample.
GamutOutcome LimitGamut(const PictureBytes& picture, const GamutLimits& limits,
                        GamutScratch& scratch, InstructionSet set = ChosenInstructionSet());

}  // namespace vltool
