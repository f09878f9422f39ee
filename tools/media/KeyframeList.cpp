/*
 * Finds which pictures of a video are key pictures, numbered in display order, without decoding.
 * One pass over the file collects a time and a key flag for each packet of the chosen video
 * stream. The times are then sorted, and a key packet's number is the place of its time among
 * them. A read error other than the end of the file throws, so no partial list is returned.
 */
#include "tools/media/KeyframeList.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/frame/ToolError.h"
#include "tools/media/LibavHandles.h"

namespace vltool {

KeyframeList ListKeyframes(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);  // the program reports failures itself, in one line
  AVFormatContext* opened = nullptr;
  int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    throw ToolError("cannot read " + path + ": " + AvErrorText(result));
  }
  // Owned only once opening has succeeded, since a failed avformat_open_input frees the context
  // itself; from here on each throw closes the file.
  const InputContextPtr container(opened);
  result = avformat_find_stream_info(opened, nullptr);
  if (result < 0) {
    throw ToolError("cannot read " + path + ": " + AvErrorText(result));
  }
  const int video = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) {
    throw ToolError(path + " has no video stream");
  }
  for (unsigned i = 0; i < opened->nb_streams; ++i) {
    opened->streams[i]->discard = static_cast<int>(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  AVStream& stream = *opened->streams[video];
  KeyframeList list;
  const AVRational rate = av_guess_frame_rate(opened, &stream, nullptr);
  if (rate.num > 0 && rate.den > 0) {
    list.rateNum = rate.num;
    list.rateDen = rate.den;
  }
  const AVCodecDescriptor* codec = avcodec_descriptor_get(stream.codecpar->codec_id);
  list.intraOnly = codec != nullptr && (codec->props & AV_CODEC_PROP_INTRA_ONLY) != 0;

  // Each packet's display time (its pts, else its dts, else its place) and
  // key flag, in file order; the display order is the order of the times.
  std::vector<std::pair<int64_t, bool>> packets;
  const PacketPtr packet = NewPacket();
  for (;;) {
    result = av_read_frame(opened, packet.get());
    if (result == AVERROR_EOF) {
      break;
    }
    if (result < 0) {
      throw ToolError("cannot read " + path + ": " + AvErrorText(result));
    }
    if (packet->stream_index == video) {
      int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (time == AV_NOPTS_VALUE) {
        // With no timestamp at all, the packet is placed one tick after the one before it in the
        // file, the first at 0.
        time = packets.empty() ? 0 : packets.back().first + 1;
      }
      packets.emplace_back(time, (packet->flags & AV_PKT_FLAG_KEY) != 0);
    }
    av_packet_unref(packet.get());
  }
  list.frames = static_cast<int64_t>(packets.size());
  std::vector<int64_t> times;
  times.reserve(packets.size());
  for (const auto& [time, key] : packets) {
    times.push_back(time);
  }
  std::sort(times.begin(), times.end());
  for (const auto& [time, key] : packets) {
    if (key) {
      // Key times 0 and 6 in file order 0, 3, 1, 2, 6 sort to 0, 1, 2, 3, 6 and give frames 0 and
      // 4. Equal times share the first one's place, hence the removal of duplicates below.
      list.keyframes.push_back(std::lower_bound(times.begin(), times.end(), time) - times.begin());
    }
  }
  std::sort(list.keyframes.begin(), list.keyframes.end());
  list.keyframes.erase(std::unique(list.keyframes.begin(), list.keyframes.end()),
                       list.keyframes.end());
  return list;
}

}  // namespace vltool
