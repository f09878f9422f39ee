#include "tools/gstreamer/FrameSamples.h"

#include <string>

#include "tools/frame/ToolError.h"

namespace vltool {

PictureBytes SamplesOfFrame(GstVideoFrame& frame) {
  const GstVideoFormatInfo* format = frame.info.finfo;
  if (!GST_VIDEO_FORMAT_INFO_IS_YUV(format) || GST_VIDEO_FORMAT_INFO_N_PLANES(format) != 3 ||
      (GST_VIDEO_FORMAT_INFO_DEPTH(format, 0) > 8 &&
       (GST_VIDEO_FORMAT_INFO_IS_LE(format) != 0) != (G_BYTE_ORDER == G_LITTLE_ENDIAN))) {
    throw ToolError(std::string("videolimiter takes no ") + GST_VIDEO_FORMAT_INFO_NAME(format) +
                    " frames");
  }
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
    const guint plane = GST_VIDEO_FORMAT_INFO_PLANE(format, c);
    samples.planes[static_cast<size_t>(c)] =
        static_cast<unsigned char*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
    samples.rowBytes[static_cast<size_t>(c)] =
        static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane));
  }
  return samples;
}

}  // namespace vltool
