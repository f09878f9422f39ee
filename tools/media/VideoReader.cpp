/*
 * Opens the video stream of a media file or numbered picture sequence and hands out its pictures
 * with their positions in the input. ReadFrame empties the decoder before feeding it the next
 * packet, while ReadVideoPacket and DecodePacket split reading from decoding. The packet and
 * picture counters move on over failed and missing pictures too, so later ones keep their numbers.
 * StartNear may jump ahead, but the jump holds only once the first decoded picture proves to be
 * the one sought. At the end of the input CheckWhole looks for missing pictures and may go on
 * behind a gap in a sequence.
 */
#include "tools/media/VideoReader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "tools/frame/ToolError.h"
#include "tools/media/CodecThreads.h"

namespace vltool {

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// The name of a numbered sequence's picture `number`.
std::string SequenceName(const std::string& pattern, int64_t number) {
  char name[4096];
  // The library takes the number as an int, so one outside that range gives an empty name, as does
  // a pattern it cannot fill in.
  if (number < 0 || number > INT32_MAX ||
      av_get_frame_filename(name, sizeof name, pattern.c_str(), static_cast<int>(number)) < 0) {
    return "";
  }
  return name;
}

// The same, empty when there is no such file.
std::string SequenceFile(const std::string& pattern, int64_t number) {
  const std::string name = SequenceName(pattern, number);
  std::error_code error;
  // The error_code overload turns a failed file query into "no such file" instead of an exception.
  return !name.empty() && std::filesystem::is_regular_file(name, error) ? name : "";
}

// The lowest number above `after` that the sequence has a file for; -1: none.
int64_t NextInSequence(const std::string& pattern, int64_t after) {
  const std::filesystem::path folder = std::filesystem::path(pattern).parent_path();
  std::error_code error;
  // A pattern without a folder part means the current folder. A folder that cannot be opened ends
  // the loop at once, and the result is -1.
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  int64_t next = -1;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    // The digits of the name, checked by writing the name again from them.
    const size_t digits = name.find_first_of("0123456789");
    if (digits == std::string::npos) {
      continue;
    }
    // Each run of digits is tried, since the name may hold others than the sequence number. With
    // shot2_%04d.png and the file shot2_0010.png, the run 2 gives shot2_0002.png, which is another
    // name, and the run 0010 gives the same name back, so the number is 10.
    for (size_t at = digits; at < name.size(); at = name.find_first_of("0123456789", at)) {
      const size_t end = name.find_first_not_of("0123456789", at);
      const std::string_view run(name.data() + at, (end == std::string::npos ? name.size() : end) - at);
      // Nine digits stay below the int limit of 2147483647, so stoll cannot overflow and
      // SequenceName can take the number.
      if (run.size() <= 9) {
        const int64_t number = std::stoll(std::string(run));
        // The cheap comparison comes first, so the file system is asked only about numbers that
        // would improve the result.
        if (number > after && (next < 0 || number < next)) {
          const std::string file = SequenceFile(pattern, number);
          if (!file.empty() && std::filesystem::path(file).filename() == name) {
            next = number;
          }
        }
      }
      if (end == std::string::npos) {
        break;
      }
      at = end;
    }
  }
  return next;
}

}  // namespace

