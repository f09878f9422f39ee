// Limits a picture in its own delivery format: its planes, its subsampling,
// its bit depth, its own luma. The picture goes to the module in bands of rows,
// one render command each, so that the frames the module reads and writes stay
// small and in the processor's cache; the limiter works pixel by pixel, so a
// band's pixels come back as they would from the whole frame in one command.
// With the split view on, whose line depends on the frame's height, the whole
// frame is one band. The result comes back to the picture's samples with one
// rounding.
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

#include <cstddef>
#include <cstdint>
#include <memory>

#include "isa/InstructionSet.h"
#include "tools/effect/EffectSession.h"
#include "tools/frame/Frame.h"
#include "tools/frame/PlanarPicture.h"

namespace vltool {

namespace detail {
struct BandState;  // the frames and buffers of one picture's bands (BandState.h)
}  // namespace detail

// What LimitPicture reuses from picture to picture: keep one per worker thread.
struct LimitScratch {
  LimitScratch();
  ~LimitScratch();
  LimitScratch(LimitScratch&&) noexcept;
  LimitScratch& operator=(LimitScratch&&) noexcept;

  // Rows per render command: 0 chooses bands of about kBandBytes; anything
  // else is rounded up to whole chroma rows. The picture's height renders it
  // in one command.
  int32_t bandRows = 0;
  // 8-bit Y'CbCr comes back the quick way wherever its samples fit a byte;
  // false takes the general way everywhere (the reference the tests hold the
  // quick way to).
  bool quickBytes = true;
  // The instruction set of the band kernels: the process's choice
  // (isa/ChosenInstructionSet.h) unless told; every set gives the same bytes.
  InstructionSet instructionSet;
  // The last band as the module received it and as it rendered it.
  const Frame& bandInput() const;
  const Frame& bandOutput() const;

  // The band frames, the sample tables and the row buffers: the library's own.
  std::unique_ptr<detail::BandState> state;
};

// The size of the module's frame for one band, when LimitScratch does not say.
constexpr size_t kBandBytes = size_t{256} << 10;

// Throws ToolError when the description is not one the limiter handles
// (8..16 bits, chroma subsampled by 1, 2 or 4 each way; RGB neither subsampled
// nor without chroma) or a plane does not hold its samples.
void CheckPicture(const PlanarPicture& picture);
void CheckPicture(const PictureBytes& picture);

// The host layout a picture is rendered in: "vuya"/"bgra" at 8 bits,
// "Vuya"/"Bgra" at 16, and the float "VUya"/"BGra" in between, so the result
// is rounded once, to the picture's own depth.
uint32_t RenderFormatOf(const PictureShape& picture);

// `out` becomes `in` limited, same description (`out` may be `in`). Returns
// the pixels whose luma or covering chroma changed. Safe on many threads at once
// with one `scratch` each. Throws ToolError on a bad picture or a failed render.
uint64_t LimitPicture(EffectSession& session, const PlanarPicture& in, PlanarPicture& out,
                      LimitScratch& scratch);

// The same for samples where they lie: each takes its limited value in place.
uint64_t LimitPictureInPlace(EffectSession& session, const PictureBytes& picture,
                             LimitScratch& scratch);

}  // namespace vltool
