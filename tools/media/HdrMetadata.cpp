/*
 * Collects a stream's mastering colour volume and light levels, then passes them on as side data
 * of an output stream and as text in an encoder's parameter option. Reading takes the stream's
 * side data first and decodes a picture only for a record that is missing there. For the option,
 * AddHdrEncoderOptions gets its name from HdrParamsKey, hands the value already set to HdrParams
 * and appends what comes back. On both ways out, an entry that is already there stays as it is.
 * The encoder names in HdrParamsKey and in the table of HdrParams have to match.
 */
#include "tools/media/HdrMetadata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/media/LibavHandles.h"

namespace vltool {

namespace {

// A picture decoded from the file holds what its bitstream says; a handful
// of packets is enough to reach the first one.
constexpr int kPacketsToFirstPicture = 64;

// Copies the record out, so the result does not depend on the stream's buffer. A record shorter
// than the struct counts as missing; a longer one is accepted and its tail ignored.
template <typename Record>
std::optional<Record> StreamRecord(const AVStream& stream, AVPacketSideDataType type) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&stream, type, &size);
  if (data == nullptr || size < sizeof(Record)) {
    return std::nullopt;
  }
  Record record;
  std::memcpy(&record, data, sizeof record);
  return record;
}

// The same for a picture's side data; the copy lets ReadHdrMetadata release the picture and still
// keep the record.
template <typename Record>
std::optional<Record> FrameRecord(const AVFrame& frame, AVFrameSideDataType type) {
  const AVFrameSideData* data = av_frame_get_side_data(&frame, type);
  if (data == nullptr || data->size < sizeof(Record)) {
    return std::nullopt;
  }
  Record record;
  std::memcpy(&record, data->data, sizeof record);
  return record;
}

// FFmpeg flags the two halves separately, and the fields of an unflagged half hold no usable
// values.
bool Complete(const AVMasteringDisplayMetadata& mastering) {
  return mastering.has_primaries != 0 && mastering.has_luminance != 0;
}

// The first picture of stream `index` in the file, or none.
FramePtr FirstPicture(const std::string& path, int index) {
  // A second, separate opening of the file, so reading packets here does not move the caller's own
  // container.
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    return nullptr;
  }
  // Owns the container from here on, so each return below closes it; `opened` stays as a plain
  // pointer to it.
  const InputContextPtr container(opened);
  if (avformat_find_stream_info(opened, nullptr) < 0 || index < 0 ||
      static_cast<unsigned>(index) >= opened->nb_streams) {
    return nullptr;
  }
  const AVCodecParameters& par = *opened->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  // avcodec_alloc_context3 accepts a null codec, so an unknown codec is caught here, before
  // avcodec_open2.
  if (codec == nullptr || !decoder || avcodec_parameters_to_context(decoder.get(), &par) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return nullptr;
  }
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  // Only packets of the wanted stream count towards the limit; those of other streams are read
  // past.
  for (int sent = 0; sent < kPacketsToFirstPicture;) {
    const int read = av_read_frame(opened, packet.get());
    if (read < 0) {
      // At the end of the file a null packet drains the decoder, which brings out a picture it was
      // still holding back, as in a file with a single picture.
      avcodec_send_packet(decoder.get(), nullptr);
      return avcodec_receive_frame(decoder.get(), frame.get()) >= 0 ? std::move(frame) : nullptr;
    }
    if (packet->stream_index == index) {
      ++sent;
      avcodec_send_packet(decoder.get(), packet.get());
      // A failure here mostly means the decoder wants more data, so the loop goes on to the next
      // packet.
      if (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
        return frame;
      }
    }
    av_packet_unref(packet.get());
  }
  return nullptr;
}

// A chromaticity or a luminance in the units x264 and x265 take (0.00002 and
// 0.0001 cd/m2), or in SVT-AV1's decimals.
long long Units(AVRational value, double unit) {
  // 0.265 / 0.00002 gives 13250, and 1000 cd/m2 / 0.0001 gives 10000000. Rounding matters because
  // the floating-point quotient can fall just below the whole number, which a plain cast would cut
  // to one less.
  return std::llround(av_q2d(value) / unit);
}

std::string Decimal(AVRational value) {
  char text[32];
  // Four places, so 0.265 becomes "0.2650" and a luminance of 0.0001 still shows.
  std::snprintf(text, sizeof text, "%.4f", av_q2d(value));
  return text;
}

// G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min), in the encoder's units.
std::string MasteringText(const AVMasteringDisplayMetadata& m, bool decimals) {
  // The unit applies to the whole-number form only: an x of 0.17 becomes "8500", or "0.1700" with
  // decimals.
  auto chroma = [&](AVRational value) {
    return decimals ? Decimal(value) : std::to_string(Units(value, 0.00002));
  };
  auto light = [&](AVRational value) {
    return decimals ? Decimal(value) : std::to_string(Units(value, 0.0001));
  };
  auto point = [&](const char* name, const AVRational* xy) {
    return std::string(name) + "(" + chroma(xy[0]) + "," + chroma(xy[1]) + ")";
  };
  // FFmpeg keeps the primaries in the order R, G, B.
  return point("G", m.display_primaries[1]) + point("B", m.display_primaries[2]) +
         point("R", m.display_primaries[0]) + point("WP", m.white_point) + "L(" +
         light(m.max_luminance) + "," + light(m.min_luminance) + ")";
}

