/*
 * Carries pictures between FFmpeg's frames and PlanarPicture, whose planes hold 16-bit samples
 * packed row after row. PlanarDescriptionOf decides which pixel formats can be copied plane by
 * plane; FrameToPicture and the shorter FrameBytes throw for a frame it rejects. For other formats
 * NearestPlanarFormat picks a target, and PictureConverter gets there through swscale, drawing its
 * output buffers from a FrameBufferPool that has to be made for the same target format and size.
 */
#include "tools/media/PlanarFrames.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "tools/frame/ToolError.h"

namespace vltool {

// Throws rather than returning null, so callers can use the frame unchecked. It has no picture
// buffers yet.
FramePtr NewFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) {
    throw std::bad_alloc();
  }
  return frame;
}

PacketPtr NewPacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) {
    throw std::bad_alloc();
  }
  return packet;
}

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg gives null for AV_PIX_FMT_NONE and unknown values, which must not reach a std::string.
std::string PixelFormatName(AVPixelFormat format) {
  const char* name = av_get_pix_fmt_name(format);
  return name != nullptr ? name : "none";
}

namespace {

// Formats with any of these flags do not hold plain native integers in separate planes. Big-endian
// ones are out because 16-bit rows are copied with memcpy, without swapping bytes.
constexpr uint64_t kUnplanarFlags = AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                                    AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER |
                                    AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE;

// The plane each component of a planar format lies in, as PlanarPicture orders
// them: Y'/G' 0, Cb/B 1, Cr/R 2, A 3. FFmpeg's gbrp keeps the same planes and
// lists its components R, G, B.
int PicturePlaneOfComponent(bool rgb, int component) {
  // Indexed by component: R (0) lies in plane 2, G (1) in plane 0, B (2) in plane 1.
  static constexpr int kRgbPlanes[4] = {2, 0, 1, 3};
  return rgb ? kRgbPlanes[component] : component;
}

bool IsFullRangeFormatName(const char* name) {
  // rfind with position 0 can only match at the start, so this is a prefix test.
  return std::string_view(name).rfind("yuvj", 0) == 0;
}

// 8-bit samples to and from a picture's 16-bit ones, in blocks of a fixed
// length that the compiler turns into vector code, the rest one by one.
constexpr int32_t kSampleBlock = 32;

// The rows must not overlap, as __restrict promises. With a count of 70, two blocks cover samples
// 0 to 63 and the last loop does the remaining 6.
void WidenRow(const uint8_t* __restrict in, uint16_t* __restrict out, int32_t count) {
  int32_t x = 0;
  for (; x + kSampleBlock <= count; x += kSampleBlock) {
    for (int32_t i = 0; i < kSampleBlock; ++i) {
      out[x + i] = in[x + i];
    }
  }
  for (; x < count; ++x) {
    out[x] = in[x];
  }
}

// Keeps only the low 8 bits without clamping: 255 stays 255, but 256 would become 0. Samples must
// therefore already fit in 8 bits.
void NarrowRow(const uint16_t* __restrict in, uint8_t* __restrict out, int32_t count) {
  int32_t x = 0;
  for (; x + kSampleBlock <= count; x += kSampleBlock) {
    for (int32_t i = 0; i < kSampleBlock; ++i) {
      out[x + i] = static_cast<uint8_t>(in[x + i]);
    }
  }
  for (; x < count; ++x) {
    out[x] = static_cast<uint8_t>(in[x]);
  }
}

}  // namespace

