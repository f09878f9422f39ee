// Limits a picture in its own delivery format: its planes, its subsampling,
// its bit depth, its own luma. The whole frame goes to the module in one
// render command, as a host sends it; the result comes back to the picture's
// samples with one rounding.
//
// Y'CbCr goes to the module in a Rec. 601 Y'CbCr layout, which converts no
// matrix: Y' is the limiter's Y, Cb its U, Cr its V, so a Rec. 709 stream is
// limited on its own Rec. 709 luma. RGB goes in an RGB layout, which the
// module converts with its own matrix.
//
// Subsampled chroma: every pixel is rendered with the chroma sample that
// covers it; each chroma sample then takes the limited chroma of the pixel of
// its group whose chroma came out smallest in composite amplitude (equal ones:
// the smaller samples), the limiter only ever scaling U and V together, so the
// other pixels' peaks only move inward. A pixel the module left alone keeps
// its samples bit for bit, and so does a group none of whose pixels changed.
// Luma samples take their own pixel's result, alpha is kept.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "limiter/LimiterSettings.h"
#include "tools/effect/EffectSession.h"
#include "tools/effect/Frame.h"
#include "tools/effect/PlanarPicture.h"

namespace vltool {

namespace detail {
// The limited chroma a shared sample takes: the smallest its group produced.
struct ChromaChoice {
  float magnitude;  // composite amplitude squared, in code units
  uint32_t cr;      // samples; wider than any, so that "none yet" is no sample
  uint32_t cb;
  uint8_t changedPixel;  // some pixel of the group changed
  uint8_t keptPixel;     // some pixel of the group did not
};
// The float of every 16-bit code for one depth and family.
struct SampleTables {
  int depth = 0;  // none yet
  SampleFamily family = SampleFamily::kYCbCr;
  std::vector<float> luma;    // Y'CbCr: Y'; RGB: every component
  std::vector<float> chroma;  // Y'CbCr: Cb and Cr
};
}  // namespace detail

// What LimitPicture reuses from picture to picture: keep one per worker thread.
struct LimitScratch {
  Frame input;   // as the module receives the picture
  Frame output;  // as it rendered it
  detail::SampleTables tables;
  std::vector<uint16_t> row;                 // one rendered row's samples
  std::vector<uint8_t> changed;              // which of its pixels the module changed
  std::vector<detail::ChromaChoice> chroma;  // one chroma row's choices
};

// Throws ToolError when the description is not one the limiter handles
// (8..16 bits, chroma subsampled by 1, 2 or 4 each way; RGB neither subsampled
// nor without chroma) or a plane does not hold its samples.
void CheckPicture(const PlanarPicture& picture);

// The host layout a picture is rendered in: "vuya"/"bgra" at 8 bits,
// "Vuya"/"Bgra" at 16, and the float "VUya"/"BGra" in between, so the result
// is rounded once, to the picture's own depth.
uint32_t RenderFormatOf(const PlanarPicture& picture);

// `out` becomes `in` limited, same description. Safe on many threads at once
// with one `scratch` each. Throws ToolError on a bad picture or a failed render.
void LimitPicture(EffectSession& session, const PlanarPicture& in, PlanarPicture& out,
                  LimitScratch& scratch);

// One Y'CbCr pixel's samples of `bitDepth` bits, in the layouts' memory order
// (Cr, Cb, Y'), as the working layout reads them: the converter's studio levels
// of that depth, no matrix. And back: the converter's rounding (halves up),
// once, clamped to the depth (NaN to 0).
WorkingPixel YCbCrSamplesToWorking(const std::array<uint16_t, 3>& crCbY, int bitDepth);
std::array<uint16_t, 3> WorkingToYCbCrSamples(const WorkingPixel& pixel, int bitDepth);

// Every pixel in the working layout, each luma sample with the chroma sample
// that covers it, as the module sees the picture: for measuring it.
void PictureToWorkingPixels(const PlanarPicture& picture, std::vector<WorkingPixel>& pixels);

// Pixels whose luma, covering chroma or alpha differ between two pictures of
// one description.
uint64_t CountChangedPicturePixels(const PlanarPicture& a, const PlanarPicture& b);

}  // namespace vltool
