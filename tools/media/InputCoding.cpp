#include "tools/media/InputCoding.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/media/GroupClosing.h"
#include "tools/media/LibavHandles.h"

namespace vltool {

namespace {

// Enough for the longest groups of broadcast and web deliveries (10 s at 60 fps).
constexpr int kMostPictures = 600;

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
  // The H.264 decoder exports no CPB properties: its sequence header's HRD.
  const AVCodecParameters& par = *stream.codecpar;
  if (par.codec_id == AV_CODEC_ID_H264 && par.extradata != nullptr) {
    coding.avcHeader =
        ReadAvcSequenceHeader(par.extradata, static_cast<size_t>(par.extradata_size));
  }
  if (coding.avcHeader && coding.avcHeader->nalHrd && coding.maxRate == 0) {
    const AvcHrd& hrd = *coding.avcHeader->nalHrd;
    coding.maxRate = hrd.bitRate;
    coding.bufferSize = hrd.bufferSize;
    coding.paddedRate = hrd.constantRate;
    if (hrd.constantRate) {
      coding.bitRate = hrd.bitRate;
    }
  }
}

struct KeyPictures {
  int64_t firstBits = 0;        // the first key picture's coded size
  std::vector<uint8_t> second;  // the bytes of the next group's key picture
};

// Whether the group that `key` starts is closed, where the codec says so
// in its headers.
std::optional<bool> GroupClosed(const AVCodecParameters& par, const std::vector<uint8_t>& key) {
  if (par.codec_id == AV_CODEC_ID_MPEG1VIDEO || par.codec_id == AV_CODEC_ID_MPEG2VIDEO) {
    return MpegGroupClosed(key.data(), key.size());
  }
  if (par.codec_id == AV_CODEC_ID_H264) {
    // An avcC record (first byte 1) says how long each unit's length is.
    const int lengthSize = par.extradata_size > 4 && par.extradata[0] == 1
                               ? (par.extradata[4] & 3) + 1
                               : 0;
    return AvcGroupClosed(key.data(), key.size(), lengthSize);
  }
  return std::nullopt;
}

char TypeLetter(const AVFrame& frame) {
  const char letter = av_get_picture_type_char(frame.pict_type);
  return letter == '?' && frame.key_frame != 0 ? 'I' : letter;
}

// The first group's picture types in display order ("IBBP..."), followed by
// '|' when the next key picture was met, from the codec's parser alone (the
// slice headers, no picture decoded): empty when the codec has no parser or
// it tells no type. `keys` gets the first key picture's coded size and the
// second's bytes.
std::string ParsedFirstGop(AVFormatContext& file, int streamIndex, const AVCodecParameters& par,
                           KeyPictures& keys) {
  std::unique_ptr<AVCodecParserContext, void (*)(AVCodecParserContext*)> parser(
      av_parser_init(par.codec_id), av_parser_close);
  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  CodecContextPtr context(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
  if (!parser || !context || avcodec_parameters_to_context(context.get(), &par) < 0) {
    return "";
  }
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::vector<std::pair<int64_t, char>> pictures;  // pts, type
  bool secondKey = false;
  int64_t secondKeyPts = 0;
  bool done = false;
  PacketPtr packet = NewPacket();
  while (!done && static_cast<int>(pictures.size()) < kMostPictures &&
         av_read_frame(&file, packet.get()) >= 0) {
    if (packet->stream_index == streamIndex) {
      uint8_t* out = nullptr;
      int outSize = 0;
      av_parser_parse2(parser.get(), context.get(), &out, &outSize, packet->data, packet->size,
                       packet->pts, packet->dts, packet->pos);
      const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0 || parser->key_frame == 1;
      const char type = av_get_picture_type_char(static_cast<AVPictureType>(parser->pict_type));
      if (type == '?' || packet->pts == AV_NOPTS_VALUE) {
        return "";
      }
      if (secondKey) {
        // After the next key picture in coding order come the pictures of
        // an open group shown before it: they are this group's.
        if (key || packet->pts > secondKeyPts) {
          done = true;
        } else {
          pictures.emplace_back(packet->pts, type);
        }
      } else if (key && !pictures.empty()) {
        keys.second.assign(packet->data, packet->data + packet->size);
        secondKey = true;
        secondKeyPts = packet->pts;
      } else if (key || !pictures.empty()) {
        if (pictures.empty()) {
          keys.firstBits = int64_t{packet->size} * 8;
        }
        pictures.emplace_back(packet->pts, key ? 'I' : type);
      }
    }
    av_packet_unref(packet.get());
  }
  // Coding order to display order.
  std::sort(pictures.begin(), pictures.end());
  std::string types;
  for (const auto& [pts, type] : pictures) {
    types += type;
  }
  return types.empty() ? types : types + (secondKey ? "|" : "");
}

// The same from decoded pictures, for a codec whose parser tells no type.
std::string DecodedFirstGop(AVFormatContext& file, int streamIndex, const AVCodecParameters& par) {
  if (av_seek_frame(&file, streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0) {
    return "";
  }
  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  CodecContextPtr decoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
  if (!decoder || avcodec_parameters_to_context(decoder.get(), &par) < 0) {
    return "";
  }
  // Only the pictures' types are wanted, not their samples: on every core,
  // with neither the inverse transform nor the loop filter.
  decoder->thread_count = 0;
  decoder->skip_idct = AVDISCARD_ALL;
  decoder->skip_loop_filter = AVDISCARD_ALL;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return "";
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
         av_read_frame(&file, packet.get()) >= 0) {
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
  return types.empty() ? types : types + (secondKey ? "|" : "");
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
  InputContextPtr file(opened);
  if (avformat_find_stream_info(file.get(), nullptr) < 0 ||
      streamIndex >= static_cast<int>(file->nb_streams)) {
    return coding;
  }
  const AVCodecParameters& par = *file->streams[streamIndex]->codecpar;
  KeyPictures keys;
  std::string types = ParsedFirstGop(*file, streamIndex, par, keys);
  coding.firstPictureBits = keys.firstBits;
  if (types.empty()) {
    types = DecodedFirstGop(*file, streamIndex, par);
  }
  const bool secondKey = !types.empty() && types.back() == '|';
  if (secondKey) {
    types.pop_back();
  }
  if (types.empty()) {
    return coding;
  }
  coding.firstGop = types;
  coding.intraOnly = types.find_first_not_of('I') == std::string::npos;
  coding.gopLength = secondKey ? static_cast<int>(types.size()) : 0;
  if (coding.intraOnly) {
    coding.gopLength = 1;
  } else if (!keys.second.empty()) {
    coding.closedGroups = GroupClosed(par, keys.second);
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