bool IsRgbFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// Returns nothing unless every component is a plain integer sample in the plane PlanarPicture
// expects, since the copying code below relies on that layout without checking it again. The size
// is passed through unchecked.
std::optional<PlanarPicture> PlanarDescriptionOf(AVPixelFormat format, AVColorRange range,
                                                 int width, int height) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || (desc->flags & kUnplanarFlags) != 0 || IsFullRangeFormatName(desc->name)) {
    return std::nullopt;
  }
  const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const bool alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  const int count = desc->nb_components;
  // One component is grey, three are colour, four are colour with alpha. Grey with alpha has two
  // components and is refused.
  if (!(count == 1 || count == 3 || (count == 4 && alpha)) || (count == 1 && rgb)) {
    return std::nullopt;
  }
  // Full-range Y'CbCr is refused; for RGB the range argument makes no difference.
  if (!rgb && range == AVCOL_RANGE_JPEG) {
    return std::nullopt;
  }
  const int depth = desc->comp[0].depth;
  if (depth < 8 || depth > 16) {
    return std::nullopt;
  }
  const int sampleBytes = depth > 8 ? 2 : 1;
  for (int c = 0; c < count; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    // A step other than the sample size means interleaved components, as in nv12, whose chroma has
    // step 2 at 8 bits. A shift means samples kept in the high bits, as in p010. Neither can be
    // copied row by row.
    if (comp.depth != depth || comp.step != sampleBytes || comp.offset != 0 || comp.shift != 0 ||
        comp.plane != PicturePlaneOfComponent(rgb, c)) {
      return std::nullopt;
    }
  }
  // Allows chroma down to a quarter of the width and half of the height: 4:2:0 (1, 1) and 4:1:1
  // (2, 0) pass, 4:1:0 (2, 2) does not.
  if (desc->log2_chroma_w > 2 || desc->log2_chroma_h > 1 ||
      (rgb && (desc->log2_chroma_w != 0 || desc->log2_chroma_h != 0))) {
    return std::nullopt;
  }
  PlanarPicture picture;
  picture.family = rgb ? SampleFamily::kRgb : SampleFamily::kYCbCr;
  picture.width = width;
  picture.height = height;
  picture.bitDepth = depth;
  picture.chromaShiftX = count == 1 ? 0 : desc->log2_chroma_w;
  picture.chromaShiftY = count == 1 ? 0 : desc->log2_chroma_h;
  picture.hasChroma = count != 1;
  picture.hasAlpha = alpha;
  return picture;
}

