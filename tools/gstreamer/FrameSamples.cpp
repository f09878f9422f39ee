/*
 * Gives the picture code access to GStreamer video frames in two ways. SamplesOfFrame describes
 * three-plane YUV frames in place without copying samples, so edits go straight into the frame.
 * Packed AYUV and BGRA frames, told apart by IsPackedFrame, are copied by UnpackFrame into
 * separate 16-bit planes and written back by PackFrame. Both of these take the plane order from
 * ComponentsOfPlanes, so each sample returns to the component it came from.
 */
#include "tools/gstreamer/FrameSamples.h"

#include <array>
#include <string>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

[[noreturn]] void RefuseFormat(const GstVideoFormatInfo* format) {
  throw ToolError(std::string("videolimiter takes no ") + GST_VIDEO_FORMAT_INFO_NAME(format) +
                  " frames");
}

// The GStreamer component each picture plane holds: Y', U, V, A keep their
// numbers; R', G', B', A become the planes G', B', R', A.
std::array<int, 4> ComponentsOfPlanes(const GstVideoFormatInfo* format) {
  // GStreamer numbers R', G', B' as 0, 1, 2, so plane 0 takes component 1 and plane 2 takes
  // component 0.
  if (GST_VIDEO_FORMAT_INFO_IS_RGB(format)) {
    return {1, 2, 0, 3};
  }
  return {0, 1, 2, 3};
}

}  // namespace

bool IsPackedFrame(const GstVideoFrame& frame) {
  const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
  return format == GST_VIDEO_FORMAT_AYUV || format == GST_VIDEO_FORMAT_BGRA;
}

PictureBytes SamplesOfFrame(GstVideoFrame& frame) {
  const GstVideoFormatInfo* format = frame.info.finfo;
  // Two-byte samples are read as native integers, so their byte order must be the machine's;
  // single bytes have no order to check.
  if (!GST_VIDEO_FORMAT_INFO_IS_YUV(format) || GST_VIDEO_FORMAT_INFO_N_PLANES(format) != 3 ||
      (GST_VIDEO_FORMAT_INFO_DEPTH(format, 0) > 8 &&
       (GST_VIDEO_FORMAT_INFO_IS_LE(format) != 0) != (G_BYTE_ORDER == G_LITTLE_ENDIAN))) {
    RefuseFormat(format);
  }
  // The pointers collected here are good only while the frame stays mapped.
  PictureBytes samples;
  samples.shape.family = SampleFamily::kYCbCr;
  samples.shape.width = GST_VIDEO_FRAME_WIDTH(&frame);
  samples.shape.height = GST_VIDEO_FRAME_HEIGHT(&frame);
  samples.shape.bitDepth = static_cast<int>(GST_VIDEO_FORMAT_INFO_DEPTH(format, 0));
  samples.shape.chromaShiftX = static_cast<int>(GST_VIDEO_FORMAT_INFO_W_SUB(format, 1));
  samples.shape.chromaShiftY = static_cast<int>(GST_VIDEO_FORMAT_INFO_H_SUB(format, 1));
  samples.sampleBytes = samples.shape.bitDepth > 8 ? 2 : 1;
  // Y', Cb, Cr: the components' own planes, whatever order the format keeps them in.
  for (int c = 0; c < 3; ++c) {
    samples.planes[static_cast<size_t>(c)] =
        static_cast<unsigned char*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
    samples.rowBytes[static_cast<size_t>(c)] =
        static_cast<size_t>(GST_VIDEO_FRAME_COMP_STRIDE(&frame, c));
  }
  return samples;
}

void UnpackFrame(const GstVideoFrame& frame, PlanarPicture& picture) {
  const GstVideoFormatInfo* format = frame.info.finfo;
  if (!IsPackedFrame(frame)) {
    RefuseFormat(format);
  }
  PictureShape shape;
  shape.family = GST_VIDEO_FORMAT_INFO_IS_RGB(format) ? SampleFamily::kRgb : SampleFamily::kYCbCr;
  shape.width = GST_VIDEO_FRAME_WIDTH(&frame);
  shape.height = GST_VIDEO_FRAME_HEIGHT(&frame);
  shape.hasAlpha = true;
  // Replaces the shape alone and leaves the planes' storage for reuse. It must come first, because
  // the planes are sized from it.
  static_cast<PictureShape&>(picture) = shape;
  for (int p = 0; p < 4; ++p) {
    picture.planes[static_cast<size_t>(p)].resize(picture.planeSamples(p));
  }
  const std::array<int, 4> components = ComponentsOfPlanes(format);
  for (int p = 0; p < 4; ++p) {
    const int c = components[static_cast<size_t>(p)];
    const auto* first = static_cast<const unsigned char*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
    const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
    // Bytes between neighbouring pixels of one component: 4 in both packed formats, so pixel 5
    // lies 20 bytes after pixel 0.
    const int step = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c);
    uint16_t* out = picture.planes[static_cast<size_t>(p)].data();
    for (int32_t y = 0; y < shape.height; ++y) {
      const unsigned char* row = first + static_cast<ptrdiff_t>(y) * stride;
      for (int32_t x = 0; x < shape.width; ++x) {
        *out++ = row[static_cast<ptrdiff_t>(x) * step];
      }
    }
  }
}

// Makes no format check: the frame must have the packed format the picture was unpacked from and
// be at least as large as the picture.
void PackFrame(const PlanarPicture& picture, GstVideoFrame& frame) {
  const std::array<int, 4> components = ComponentsOfPlanes(frame.info.finfo);
  for (int p = 0; p < 4; ++p) {
    const int c = components[static_cast<size_t>(p)];
    auto* first = static_cast<unsigned char*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
    const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
    const int step = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c);
    const uint16_t* in = picture.planes[static_cast<size_t>(p)].data();
    for (int32_t y = 0; y < picture.height; ++y) {
      unsigned char* row = first + static_cast<ptrdiff_t>(y) * stride;
      for (int32_t x = 0; x < picture.width; ++x) {
        // Keeps the low 8 bits, so samples must lie within 0 to 255; 256 would be written as 0.
        row[static_cast<ptrdiff_t>(x) * step] = static_cast<unsigned char>(*in++);
      }
    }
  }
}

}  // namespace vltool
