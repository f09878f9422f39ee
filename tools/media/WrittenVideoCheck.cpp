/*
 * Reads a finished video file back through libavformat and libavcodec and throws ToolError at the
 * first sign that it does not hold what was written. A single pass over the packets does two jobs:
 * the leading packets of the stream go through a decoder, the later ones are only counted. The
 * totals are compared after the loop, once the decoder has been drained, because a decoder may
 * hold pictures back until then.
 */
#include "tools/media/WrittenVideoCheck.h"

#include <new>

#include "tools/frame/ToolError.h"
#include "tools/media/CodecThreads.h"
#include "tools/media/LibavHandles.h"

namespace vltool {

void CheckWrittenVideo(const std::string& path, const std::string& name, int streamIndex,
                       int64_t pictures, int mostThreads) {
  const std::string failed = name + ": the written video does not decode";
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    throw ToolError(failed + " (the file cannot be read back)");
  }
  // The handle takes ownership only here: when avformat_open_input fails it leaves nothing behind
  // to free.
  InputContextPtr file(opened);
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
  decoder->thread_count = BoundedThreadCount(0, mostThreads);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    throw ToolError(failed + " (its decoder does not open)");
  }
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  int64_t decoded = 0;
  // Takes out every picture the decoder has ready. EAGAIN (it wants another packet) and EOF (it is
  // drained) are the normal ends; other errors throw.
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
  // The pictures up to the second key picture, at most kDecodedPictures of
  // them, are decoded: what the container makes of the stream (its header,
  // its codec tag) shows on the first pictures. The rest are counted only,
  // so that the check costs a transcode no second decoding.
  constexpr int64_t kDecodedPictures = 12;
  int64_t sent = 0;
  int64_t counted = 0;
  int64_t keys = 0;
  bool decoding = true;
  for (;;) {
    const int read = av_read_frame(file.get(), packet.get());
    if (read == AVERROR_EOF) {
      break;
    }
    if (read < 0) {
      throw ToolError(failed + " (" + AvErrorText(read) + ")");
    }
    if (packet->stream_index == streamIndex) {
      keys += (packet->flags & AV_PKT_FLAG_KEY) != 0 ? 1 : 0;
      // Once false it stays false. With key pictures at packets 0 and 5, packets 0 to 4 are
      // decoded; with no second key, `sent` stops it after 12.
      decoding = decoding && keys < 2 && sent < kDecodedPictures;
      if (decoding) {
        const int result = avcodec_send_packet(decoder.get(), packet.get());
        if (result < 0) {
          throw ToolError(failed + " (picture " + std::to_string(decoded) + ": " +
                          AvErrorText(result) + ")");
        }
        ++sent;
        // Emptying the decoder after each packet keeps the next send from being refused with
        // EAGAIN.
        receive();
      } else {
        ++counted;
      }
    }
    av_packet_unref(packet.get());
  }
  // A null packet starts draining, so pictures delayed by reordering or by decoder threads come
  // out before the counts are compared.
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  if (decoded != sent) {
    throw ToolError(failed + " (its first " + std::to_string(sent) + " pictures give " +
                    std::to_string(decoded) + ")");
  }
  if (sent + counted != pictures) {
    throw ToolError(failed + " (it holds " + std::to_string(sent + counted) +
                    " pictures of the " + std::to_string(pictures) + " written)");
  }
}

}  // namespace vltool
