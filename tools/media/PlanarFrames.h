// FFmpeg's decoded pictures (AVFrame) to and from PlanarPicture: which pixel
// formats hold their samples the way a PlanarPicture does, the nearest such
// format for any other, and swscale conversions between formats of one size.
#pragma once

#include <array>
#include <optional>

#include "tools/frame/PlanarPicture.h"
#include "tools/media/LibavHandles.h"

namespace vltool {

// A format whose every component lies in a plane of its own, 8 to 16 bits in
// this machine's byte order: planar Y'CbCr (any subsampling up to 4:1:1 and
// 4:2:0) with or without alpha, gray, gbrp(a). Y'CbCr counts only in limited
// range (full range "yuvj" and the like need converting first). The picture
// returned has the description set and no planes.
std::optional<PlanarPicture> PlanarDescriptionOf(AVPixelFormat format, AVColorRange range,
                                                 int width, int height);

// The planar format nearest to `format` (itself when it is one), as the
// library ranks losses; AV_PIX_FMT_NONE when there is none.
AVPixelFormat NearestPlanarFormat(AVPixelFormat format);

// Y'CbCr or RGB: what a format's samples stand for.
bool IsRgbFormat(AVPixelFormat format);

// Copies the samples of a frame in a planar format (PlanarDescriptionOf holds
// for it) into `picture`, which takes the frame's description.
void FrameToPicture(const AVFrame& frame, PlanarPicture& picture);

// Copies the samples of `picture` into `frame`, whose format, size and buffers
// are set and match the picture's description.
void PictureToFrame(const PlanarPicture& picture, AVFrame& frame);

// The samples of a frame in a planar format where the frame holds them, as
// `shape` (PlanarDescriptionOf the frame) describes them.
PictureBytes FrameBytes(const AVFrame& frame, const PictureShape& shape);
// The same, the description the frame's own (as FrameToPicture takes it).
PictureBytes FrameBytes(const AVFrame& frame);

// Picture buffers of one format and size, reused from frame to frame instead
// of being allocated (and their pages faulted in) anew: a buffer comes back
// when the last reference to it goes, wherever that is. Safe on many threads.
class FrameBufferPool {
 public:
  FrameBufferPool(AVPixelFormat format, int width, int height);
  ~FrameBufferPool();
  FrameBufferPool(const FrameBufferPool&) = delete;
  FrameBufferPool& operator=(const FrameBufferPool&) = delete;
  // `frame` is emptied and gets the format, size and buffers.
  void Allocate(AVFrame& frame);

 private:
  AVPixelFormat format_;
  int width_;
  int height_;
  int linesizes_[4] = {};
  std::array<AVBufferPool*, 4> pools_ = {};
};

// The colour a picture's samples are coded in, as far as a conversion needs it.
struct PictureCoding {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;  // Y'CbCr <-> RGB; unspecified: Rec. 601
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;  // unspecified: limited for Y'CbCr
};

// swscale from one coding to another at one size. Not for sharing between
// threads: one per worker.
class PictureConverter {
 public:
  PictureConverter(int width, int height, const PictureCoding& from, const PictureCoding& to);
  // `out` is emptied and gets the converted samples in buffers of the pool's.
  void Convert(const AVFrame& in, AVFrame& out, FrameBufferPool& pool);

 private:
  int height_;
  PictureCoding to_;
  ScaleContextPtr context_;
};

}  // namespace vltool
