#include "tools/media/WrittenVideoCheck.h"

#include <new>

#include "tools/frame/ToolError.h"
#include "tools/media/LibavHandles.h"

namespace vltool {

namespace {

struct InputFree {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

}  // namespace

void CheckWrittenVideo(const std::string& path, const std::string& name, int streamIndex,
                       int64_t pictures) {
  const std::string failed = name + ": the written video does not decode";
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    throw ToolError(failed + " (the file cannot be read back)");
  }
  std::unique_ptr<AVFormatContext, InputFree> file(opened);
  if (avformat_find_stream_info(file.get(), nullptr) < 0 || streamIndex < 0 ||
      streamIndex >= static_cast<int>(file->nb_streams)) {
    throw ToolError(failed + " (its video stream cannot be found)");
  }
  const AVCodecParameters& par = *file->streams[streamIndex]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  if (codec == nullptr) {
    throw ToolError(failed + " (no decoder for " + avcodec_get_name(par.codec_id) + ")");
  }
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), &par) < 0) {
    throw std::bad_alloc();
  }
  decoder->thread_count = 0;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    throw ToolError(failed + " (its decoder does not open)");
  }
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  int64_t decoded = 0;
  auto receive = [&] {
    for (;;) {
      const int result = avcodec_receive_frame(decoder.get(), frame.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        return;
      }
      if (result < 0 || frame->decode_error_flags != 0 ||
          (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        throw ToolError(failed + " (picture " + std::to_string(decoded) + " is damaged)");
      }
      ++decoded;
      av_frame_unref(frame.get());
    }
  };
  for (;;) {
    const int read = av_read_frame(file.get(), packet.get());
    if (read == AVERROR_EOF) {
      break;
    }
    if (read < 0) {
      throw ToolError(failed + " (" + AvErrorText(read) + ")");
    }
    if (packet->stream_index == streamIndex) {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      if (sent < 0) {
        throw ToolError(failed + " (picture " + std::to_string(decoded) + ": " + AvErrorText(sent) +
                        ")");
      }
      receive();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  if (decoded != pictures) {
    throw ToolError(failed + " (it gives " + std::to_string(decoded) + " pictures of the " +
                    std::to_string(pictures) + " written)");
  }
}

}  // namespace vltool