// Returns the format itself when it is already usable, and AV_PIX_FMT_NONE when swscale cannot
// read it. The range and the 2 by 2 size are placeholders, as only the layout is being asked
// about.
AVPixelFormat NearestPlanarFormat(AVPixelFormat format) {
  if (PlanarDescriptionOf(format, AVCOL_RANGE_MPEG, 2, 2)) {
    return format;
  }
  const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(format);
  // Hardware frames keep their samples outside ordinary memory, where swscale cannot read them.
  if (source == nullptr || (source->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0) {
    return AV_PIX_FMT_NONE;
  }
  std::vector<AVPixelFormat> candidates;
  for (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_next(nullptr); desc != nullptr;
       desc = av_pix_fmt_desc_next(desc)) {
    const AVPixelFormat candidate = av_pix_fmt_desc_get_id(desc);
    if (PlanarDescriptionOf(candidate, AVCOL_RANGE_MPEG, 2, 2) &&
        sws_isSupportedOutput(candidate) != 0) {
      candidates.push_back(candidate);
    }
  }
  // avcodec_find_best_pix_fmt_of_list reads up to this terminator, so it has to come last.
  candidates.push_back(AV_PIX_FMT_NONE);
  if (sws_isSupportedInput(format) == 0) {
    return AV_PIX_FMT_NONE;
  }
  const bool alpha = (source->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  int loss = 0;
  // With the alpha argument set, dropping alpha counts as a loss, so a source with alpha leans
  // towards a target that keeps it.
  return avcodec_find_best_pix_fmt_of_list(candidates.data(), format, alpha ? 1 : 0, &loss);
}

namespace {

PlanarPicture DescriptionOfFrame(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // The frame's own color_range is not consulted: a frame marked full range is judged by its
  // layout alone.
  const auto description = PlanarDescriptionOf(format, AVCOL_RANGE_MPEG, frame.width, frame.height);
  if (!description) {
    throw ToolError("pixel format " + PixelFormatName(format) + " is not planar");
  }
  return *description;
}

}  // namespace

void FrameToPicture(const AVFrame& frame, PlanarPicture& picture) {
  const PlanarPicture description = DescriptionOfFrame(frame);
  // Keep the planes' storage from frame to frame: only the description changes.
  std::array<std::vector<uint16_t>, 4> planes = std::move(picture.planes);
  picture = description;
  picture.planes = std::move(planes);
  const int count = picture.hasAlpha ? 4 : (picture.hasChroma ? 3 : 1);
  for (int p = 0; p < 4; ++p) {
    std::vector<uint16_t>& plane = picture.planes[p];
    if (p >= count || (p == 3 && !picture.hasAlpha)) {
      // clear() empties the plane but keeps its capacity for a later frame that has it.
      plane.clear();
      continue;
    }
    const int32_t w = picture.planeWidth(p);
    const int32_t h = picture.planeHeight(p);
    plane.resize(picture.planeSamples(p));
    for (int32_t y = 0; y < h; ++y) {
      // linesize can exceed the row's samples because of padding, or be negative for a picture
      // stored bottom up, hence the signed offset. The picture's own rows are packed at exactly w
      // samples.
      const uint8_t* row = frame.data[p] + static_cast<ptrdiff_t>(y) * frame.linesize[p];
      uint16_t* out = plane.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      if (picture.bitDepth > 8) {
        std::memcpy(out, row, static_cast<size_t>(w) * sizeof(uint16_t));
      } else {
        WidenRow(row, out, w);
      }
    }
  }
}

// The frame must already have writable buffers of the picture's format and size; nothing here
// checks that. Only the samples are written, so row padding keeps what it held.
void PictureToFrame(const PlanarPicture& picture, AVFrame& frame) {
  const int count = picture.hasAlpha ? 4 : (picture.hasChroma ? 3 : 1);
  for (int p = 0; p < count; ++p) {
    const int32_t w = picture.planeWidth(p);
    const int32_t h = picture.planeHeight(p);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = frame.data[p] + static_cast<ptrdiff_t>(y) * frame.linesize[p];
      const uint16_t* in = picture.planes[p].data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      if (picture.bitDepth > 8) {
        std::memcpy(row, in, static_cast<size_t>(w) * sizeof(uint16_t));
      } else {
        NarrowRow(in, row, w);
      }
    }
  }
}

// Copies no samples: the result points into the frame, whose buffers must outlive it. Row lengths
// become unsigned here, so linesize must not be negative.
PictureBytes FrameBytes(const AVFrame& frame, const PictureShape& shape) {
  PictureBytes bytes;
  bytes.shape = shape;
  bytes.sampleBytes = shape.bitDepth > 8 ? 2 : 1;
  for (int p = 0; p < 4; ++p) {
    if (shape.hasPlane(p)) {
      bytes.planes[p] = frame.data[p];
      bytes.rowBytes[p] = static_cast<size_t>(frame.linesize[p]);
    }
  }
  return bytes;
}

PictureBytes FrameBytes(const AVFrame& frame) {
  return FrameBytes(frame, DescriptionOfFrame(frame));
}

FrameBufferPool::FrameBufferPool(AVPixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height) {
  constexpr int kAlign = 64;  // what SIMD code on either side likes
  // The width is rounded up first, then each line again in bytes. For 8-bit 4:2:0 at width 50,
  // luma becomes 64; chroma is then 32 and the second rounding makes it 64 too.
  if (av_image_fill_linesizes(linesizes_, format, FFALIGN(width, kAlign)) < 0) {
    throw ToolError("pixel format " + PixelFormatName(format) + " has no picture layout");
  }
  ptrdiff_t strides[4];
  for (int p = 0; p < 4; ++p) {
    linesizes_[p] = FFALIGN(linesizes_[p], kAlign);
    strides[p] = linesizes_[p];
  }
  size_t sizes[4] = {};
  if (av_image_fill_plane_sizes(sizes, format, height, strides) < 0) {
    throw ToolError("pixel format " + PixelFormatName(format) + " has no picture layout");
  }
  for (int p = 0; p < 4; ++p) {
    // Planes the format lacks have size 0 and get no pool, which Allocate takes as the sign to
    // skip them.
    if (sizes[p] > 0) {
      // Room for readers that load a whole vector past the last sample.
      pools_[p] = av_buffer_pool_init(sizes[p] + 16 + kAlign, nullptr);
      if (pools_[p] == nullptr) {
        throw std::bad_alloc();
      }
    }
  }
}

FrameBufferPool::~FrameBufferPool() {
  for (AVBufferPool*& pool : pools_) {
    av_buffer_pool_uninit(&pool);  // buffers still out are freed when they come back
  }
}

// Unreferencing first gives back the frame's old buffers and resets its other fields, such as
// timestamps and colour tags, so the caller has to set those afterwards. Recycled buffers still
// hold old samples.
void FrameBufferPool::Allocate(AVFrame& frame) {
  av_frame_unref(&frame);
  frame.format = format_;
  frame.width = width_;
  frame.height = height_;
  for (int p = 0; p < 4; ++p) {
    if (pools_[p] == nullptr) {
      continue;
    }
    frame.buf[p] = av_buffer_pool_get(pools_[p]);
    if (frame.buf[p] == nullptr) {
      // Returns the planes already obtained, so the frame is left empty rather than half filled.
      av_frame_unref(&frame);
      throw std::bad_alloc();
    }
    frame.data[p] = frame.buf[p]->data;
    frame.linesize[p] = linesizes_[p];
  }
}

namespace {

// swscale numbers its matrices like AVColorSpace, so the value passes straight through; an
// unspecified matrix is taken as BT.601.
const int* CoefficientsOf(AVColorSpace matrix) {
  return sws_getCoefficients(matrix == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU601 : matrix);
}

// RGB always counts as full range, and so do the yuvj formats, whatever coding.range says.
int FullRangeFlag(const PictureCoding& coding) {
  if (IsRgbFormat(coding.format)) {
    return 1;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(coding.format);
  if (desc != nullptr && IsFullRangeFormatName(desc->name)) {
    return 1;
  }
  return coding.range == AVCOL_RANGE_JPEG ? 1 : 0;
}

}  // namespace

PictureConverter::PictureConverter(int width, int height, const PictureCoding& from,
                                   const PictureCoding& to)
    : height_(height), to_(to) {
  // Both sizes are equal, so the bicubic filter matters only where the chroma resolution changes.
  context_.reset(sws_getContext(width, height, from.format, width, height, to.format,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT,
                                nullptr, nullptr, nullptr));
  if (!context_) {
    throw ToolError("cannot convert pictures from " + PixelFormatName(from.format) + " to " +
                    PixelFormatName(to.format));
  }
  // Brightness 0 and 1 << 16 for contrast and saturation, which is 1.0 in 16.16 fixed point, leave
  // the picture's levels unadjusted.
  sws_setColorspaceDetails(context_.get(), CoefficientsOf(from.matrix), FullRangeFlag(from),
                           CoefficientsOf(to.matrix), FullRangeFlag(to), 0, 1 << 16, 1 << 16);
}

// The pool must match the target format and size given to the constructor. The two frames must be
// different objects, because Allocate releases what `out` held before `in` is read.
void PictureConverter::Convert(const AVFrame& in, AVFrame& out, FrameBufferPool& pool) {
  pool.Allocate(out);
  sws_scale(context_.get(), in.data, in.linesize, 0, height_, out.data, out.linesize);
}

}  // namespace vltool
