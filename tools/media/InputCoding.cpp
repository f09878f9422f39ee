#include "tools/media/InputCoding.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "tools/media/LibavHandles.h"

namespace vltool {

namespace {

// Enough for the longest groups of broadcast and web deliveries (10 s at 60 fps).
constexpr int kMostPictures = 600;

struct InputFree {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

void ReadDeclaredRates(const AVStream& stream, InputCoding& coding) {
  coding.bitRate = stream.codecpar->bit_rate;
  for (int i = 0; i < stream.nb_side_data; ++i) {
    const AVPacketSideData& data = stream.side_data[i];
    if (data.type == AV_PKT_DATA_CPB_PROPERTIES && data.size >= sizeof(AVCPBProperties)) {
      const auto* cpb = reinterpret_cast<const AVCPBProperties*>(data.data);
      coding.maxRate = cpb->max_bitrate;
      coding.bufferSize = cpb->buffer_size;
    }
  }
}

char TypeLetter(const AVFrame& frame) {
  const char letter = av_get_picture_type_char(frame.pict_type);
  return letter == '?' && frame.key_frame != 0 ? 'I' : letter;
}

}  // namespace

InputCoding ProbeInputCoding(const AVFormatContext& container, int streamIndex) {
  InputCoding coding;
  const AVStream& stream = *container.streams[streamIndex];
  ReadDeclaredRates(stream, coding);
  const AVCodecDescriptor* kind = avcodec_descriptor_get(stream.codecpar->codec_id);
  if (kind != nullptr && (kind->props & AV_CODEC_PROP_INTRA_ONLY) != 0) {
    coding.intraOnly = true;
    coding.gopLength = 1;
    coding.bFrames = 0;
    return coding;
  }
  const bool again =
      container.pb != nullptr && (container.pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 &&
      container.url != nullptr && !std::string_view(container.url).starts_with("pipe:");
  AVFormatContext* opened = nullptr;
  if (!again || avformat_open_input(&opened, container.url, container.iformat, nullptr) < 0) {
    return coding;
  }
  std::unique_ptr<AVFormatContext, InputFree> file(opened);
  if (avformat_find_stream_info(file.get(), nullptr) < 0 ||
      streamIndex >= static_cast<int>(file->nb_streams)) {
    return coding;
  }
  const AVCodecParameters& par = *file->streams[streamIndex]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  CodecContextPtr decoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
  if (!decoder || avcodec_parameters_to_context(decoder.get(), &par) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return coding;
  }
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  std::string types;  // display order, from the first key picture
  bool secondKey = false;
  auto receive = [&] {
    while (!secondKey && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      const bool key = frame->key_frame != 0 || frame->pict_type == AV_PICTURE_TYPE_I;
      if (key && !types.empty()) {
        secondKey = true;
      } else if (key || !types.empty()) {
        types += TypeLetter(*frame);
      }
      av_frame_unref(frame.get());
    }
  };
  while (!secondKey && static_cast<int>(types.size()) < kMostPictures &&
         av_read_frame(file.get(), packet.get()) >= 0) {
    if (packet->stream_index == streamIndex &&
        avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
      receive();
    }
    av_packet_unref(packet.get());
  }
  if (!secondKey) {
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
  }
  if (types.empty()) {
    return coding;
  }
  coding.firstGop = types;
  coding.intraOnly = types.find_first_not_of('I') == std::string::npos;
  coding.gopLength = secondKey ? static_cast<int>(types.size()) : 0;
  if (coding.intraOnly) {
    coding.gopLength = 1;
  }
  int run = 0;
  coding.bFrames = 0;
  for (const char type : types) {
    run = type == 'B' ? run + 1 : 0;
    coding.bFrames = std::max(coding.bFrames, run);
  }
  return coding;
}

}  // namespace vltool
