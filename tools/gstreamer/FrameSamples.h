// A mapped GStreamer video frame as the planar limiter's samples: the formats
// the element offers and how each maps. Planar Y'CbCr is limited where its
// samples lie; the packed formats (AYUV, BGRA) go through a picture of planes.
#pragma once

#include <gst/video/video.h>

#include "tools/frame/PlanarPicture.h"

// The caps' format list: planar Y'CbCr at 8, 10 and 12 bits (little-endian),
// packed 8-bit Y'CbCr with alpha and B'G'R' with alpha.
#define VL_ELEMENT_FORMATS                                                                       \
  "{ I420, Y42B, Y444, I420_10LE, I422_10LE, Y444_10LE, I420_12LE, I422_12LE, Y444_12LE, AYUV, " \
  "BGRA }"

namespace vltool {

// True for AYUV and BGRA, whose components share one plane.
bool IsPackedFrame(const GstVideoFrame& frame);

// A planar frame's samples where they lie. Throws ToolError for a format the
// element does not offer.
PictureBytes SamplesOfFrame(GstVideoFrame& frame);

// A packed frame's samples into `picture` (Y', Cb, Cr, A or G', B', R', A
// planes, reusing its storage) and back.
void UnpackFrame(const GstVideoFrame& frame, PlanarPicture& picture);
void PackFrame(const PlanarPicture& picture, GstVideoFrame& frame);

}  // namespace vltool