// Whether `given` ("key=value:key=value") sets `key`.
bool Sets(std::string_view given, std::string_view key) {
  // The last entry has no ':' after it, so npos is capped to the size, and `at` then passes the
  // size and ends the loop. In "a=1:hdr10" the entries are 0 to 3 and 4 to 9, then `at` is 10
  // against a size of 9.
  for (size_t at = 0; at <= given.size();) {
    const size_t end = std::min(given.find(':', at), given.size());
    const std::string_view entry = given.substr(at, end - at);
    // Without '=' the whole entry is the key, so a bare "hdr10" counts as set. The comparison is
    // exact: "cll" is not found in "max-cll=1000,400".
    if (entry.substr(0, entry.find('=')) == key) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

HdrMetadata ReadHdrMetadata(const std::string& path, const AVStream& stream) {
  HdrMetadata metadata;
  metadata.mastering =
      StreamRecord<AVMasteringDisplayMetadata>(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA);
  metadata.lightLevel = StreamRecord<AVContentLightMetadata>(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL);
  // Opening and decoding the file again is the costly part, so it is skipped when the stream
  // supplied both records.
  if (!metadata.mastering || !metadata.lightLevel) {
    if (const FramePtr first = FirstPicture(path, stream.index)) {
      if (!metadata.mastering) {
        metadata.mastering = FrameRecord<AVMasteringDisplayMetadata>(
            *first, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
      }
      if (!metadata.lightLevel) {
        metadata.lightLevel =
            FrameRecord<AVContentLightMetadata>(*first, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
      }
    }
  }
  if (metadata.mastering && !Complete(*metadata.mastering)) {
    metadata.mastering.reset();  // half a colour volume tells a display nothing it can use
  }
  return metadata;
}

void AddHdrSideData(const HdrMetadata& metadata, AVStream& stream) {
  auto add = [&](AVPacketSideDataType type, const void* record, size_t size) {
    if (av_stream_get_side_data(&stream, type, nullptr) != nullptr) {
      return;
    }
    // The stream owns the new buffer; null means the allocation failed.
    uint8_t* data = av_stream_new_side_data(&stream, type, size);
    if (data == nullptr) {
      throw std::bad_alloc();
    }
    std::memcpy(data, record, size);
  };
  if (metadata.mastering) {
    add(AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &*metadata.mastering, sizeof *metadata.mastering);
  }
  if (metadata.lightLevel) {
    add(AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &*metadata.lightLevel, sizeof *metadata.lightLevel);
  }
}

// The match is on the exact name; the empty result makes AddHdrEncoderOptions leave the options
// alone.
std::string_view HdrParamsKey(std::string_view encoder) {
  if (encoder == "libx265") {
    return "x265-params";
  }
  if (encoder == "libx264") {
    return "x264-params";
  }
  if (encoder == "libsvtav1") {
    return "svtav1-params";
  }
  return "";
}

std::string HdrParams(const HdrMetadata& metadata, std::string_view encoder,
                      std::string_view given) {
  struct Names {
    std::string_view encoder;
    std::string_view signal;  // a switch that turns the metadata's SEI on, or none
    std::string_view mastering, lightLevel;
    bool decimals;
  };
  constexpr Names kNames[] = {
      {"libx265", "hdr10", "master-display", "max-cll", false},
      {"libx264", "", "mastering-display", "cll", false},
      {"libsvtav1", "", "mastering-display", "content-light", true},
  };
  std::string params;
  auto add = [&](std::string_view key, const std::string& value) {
    // Decided key by key: a user who sets only the light level still gets the mastering entry.
    if (!Sets(given, key)) {
      params += (params.empty() ? "" : ":") + std::string(key) + "=" + value;
    }
  };
  for (const Names& names : kNames) {
    // Empty metadata is skipped as well, or "hdr10=1" would be written with no record behind it.
    if (names.encoder != encoder || metadata.empty()) {
      continue;
    }
    if (!names.signal.empty()) {
      add(names.signal, "1");
    }
    if (metadata.mastering) {
      add(names.mastering, MasteringText(*metadata.mastering, names.decimals));
    }
    if (metadata.lightLevel) {
      add(names.lightLevel, std::to_string(metadata.lightLevel->MaxCLL) + "," +
                                std::to_string(metadata.lightLevel->MaxFALL));
    }
  }
  return params;
}

void AddHdrEncoderOptions(const HdrMetadata& metadata, std::string_view encoder,
                          AVDictionary** options) {
  const std::string key(HdrParamsKey(encoder));
  if (key.empty()) {
    return;
  }
  const AVDictionaryEntry* given = av_dict_get(*options, key.c_str(), nullptr, 0);
  // Copied because av_dict_set below replaces the entry this value belongs to.
  const std::string before = given != nullptr ? given->value : "";
  const std::string added = HdrParams(metadata, encoder, before);
  if (!added.empty()) {
    // Setting a key replaces its value, so the earlier text goes in front: for libx265, "crf=18"
    // with only a light level of 1000 and 400 becomes "crf=18:hdr10=1:max-cll=1000,400".
    av_dict_set(options, key.c_str(), (before.empty() ? added : before + ":" + added).c_str(), 0);
  }
}

}  // namespace vltool
