#include "tools/media/SegmentJoin.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>

#include "tools/frame/ToolError.h"
#include "tools/media/LibavHandles.h"
#include "tools/media/VideoReader.h"
#include "tools/media/VideoWriter.h"

namespace vltool {

namespace {

// One segment open for reading its video packets.
struct Segment {
  std::string path;
  InputContextPtr container;
  int video = -1;

  const AVStream& stream() const { return *container->streams[video]; }
};

Segment OpenSegment(const std::string& path) {
  Segment segment;
  segment.path = path;
  AVFormatContext* opened = nullptr;
  int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    throw ToolError("cannot read " + path + ": " + AvErrorText(result));
  }
  segment.container.reset(opened);
  result = avformat_find_stream_info(opened, nullptr);
  if (result < 0) {
    throw ToolError("cannot read " + path + ": " + AvErrorText(result));
  }
  segment.video = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (segment.video < 0) {
    throw ToolError(path + " has no video stream");
  }
  for (unsigned i = 0; i < opened->nb_streams; ++i) {
    if (static_cast<int>(i) != segment.video) {
      opened->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  return segment;
}

std::string Coding(const AVCodecParameters& p) {
  return std::string(avcodec_get_name(p.codec_id)) + " " +
         PixelFormatName(static_cast<AVPixelFormat>(p.format)) + " " + std::to_string(p.width) +
         "x" + std::to_string(p.height) + " profile " + std::to_string(p.profile);
}

// Why `segment` cannot follow `first` by stream copy; empty when it can.
std::string Mismatch(const AVCodecParameters& first, const AVCodecParameters& segment) {
  if (segment.codec_id != first.codec_id || segment.format != first.format ||
      segment.width != first.width || segment.height != first.height ||
      segment.profile != first.profile) {
    return "it is " + Coding(segment) + ", the first segment " + Coding(first);
  }
  if (segment.field_order != first.field_order || segment.color_range != first.color_range ||
      segment.color_space != first.color_space ||
      segment.color_primaries != first.color_primaries || segment.color_trc != first.color_trc ||
      av_cmp_q(segment.sample_aspect_ratio, first.sample_aspect_ratio) != 0) {
    return "its field order, colour tags or aspect ratio differ from the first segment's";
  }
  if (segment.extradata_size != first.extradata_size ||
      (first.extradata_size > 0 &&
       std::memcmp(segment.extradata, first.extradata, first.extradata_size) != 0)) {
    return "its stream header differs from the first segment's (other encoder settings)";
  }
  return "";
}

// The segments' video packets one after another, each told by its frame
// number in the input, checked to follow on from the one before.
class JoinedVideo {
 public:
  JoinedVideo(std::vector<Segment>& segments, const AVStream& input)
      : segments_(segments), input_(input) {
    rate_ = input.avg_frame_rate.num > 0 ? input.avg_frame_rate : input.r_frame_rate;
    start_ = input.start_time != AV_NOPTS_VALUE ? input.start_time : 0;
    if (rate_.num <= 0 || rate_.den <= 0) {
      throw ToolError(segments.front().path + ": the input has no frame rate to join segments by");
    }
    Fill();
  }

  // The packet waiting, null after the last.
  AVPacket* Next() { return waiting_.empty() ? nullptr : waiting_.front().get(); }
  AVRational TimeBase() const { return segments_[current_].stream().time_base; }
  // The packet waiting is taken; reads the one after it.
  void Advance() {
    waiting_.pop_front();
    if (waiting_.empty()) {
      Fill();
    }
  }
  int64_t packets() const { return packets_; }
  int64_t lastFrame() const { return lastFrame_; }

 private:
  // The next packets of the segments, as many as it takes to know each one's
  // decoding time: a container that stores none (Matroska) leaves the first
  // few of a stream with reordered pictures without one, and those come
  // before the first that has one, a frame's duration apart.
  void Fill() {
    while (waiting_.empty() || waiting_.back()->dts == AV_NOPTS_VALUE) {
      PacketPtr packet = Read();
      if (!packet) {
        break;
      }
      waiting_.push_back(std::move(packet));
    }
    if (waiting_.empty()) {
      return;
    }
    if (waiting_.back()->dts == AV_NOPTS_VALUE) {
      waiting_.back()->dts = waiting_.back()->pts;  // no reordering to tell
    }
    for (size_t i = waiting_.size() - 1; i > 0; --i) {
      AVPacket& earlier = *waiting_[i - 1];
      earlier.dts = waiting_[i]->dts - std::max<int64_t>(earlier.duration, 1);
    }
  }

  // The next video packet of the segment being read, or of the next one
  // once its packets already read are taken; null after the last.
  PacketPtr Read() {
    PacketPtr packet = NewPacket();
    for (;;) {
      Segment& segment = segments_[current_];
      const int result = av_read_frame(segment.container.get(), packet.get());
      if (result == AVERROR_EOF) {
        if (!started_) {
          throw ToolError(segment.path + " holds no frame");
        }
        if (current_ + 1 == segments_.size() || !waiting_.empty()) {
          return nullptr;
        }
        ++current_;
        started_ = false;
        continue;
      }
      if (result < 0) {
        throw ToolError("cannot read " + segment.path + ": " + AvErrorText(result));
      }
      if (packet->stream_index != segment.video) {
        av_packet_unref(packet.get());
        continue;
      }
      if (!started_) {
        // MXF writes every file's times from 0: such a segment goes on where
        // the one before it ended (a gap or overlap between them shows only
        // in the frame count at the end).
        const bool fromZero = std::string_view(segment.container->iformat->name) == "mxf";
        shift_ = fromZero && packet->pts != AV_NOPTS_VALUE
                     ? lastFrame_ + 1 - FrameOf(segment, packet->pts)
                     : 0;
      }
      if (shift_ != 0) {
        const int64_t by = av_rescale_q(shift_, av_inv_q(rate_), segment.stream().time_base);
        packet->pts += by;
        if (packet->dts != AV_NOPTS_VALUE) {
          packet->dts += by;
        }
      }
      Check(segment, *packet);
      ++packets_;
      return packet;
    }
  }

  int64_t FrameOf(const Segment& segment, int64_t pts) const {
    const int64_t inInput = av_rescale_q(pts, segment.stream().time_base, input_.time_base);
    return av_rescale_q_rnd(inInput - start_, input_.time_base, av_inv_q(rate_),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  void Check(const Segment& segment, const AVPacket& packet) {
    if (packet.pts == AV_NOPTS_VALUE) {
      throw ToolError(segment.path + ": a video packet has no time, so it cannot be joined");
    }
    const int64_t frame = FrameOf(segment, packet.pts);
    if (!started_) {
      started_ = true;
      segmentFirst_ = frame;
      const int64_t due = lastFrame_ + 1;
      if ((packet.flags & AV_PKT_FLAG_KEY) == 0) {
        throw ToolError("cannot join " + segment.path + ": it starts on no key picture");
      }
      if (frame != due) {
        throw ToolError("cannot join " + segment.path + ": it starts at frame " +
                        std::to_string(frame) + ", where frame " + std::to_string(due) +
                        " is due (" + (frame > due ? "a gap" : "an overlap") + " in frames)");
      }
    } else if (frame < segmentFirst_) {
      throw ToolError("cannot join " + segment.path + ": its frame " + std::to_string(frame) +
                      " comes before its first (its first group of pictures is open)");
    }
    lastFrame_ = std::max(lastFrame_, frame);
  }

  std::vector<Segment>& segments_;
  const AVStream& input_;
  std::deque<PacketPtr> waiting_;  // read, of the segment current_ points to
  AVRational rate_{0, 1};
  int64_t start_ = 0;
  size_t current_ = 0;
  bool started_ = false;
  int64_t segmentFirst_ = 0;
  int64_t shift_ = 0;  // frames added to the times of the segment being read
  int64_t lastFrame_ = -1;
  int64_t packets_ = 0;
};

}  // namespace

int64_t JoinSegments(const JoinRequest& request) {
  av_log_set_level(AV_LOG_QUIET);  // the program reports failures itself, in one line
  if (request.segments.empty()) {
    throw UsageError("--join needs at least one segment");
  }
  std::vector<Segment> segments;
  for (const std::string& path : request.segments) {
    segments.push_back(OpenSegment(path));
    const std::string mismatch =
        Mismatch(*segments.front().stream().codecpar, *segments.back().stream().codecpar);
    if (!mismatch.empty()) {
      throw ToolError("cannot join " + path + ": " + mismatch);
    }
  }
  VideoReader input(request.input, request.encoder.threads);
  AVFormatContext& container = *input.container();
  for (unsigned i = 0; i < container.nb_streams; ++i) {
    if (static_cast<int>(i) == input.streamIndex()) {
      container.streams[i]->discard = AVDISCARD_ALL;  // the segments hold the video
    }
  }
  VideoWriter writer(input, request.outputName, request.writePath, request.encoder,
                     segments.front().stream());
  JoinedVideo video(segments, *input.stream());
  // The input's other packets in file order, the video's before each that
  // comes later, so that the muxer holds few of either at a time.
  const PacketPtr packet = NewPacket();
  for (;;) {
    const int result = av_read_frame(&container, packet.get());
    if (result == AVERROR_EOF) {
      break;
    }
    if (result < 0) {
      throw ToolError("cannot read " + request.input + ": " + AvErrorText(result));
    }
    if (packet->stream_index == input.streamIndex()) {
      av_packet_unref(packet.get());
      continue;
    }
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    const AVRational base = container.streams[packet->stream_index]->time_base;
    while (AVPacket* next = video.Next()) {
      const int64_t nextTime = next->dts != AV_NOPTS_VALUE ? next->dts : next->pts;
      if (time != AV_NOPTS_VALUE && av_compare_ts(nextTime, video.TimeBase(), time, base) > 0) {
        break;
      }
      writer.CopyJoinedPacket(*next, video.TimeBase());
      video.Advance();
    }
    writer.CopyPacket(*packet);
  }
  while (AVPacket* next = video.Next()) {
    writer.CopyJoinedPacket(*next, video.TimeBase());
    video.Advance();
  }
  const int64_t expected = input.expectedFrames();
  if (expected > 0 && video.lastFrame() + 1 != expected) {
    throw ToolError("cannot join the segments into " + request.outputName + ": they end at frame " +
                    std::to_string(video.lastFrame()) + ", and " + request.input + " holds " +
                    std::to_string(expected) + " frames");
  }
  writer.Finish();
  return video.packets();
}

}  // namespace vltool
