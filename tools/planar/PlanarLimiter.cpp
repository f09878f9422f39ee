/*
 * Runs a planar picture through the effect module and writes the limited samples back over the
 * picture. Both entry points validate first, since the band arithmetic divides by the row size and
 * relies on the shifts being in range, and then share one loop that fills a frame from a band of
 * rows, renders it and reads the result back. The frames and buffers live in the caller's scratch,
 * so pictures of the same format and size reuse them. The copying entry point first gives the
 * output the input's samples and then works on the output alone.
 */
#include "tools/planar/PlanarLimiter.h"

#include <algorithm>
#include <memory>
#include <string>

#include "host/ParameterDefinition.h"
#include "isa/ChosenInstructionSet.h"
#include "tools/frame/ToolError.h"
#include "tools/planar/BandKernels.h"
#include "tools/planar/BandLayout.h"
#include "tools/planar/BandState.h"
#include "tools/planar/FillBand.h"
#include "tools/planar/ReadBand.h"

namespace vltool {

namespace {

using detail::Storage;

// Reallocates only when format or size differs; otherwise the old pixels stay, to be overwritten
// band by band.
void PrepareFrame(Frame& frame, uint32_t format, int32_t width, int32_t height) {
  if (frame.format != format || frame.width != width || frame.height != height) {
    frame = MakeFrame(format, width, height);
  }
}

// Rows per render command: whole chroma rows (a group's pixels decide its
// chroma together), the whole picture with the split view on.
int32_t BandRowsOf(EffectSession& session, const PictureShape& shape, uint32_t format,
                   int32_t asked) {
  if (session.parameter(kParamShowSplitView).valueArea.checkbox.value != 0) {
    return shape.height;
  }
  int64_t rows = asked;
  if (rows <= 0) {
    const size_t rowBytes = static_cast<size_t>(shape.width) * BytesPerPixel(format);
    // At least one row, however wide the picture. At 4 bytes a pixel, 1920 pixels make 7680 bytes,
    // and 262144 / 7680 gives 34 rows.
    rows = static_cast<int64_t>(std::max<size_t>(kBandBytes / rowBytes, 1));
  }
  // Bands must start on a chroma row, because the read-back finds its first chroma row by shifting
  // the band's first row. With a shift of 2 the group is 4, so 34 rows become 36.
  const int64_t group = int64_t{1} << shape.chromaShiftY;
  rows = (rows + group - 1) / group * group;
  // Capping at the height can break the multiple, but then the picture is a single band starting
  // at row 0.
  return static_cast<int32_t>(std::min<int64_t>(rows, shape.height));
}

// The band's first `rows` rows through the module. The frames keep the band's
// size, so the last, shorter band allocates nothing.
void RenderBand(EffectSession& session, detail::BandState& state, int32_t rows) {
  // Only the height field changes; the pixel storage stays as allocated.
  const int32_t full = state.input.height;
  state.input.height = rows;
  state.output.height = rows;
  try {
    session.Render(state.input, state.output);
  } catch (...) {
    // Restored on failure too, so that the next PrepareFrame compares against the size the storage
    // was made for.
    state.input.height = full;
    state.output.height = full;
    throw;
  }
  state.input.height = full;
  state.output.height = full;
}

// The picture band by band: into the module's frame, through the module,
// back into the samples.
uint64_t LimitBands(EffectSession& session, const PictureBytes& picture, LimitScratch& scratch) {
  if (!scratch.state) {
    scratch.state = std::make_unique<detail::BandState>();  // a scratch moved from
  }
  detail::BandState& state = *scratch.state;
  const detail::BandKernels& kernels = detail::BandKernelsFor(scratch.instructionSet);
  const PictureShape& shape = picture.shape;
  const uint32_t format = RenderFormatOf(shape);
  const int32_t bandRows = BandRowsOf(session, shape, format, scratch.bandRows);
  PrepareFrame(state.input, format, shape.width, bandRows);
  PrepareFrame(state.output, format, shape.width, bandRows);
  uint64_t moved = 0;
  for (int32_t first = 0; first < shape.height; first += bandRows) {
    // With 1080 rows in bands of 34, the 32nd band starts at row 1054 and has 26 rows.
    const int32_t rows = std::min(bandRows, shape.height - first);
    // The order matters: the read-back compares output with input to find changed pixels, so the
    // input frame must still hold what was rendered.
    detail::FillBand(picture, first, rows, kernels, state);
    RenderBand(session, state, rows);
    moved += detail::ReadBand(picture, first, rows, scratch.quickBytes, kernels, state);
  }
  return moved;
}

// `out` takes `in`'s description with every plane sized (contents left to the caller).
void Describe(const PlanarPicture& in, PlanarPicture& out) {
  if (&in == &out) {
    return;
  }
  // Assigns the shape part only; the planes are sized separately below.
  static_cast<PictureShape&>(out) = in;
  for (int p = 0; p < 4; ++p) {
    out.planes[p].resize(in.planes[p].size());
  }
}

// The description's own limits, whatever holds the samples.
void CheckShape(const PictureShape& picture) {
  auto fail = [](const std::string& why) { throw ToolError("cannot limit the picture: " + why); };
  if (picture.width <= 0 || picture.height <= 0) {
    fail("it has no pixels");
  }
  if (picture.bitDepth < 8 || picture.bitDepth > 16) {
    fail(std::to_string(picture.bitDepth) + "-bit samples (8 to 16 bits are handled)");
  }
  if (picture.chromaShiftX < 0 || picture.chromaShiftX > 2 || picture.chromaShiftY < 0 ||
      picture.chromaShiftY > 2) {
    fail("its chroma subsampling is not 1, 2 or 4 either way");
  }
  if (picture.family == SampleFamily::kRgb &&
      (!picture.hasChroma || picture.chromaShiftX != 0 || picture.chromaShiftY != 0)) {
    fail("RGB needs all three planes at full size");
  }
}

}  // namespace

void CheckPicture(const PlanarPicture& picture) {
  // The shape comes first, as the expected plane sizes are computed from it.
  CheckShape(picture);
  for (int p = 0; p < 4; ++p) {
    if (picture.hasPlane(p) && picture.planes[p].size() != picture.planeSamples(p)) {
      throw ToolError("cannot limit the picture: plane " + std::to_string(p) + " holds " +
                      std::to_string(picture.planes[p].size()) + " samples, not " +
                      std::to_string(picture.planeSamples(p)));
    }
  }
}

void CheckPicture(const PictureBytes& picture) {
  CheckShape(picture.shape);
  // Two-byte samples are accepted at every depth, one-byte samples only at 8 bits: 10-bit samples
  // in one byte are refused.
  const size_t wanted = picture.shape.bitDepth > 8 ? 2 : 1;
  if (picture.sampleBytes != 2 && static_cast<size_t>(picture.sampleBytes) != wanted) {
    throw ToolError("cannot limit the picture: " + std::to_string(picture.shape.bitDepth) +
                    "-bit samples in " + std::to_string(picture.sampleBytes) + " bytes");
  }
  for (int p = 0; p < 4; ++p) {
    // Rows may be longer than their samples, so padding is allowed; planes the shape lacks are not
    // looked at.
    if (picture.shape.hasPlane(p) &&
        (picture.planes[p] == nullptr ||
         picture.rowBytes[p] < static_cast<size_t>(picture.shape.planeWidth(p)) *
                                   static_cast<size_t>(picture.sampleBytes))) {
      throw ToolError("cannot limit the picture: plane " + std::to_string(p) +
                      " does not hold its rows");
    }
  }
}

uint32_t RenderFormatOf(const PictureShape& picture) {
  const bool rgb = picture.family == SampleFamily::kRgb;
  switch (detail::StorageOf(picture)) {
    case Storage::k8:
      return rgb ? kPixelFormatBgra8 : kPixelFormatVuya8;
    case Storage::k16:
      return rgb ? kPixelFormatBgra16 : kPixelFormatVuya16;
    case Storage::kFloat:
      return rgb ? kPixelFormatBgra32f : kPixelFormatVuya32f;
  }
  // Reached only by a storage value outside the three cases.
  return kPixelFormatVuya32f;
}

LimitScratch::LimitScratch()
    : instructionSet(ChosenInstructionSet()), state(std::make_unique<detail::BandState>()) {}
// Defined here, where BandState is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
LimitScratch::~LimitScratch() = default;
LimitScratch::LimitScratch(LimitScratch&&) noexcept = default;
LimitScratch& LimitScratch::operator=(LimitScratch&&) noexcept = default;

// A moved-from scratch has no state and yields an empty frame. Otherwise the frame has the full
// band height, so after a shorter last band the rows below it are left from an earlier one.
const Frame& LimitScratch::bandInput() const {
  static const Frame kNone;
  return state ? state->input : kNone;
}
const Frame& LimitScratch::bandOutput() const {
  static const Frame kNone;
  return state ? state->output : kNone;
}

uint64_t LimitPicture(EffectSession& session, const PlanarPicture& in, PlanarPicture& out,
                      LimitScratch& scratch) {
  CheckPicture(in);
  // Every sample starts as the input's; the pixels the module changed get
  // their results. The limiter returns alpha as it came: the plane is kept.
  Describe(in, out);
  if (&in != &out) {
    out.planes = in.planes;
  }
  // The view refers to out's own planes, so the bands are read from and written to the copy while
  // in stays untouched, unless both are the same picture.
  return LimitBands(session, BytesOf(out), scratch);
}

uint64_t LimitPictureInPlace(EffectSession& session, const PictureBytes& picture,
                             LimitScratch& scratch) {
  CheckPicture(picture);
  return LimitBands(session, picture, scratch);
}

}  // namespace vltool
