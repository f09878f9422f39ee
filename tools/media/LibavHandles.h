// FFmpeg's library objects held so that they are freed on every way out, and
// the one way their error codes become text.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace vltool {

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ScaleContextFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct InputContextFree {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextFree>;
// A file opened for reading (avformat_open_input).
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextFree>;

// Throws std::bad_alloc when the library could not allocate.
FramePtr NewFrame();
PacketPtr NewPacket();

// The library's text for an error code, e.g. "Invalid data found when processing input".
std::string AvErrorText(int code);

// The library's name for a pixel format ("yuv422p10le"), "none" for none.
std::string PixelFormatName(AVPixelFormat format);

}  // namespace vltool
