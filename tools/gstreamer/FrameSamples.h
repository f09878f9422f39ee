// A mapped GStreamer video frame as the planar limiter's samples, where they
// lie: the formats the element offers and how each maps.
#pragma once

#include <gst/video/video.h>

#include "tools/frame/PlanarPicture.h"

// The caps' format list: planar Y'CbCr, 8, 10 and 12 bits, little-endian.
#define VL_ELEMENT_FORMATS \
  "{ I420, Y42B, Y444, I420_10LE, I422_10LE, Y444_10LE, I420_12LE, I422_12LE, Y444_12LE }"

namespace vltool {

// Throws ToolError for a format the element does not offer.
PictureBytes SamplesOfFrame(GstVideoFrame& frame);

}  // namespace vltool