VideoReader::VideoReader(const std::string& path, int codecThreads)
    : path_(path), codecThreads_(codecThreads), packet_(NewPacket()) {
  int result = avformat_open_input(&container_, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    throw ToolError("cannot read " + path + ": " + AvErrorText(result));
  }
  // A constructor that throws gets no destructor call, so the failures from here until the decoder
  // is open close the container themselves.
  result = avformat_find_stream_info(container_, nullptr);
  if (result < 0) {
    avformat_close_input(&container_);
    throw ToolError("cannot read " + path + ": " + AvErrorText(result));
  }
  const AVCodec* codec = nullptr;
  streamIndex_ = av_find_best_stream(container_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (streamIndex_ == AVERROR_STREAM_NOT_FOUND) {
    avformat_close_input(&container_);
    throw ToolError(path + " holds no video stream");
  }
  if (streamIndex_ < 0 || codec == nullptr) {
    // A negative index means that no stream with a decoder was found. Stream 0 then only keeps the
    // subscript valid, and its parameters are not read. The name is taken before closing because
    // the parameters belong to the container.
    const AVCodecParameters* par =
        container_->streams[std::max(streamIndex_, 0)]->codecpar;
    const std::string name = streamIndex_ >= 0 ? avcodec_get_name(par->codec_id) : "its codec";
    avformat_close_input(&container_);
    throw ToolError(path + ": no decoder for " + name + " video");
  }
  try {
    OpenDecoder(FF_THREAD_SLICE);
  } catch (...) {
    avformat_close_input(&container_);
    throw;
  }
  // Packets are read through reading_, which moves to continuation_ after a gap in a sequence. The
  // stream's rate, time base and duration are still taken from container_.
  reading_ = container_;
  const AVStream* video = stream();
  // A sequenceFirst_ of 0 or more marks the input as a numbered sequence from here on: its gaps
  // are then found by looking for files, not by comparing durations, and StartNear does not seek
  // in it.
  if (std::string_view(container_->iformat->name) == "image2" &&
      av_filename_number_test(path.c_str()) != 0) {
    // The demuxer starts at the first number of 0 to 4 that has a file.
    for (int64_t number = 0; number < 5 && sequenceFirst_ < 0; ++number) {
      if (!SequenceFile(path, number).empty()) {
        sequenceFirst_ = number;
      }
    }
  }
  // The duration first: the frame count of a file whose edit list leaves
  // some frames out counts those too. Not a duration the library only
  // guesses from the bit rate, which holds the file to nothing.
  const AVRational rate = av_guess_frame_rate(container_, const_cast<AVStream*>(video), nullptr);
  if (container_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    // The video stream's own duration goes before the container's, which may be that of a longer
    // audio stream.
    if (video->duration > 0) {
      declaredSeconds_ = static_cast<double>(video->duration) * av_q2d(video->time_base);
    } else if (container_->duration > 0) {
      declaredSeconds_ = static_cast<double>(container_->duration) / AV_TIME_BASE;
    }
  }
  if (rate.num > 0 && rate.den > 0 && declaredSeconds_ > 0.0) {
    // Rounded because the product is seldom whole: 10.01 s at 30000/1001 frames per second gives
    // 300 frames.
    declaredFrames_ = std::llround(declaredSeconds_ * av_q2d(rate));
    // The wording is the first half of a sentence that CheckWhole completes with the number of
    // frames.
    declaredBy_ = "its duration (" + Seconds(declaredSeconds_) + ") says it holds";
  } else if (video->nb_frames > 0) {
    declaredFrames_ = video->nb_frames;
    declaredBy_ = "its frame count says it holds";
  }
}

// Replaces any decoder already there, along with the pictures it still holds, so a call belongs
// before the first packet is sent.
void VideoReader::OpenDecoder(int threadType) {
  AVStream* video = container_->streams[streamIndex_];
  const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) {
    throw std::bad_alloc();
  }
  avcodec_parameters_to_context(decoder_.get(), video->codecpar);
  decoder_->pkt_timebase = video->time_base;
  // Slice threads, as many as the library finds useful, where each picture
  // stands alone. A codec that predicts from other pictures decodes on one
  // thread: its slice threads leave the blocks of a damaged picture as the
  // reused buffer held them, and its frame threads flag damaged pictures as
  // their timing falls, so that a damaged file would come out otherwise, or
  // fail at another frame, from run to run.
  const AVCodecDescriptor* kind = avcodec_descriptor_get(codec->id);
  const bool standsAlone = kind != nullptr && (kind->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
  decoder_->thread_count = standsAlone ? BoundedThreadCount(0, codecThreads_) : 1;
  decoder_->thread_type = threadType;
  const int result = avcodec_open2(decoder_.get(), codec, nullptr);
  if (result < 0) {
    throw ToolError(path_ + ": cannot decode its " + std::string(codec->name) +
                    " video: " + AvErrorText(result));
  }
}

// Takes effect only for codecs whose pictures stand alone. With others a later picture may be
// predicted from the ones before, so they must be decoded even when nobody wants them. The skipped
// packets are still read and counted by ReadFrame.
void VideoReader::SkipDecodingBefore(int64_t frame) {
  const AVCodecDescriptor* kind = avcodec_descriptor_get(decoder_->codec_id);
  if (kind != nullptr && (kind->props & AV_CODEC_PROP_INTRA_ONLY) != 0) {
    skipBefore_ = frame;
  }
}

// Returns the number of the picture decoding now starts at, 0 when it starts at the beginning. The
// result is provisional: if the first picture turns out to be another or fails, reading falls back
// to the start and the count goes back to 0.
int64_t VideoReader::StartNear(int64_t frame) {
  const AVCodecDescriptor* kind = avcodec_descriptor_get(decoder_->codec_id);
  // A pipe can be read once only: neither scanned ahead nor sought in.
  const bool seekable =
      container_->pb != nullptr && (container_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
  // Intra-only codecs need no seek, since SkipDecodingBefore can drop their packets undecoded.
  if (frame <= 0 || sequenceFirst_ >= 0 || !seekable ||
      (kind != nullptr && (kind->props & AV_CODEC_PROP_INTRA_ONLY) != 0)) {
    return 0;
  }
  bool complete = false;
  // The scan goes past the wanted frame because packets come in decoding order, so pictures shown
  // before it may be stored after it.
  const std::vector<PacketTiming> packets = ScanPackets(frame + 1 + 2 * kReorderReach, complete);
  const int64_t start = SeekPacketFor(packets, frame, complete);
  if (start <= 0) {
    return 0;
  }
  // Kept before any seek, since StartAgainFromTheStart finds its way back by this packet's times.
  firstPacket_ = packets.front();
  // A packet's index in the scan is also its picture's number, so the counters can go on from
  // `start`. A failed landing has already moved the read position, hence the restart.
  if (!LandOn(packets[static_cast<size_t>(start)], start)) {
    StartAgainFromTheStart();
    return 0;
  }
  unconfirmedPts_ = packets[static_cast<size_t>(start)].pts;
  return start;
}

// Reads through a context of its own, so the position of container_ stays where it was. An empty
// result means no seeking. `complete` becomes true only when the file ended before `count` packets
// were found, and the early returns leave it as the caller set it.
std::vector<PacketTiming> VideoReader::ScanPackets(int64_t count, bool& complete) const {
  std::vector<PacketTiming> packets;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path_.c_str(), nullptr, nullptr) < 0) {
    return packets;
  }
  const InputContextPtr file(opened);
  // With another number of streams, streamIndex_ might point at a different stream in this second
  // opening.
  if (avformat_find_stream_info(opened, nullptr) < 0 ||
      opened->nb_streams != container_->nb_streams) {
    return packets;
  }
  for (unsigned i = 0; i < opened->nb_streams; ++i) {
    opened->streams[i]->discard =
        static_cast<int>(i) == streamIndex_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  const PacketPtr packet = NewPacket();
  complete = false;
  while (static_cast<int64_t>(packets.size()) < count) {
    const int result = av_read_frame(opened, packet.get());
    if (result < 0) {
      complete = result == AVERROR_EOF;
      if (!complete) {
        packets.clear();  // an unreadable stretch: no seeking past it
      }
      break;
    }
    if (packet->stream_index == streamIndex_) {
      packets.push_back({packet->pts, packet->dts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet.get());
  }
  return packets;
}

// Seeks to the target or before it, then reads on until the very packet turns up. On success the
// packet waits in landed_, which ReadFrame takes before reading further. On failure the read
// position is undefined for the caller, who has to start again.
bool VideoReader::LandOn(const PacketTiming& target, int64_t number) {
  if (av_seek_frame(container_, streamIndex_, target.dts, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  PacketPtr packet = NewPacket();
  for (;;) {
    if (av_read_frame(container_, packet.get()) < 0) {
      return false;
    }
    if (packet->stream_index != streamIndex_) {
      av_packet_unref(packet.get());  // a stretch's pictures go alone
      continue;
    }
    if (packet->dts != AV_NOPTS_VALUE && packet->dts < target.dts) {
      av_packet_unref(packet.get());
      continue;
    }
    // Both times must match those of the scan. A different packet here means the seek went past
    // the target, and the numbers counted from it would be wrong.
    if (packet->dts != target.dts || packet->pts != target.pts) {
      return false;
    }
    landed_ = std::move(packet);
    // Packet `number` is the next one to be handed out and picture `number` the next one due, so
    // both counters start there.
    packetsRead_ = number;
    framesOut_ = number;
    return true;
  }
}

// Decoding from the start after all: the pictures come as without seeking.
void VideoReader::StartAgainFromTheStart() {
  // Cleared first, so that a failure while decoding from the start is reported as one instead of
  // causing another restart.
  unconfirmedPts_ = AV_NOPTS_VALUE;
  landed_.reset();
  // Drops the pictures from the abandoned place and lets a decoder that was already drained take
  // packets again.
  avcodec_flush_buffers(decoder_.get());
  inputEnded_ = false;
  decoderDrained_ = false;
  packetsEnd_ = AV_NOPTS_VALUE;
  if (!LandOn(firstPacket_, 0)) {
    throw ToolError("cannot read " + path_ + " again from its start after seeking in it");
  }
}

// Slice threads work within one picture and add no delay, whereas frame threads hold pictures
// back. DecodePacket relies on this, as it expects the picture right after its packet.
void VideoReader::DecodeEachPacketAtOnce() {
  OpenDecoder(FF_THREAD_SLICE);
}

// Hands out the next video packet undecoded, which the caller then has to unref. Packets of other
// streams go to the hook on the way. False means the input has ended.
bool VideoReader::ReadVideoPacket(AVPacket& packet, const VideoReadHooks& hooks) {
  for (;;) {
    const int result = av_read_frame(reading_, &packet);
    if (result == AVERROR_EOF) {
      // No picture need have come out of this decoder, so the packets read stand in for the
      // pictures when CheckWhole compares the count.
      framesOut_ = std::max(framesOut_, packetsRead_);
      if (CheckWhole(hooks)) {
        continue;
      }
      return false;
    }
    if (result < 0) {
      throw ToolError("cannot read " + path_ + ": " + AvErrorText(result));
    }
    if (packet.stream_index == streamIndex_) {
      NotePacket(packet);
      ++packetsRead_;
      return true;
    }
    if (hooks.otherPacket) {
      hooks.otherPacket(packet);
    }
    av_packet_unref(&packet);
  }
}

bool VideoReader::DecodePacket(const AVPacket& packet, AVFrame& frame,
                               const VideoReadHooks& hooks) {
  const int sent = avcodec_send_packet(decoder_.get(), &packet);
  if (sent < 0) {
    Fail(hooks, AvErrorText(sent));
    return false;
  }
  // ReceiveFrame may itself report a damaged picture and count it. If 12 was due and the count is
  // now 13, that has happened; if it is still 12, the packet gave nothing and is reported here, so
  // one packet is not reported twice.
  const int64_t due = framesOut_;
  if (ReceiveFrame(frame, hooks)) {
    return true;
  }
  if (framesOut_ == due) {
    Fail(hooks, "the decoder gave no picture for it");
  }
  return false;
}

VideoReader::~VideoReader() {
  // reading_ is only another name for one of the two containers and is not closed itself. Closing
  // a container that was not opened does nothing.
  decoder_.reset();
  avformat_close_input(&continuation_);
  avformat_close_input(&container_);
}

// An estimate, 0 when the file does not tell. Here the frame count goes before the duration, the
// other way round from declaredFrames_, which CheckWhole uses.
int64_t VideoReader::expectedFrames() const {
  const AVStream* video = stream();
  if (video->nb_frames > 0) {
    return video->nb_frames;
  }
  const AVRational rate = av_guess_frame_rate(container_, const_cast<AVStream*>(video), nullptr);
  if (rate.num <= 0 || rate.den <= 0) {
    return 0;
  }
  double seconds = 0.0;
  if (video->duration > 0) {
    seconds = static_cast<double>(video->duration) * av_q2d(video->time_base);
  } else if (container_->duration > 0) {
    seconds = static_cast<double>(container_->duration) / AV_TIME_BASE;
  }
  return static_cast<int64_t>(std::llround(seconds * av_q2d(rate)));
}

void VideoReader::Fail(const VideoReadHooks& hooks, const std::string& reason) {
  if (unconfirmedPts_ != AV_NOPTS_VALUE) {
    StartAgainFromTheStart();  // what decoding from the start makes of it counts
    return;
  }
  // The failed picture uses up its number, so the ones after it keep their true positions when the
  // hook lets the run go on.
  const int64_t frame = framesOut_++;
  if (!hooks.decodeError) {
    throw ToolError(path_ + ": frame " + std::to_string(frame) + " cannot be decoded: " + reason);
  }
  hooks.decodeError(frame, reason);
}

// False means either that the decoder wants another packet or that it is drained; decoderDrained_
// tells which. Failed pictures are reported and passed over within the loop.
bool VideoReader::ReceiveFrame(AVFrame& frame, const VideoReadHooks& hooks) {
  for (;;) {
    const int result = avcodec_receive_frame(decoder_.get(), &frame);
    if (result == AVERROR(EAGAIN)) {
      return false;
    }
    if (result == AVERROR_EOF) {
      decoderDrained_ = true;
      return false;
    }
    if (result < 0) {
      Fail(hooks, AvErrorText(result));
      continue;
    }
    // The decoder may hand out a damaged picture as if it had succeeded, so the flags decide, and
    // it goes the way of a failed one.
    if ((frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0) {
      av_frame_unref(&frame);
      Fail(hooks, "the picture is damaged");
      continue;
    }
    frame.pts = frame.best_effort_timestamp;
    if (unconfirmedPts_ != AV_NOPTS_VALUE) {
      // The first picture after a seek must be the one sought.
      if (frame.pts != unconfirmedPts_) {
        av_frame_unref(&frame);
        StartAgainFromTheStart();
        // The restart has left the first packet in landed_, so the caller's loop feeds the decoder
        // from there.
        return false;
      }
      unconfirmedPts_ = AV_NOPTS_VALUE;
    }
    if (frame.pts != AV_NOPTS_VALUE) {
      frame.pts += ptsOffset_;
    }
    ++framesOut_;
    return true;
  }
}

bool VideoReader::ReadFrame(AVFrame& frame, const VideoReadHooks& hooks) {
  for (;;) {
    // Waiting pictures are taken before another packet is read, so the decoder has room when the
    // packet is sent.
    if (!decoderDrained_ && ReceiveFrame(frame, hooks)) {
      return true;
    }
    // Drained, or flushed yet still asking for input: the decoder has nothing more.
    if (decoderDrained_ || inputEnded_) {
      if (CheckWhole(hooks)) {
        continue;
      }
      return false;
    }
    AVPacket& packet = *packet_;
    int result = 0;
    if (landed_) {
      av_packet_move_ref(&packet, landed_.get());
      landed_.reset();
    } else {
      result = av_read_frame(reading_, &packet);
    }
    if (result == AVERROR_EOF) {
      inputEnded_ = true;
      // A null packet tells the decoder that no more input comes, and it then gives out the
      // pictures it held back for reordering.
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (result < 0) {
      throw ToolError("cannot read " + path_ + ": " + AvErrorText(result));
    }
    if (packet.stream_index != streamIndex_) {
      if (hooks.otherPacket) {
        hooks.otherPacket(packet);
      }
      av_packet_unref(&packet);
      continue;
    }
    NotePacket(packet);
    const int64_t number = packetsRead_++;
    if (number < skipBefore_) {
      framesOut_ = number + 1;  // nothing waits in the decoder before it
      av_packet_unref(&packet);
      continue;
    }
    // A hook that returns false keeps the packet from the decoder. It is counted as read, but
    // framesOut_ does not move for it.
    if (hooks.videoPacket && !hooks.videoPacket(packet, number)) {
      av_packet_unref(&packet);
      continue;
    }
    const int sent = avcodec_send_packet(decoder_.get(), &packet);
    av_packet_unref(&packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      Fail(hooks, AvErrorText(sent));
    }
  }
}

}  // namespace vltool

namespace vltool {

// Keeps the latest end seen, not the last one, because packets come in decoding order. With times
// 0, 3, 1, 2 and a duration of 1 the end stays at 4 from the second packet on.
void VideoReader::NotePacket(const AVPacket& packet) {
  const int64_t at = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (at != AV_NOPTS_VALUE) {
    const int64_t end = at + ptsOffset_ + std::max<int64_t>(packet.duration, 0);
    packetsEnd_ = packetsEnd_ == AV_NOPTS_VALUE ? end : std::max(packetsEnd_, end);
  }
}

// True only when a sequence goes on behind a gap and there is more to read. For a sequence
// checked_ is set only once no later file is found, so each of several gaps is told; for other
// files the check runs once.
bool VideoReader::CheckWhole(const VideoReadHooks& hooks) {
  if (checked_) {
    return false;
  }
  if (sequenceFirst_ >= 0) {
    // Files count from sequenceFirst_, frames from 0. If the sequence starts at 1, 10 frames are
    // out and the next file is 14, then `last` is 10, files 11 to 13 are missing, and these are
    // frames 10 to 12.
    const int64_t last = sequenceFirst_ + framesOut_ - 1;
    const int64_t next = NextInSequence(path_, last);
    if (next < 0) {
      checked_ = true;
      return false;
    }
    MissingFrames missing;
    missing.first = framesOut_;
    missing.last = next - sequenceFirst_ - 1;
    auto file = [&](int64_t number) {
      return std::filesystem::path(SequenceName(path_, number)).filename().string();
    };
    missing.reason = (next - last == 2 ? file(last + 1) + " is not there"
                                       : file(last + 1) + " to " + file(next - 1) + " are not there") +
                     "; the sequence goes on at " + file(next);
    Missing(hooks, missing);
    return ContinueSequenceAfter(next);
  }
  checked_ = true;
  if (declaredFrames_ <= framesOut_) {
    return false;
  }
  // The pictures must stop short in time too: a file of varying frame rate
  // has fewer than its duration at its nominal rate, yet lasts as long.
  const AVStream* video = stream();
  const AVRational rate = av_guess_frame_rate(container_, const_cast<AVStream*>(video), nullptr);
  double endSeconds = -1.0;  // on the file's own clock, as the frames' times are told
  if (packetsEnd_ != AV_NOPTS_VALUE) {
    const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    endSeconds = static_cast<double>(packetsEnd_) * av_q2d(video->time_base);
    const double startSeconds = static_cast<double>(start) * av_q2d(video->time_base);
    const double expected = declaredSeconds_ > 0.0 ? declaredSeconds_
                            : rate.num > 0 && rate.den > 0
                                ? static_cast<double>(declaredFrames_) / av_q2d(rate)
                                : 0.0;
    // Half a frame of tolerance for rounded times. At 25 frames per second it is 0.02 s, so a file
    // declared as 10 s passes when its packets end at 9.99 s, but not at 9.9 s. Without any packet
    // times the frame count alone decides.
    const double halfFrame = rate.num > 0 && rate.den > 0 ? 0.5 / av_q2d(rate) : 0.0;
    if (endSeconds - startSeconds + halfFrame >= expected) {
      return false;
    }
  }
  MissingFrames missing;
  missing.first = framesOut_;
  missing.last = declaredFrames_ - 1;
  missing.reason = "the file ends after frame " + std::to_string(framesOut_ - 1) +
                   (endSeconds >= 0.0 ? " (at " + Seconds(endSeconds) + ")" : "") + ", though " +
                   declaredBy_ + " " + std::to_string(declaredFrames_) + " frames";
  Missing(hooks, missing);
  // Reached only when the hook accepted the gap. The missing frames are then counted as passed.
  framesOut_ = declaredFrames_;
  return false;
}

// Without a hook a gap ends the run here, so the callers' steps after this call run only when gaps
// are allowed.
void VideoReader::Missing(const VideoReadHooks& hooks, const MissingFrames& missing) {
  if (!hooks.missingFrames) {
    const std::string which =
        missing.last > missing.first
            ? "frames " + std::to_string(missing.first) + " to " + std::to_string(missing.last) + " are"
            : "frame " + std::to_string(missing.first) + " is";
    throw ToolError(path_ + ": " + which + " missing: " + missing.reason);
  }
  hooks.missingFrames(missing);
}

bool VideoReader::ContinueSequenceAfter(int64_t next) {
  avformat_close_input(&continuation_);
  AVDictionary* options = nullptr;
  // The range of 1 makes the demuxer try this number alone for the first file. The frame rate is
  // handed on because a sequence of pictures carries none that is sure to match the first opening.
  av_dict_set_int(&options, "start_number", next, 0);
  av_dict_set_int(&options, "start_number_range", 1, 0);
  const AVRational rate = av_guess_frame_rate(container_, stream(), nullptr);
  if (rate.num > 0 && rate.den > 0) {
    av_dict_set(&options, "framerate",
                (std::to_string(rate.num) + "/" + std::to_string(rate.den)).c_str(), 0);
  }
  int result = avformat_open_input(&continuation_, path_.c_str(), container_->iformat, &options);
  av_dict_free(&options);
  if (result >= 0) {
    result = avformat_find_stream_info(continuation_, nullptr);
  }
  if (result < 0) {
    throw ToolError("cannot read " + path_ + " from number " + std::to_string(next) + ": " +
                    AvErrorText(result));
  }
  reading_ = continuation_;
  // File `next` takes the position it would have had without the gap: with a first number of 1,
  // file 14 is frame 13. The packet count follows, so packet and picture numbers stay in step.
  framesOut_ = next - sequenceFirst_;
  packetsRead_ = framesOut_;
  // The reopened sequence counts its times from the beginning again, so they are moved on by the
  // frames before it. At 25 frames per second and a time base of 1/25, 13 frames give an offset of
  // 13.
  ptsOffset_ = rate.num > 0 ? av_rescale_q(framesOut_, av_inv_q(rate), stream()->time_base) : 0;
  // The decoder may have been drained at the gap and would refuse packets until it is flushed. The
  // two flags go back with it, or ReadFrame would take the input as ended.
  avcodec_flush_buffers(decoder_.get());
  inputEnded_ = false;
  decoderDrained_ = false;
  return true;
}

}  // namespace vltool
