#include "tools/media/VideoReader.h"

#include <cerrno>
#include <cmath>

#include "tools/effect/ToolError.h"

namespace vltool {

VideoReader::VideoReader(const std::string& path) : path_(path), packet_(NewPacket()) {
  int result = avformat_open_input(&container_, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    throw ToolError("cannot read " + path + ": " + AvErrorText(result));
  }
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
    const AVCodecParameters* par =
        container_->streams[std::max(streamIndex_, 0)]->codecpar;
    const std::string name = streamIndex_ >= 0 ? avcodec_get_name(par->codec_id) : "its codec";
    avformat_close_input(&container_);
    throw ToolError(path + ": no decoder for " + name + " video");
  }
  try {
    OpenDecoder(FF_THREAD_FRAME | FF_THREAD_SLICE);
  } catch (...) {
    avformat_close_input(&container_);
    throw;
  }
}

void VideoReader::OpenDecoder(int threadType) {
  AVStream* video = container_->streams[streamIndex_];
  const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) {
    throw std::bad_alloc();
  }
  avcodec_parameters_to_context(decoder_.get(), video->codecpar);
  decoder_->pkt_timebase = video->time_base;
  decoder_->thread_count = 0;  // as many as the library finds useful
  decoder_->thread_type = threadType;
  const int result = avcodec_open2(decoder_.get(), codec, nullptr);
  if (result < 0) {
    throw ToolError(path_ + ": cannot decode its " + std::string(codec->name) +
                    " video: " + AvErrorText(result));
  }
}

void VideoReader::DecodeEachPacketAtOnce() {
  OpenDecoder(FF_THREAD_SLICE);
}

bool VideoReader::ReadVideoPacket(AVPacket& packet, const VideoReadHooks& hooks) {
  for (;;) {
    const int result = av_read_frame(container_, &packet);
    if (result == AVERROR_EOF) {
      return false;
    }
    if (result < 0) {
      throw ToolError("cannot read " + path_ + ": " + AvErrorText(result));
    }
    if (packet.stream_index == streamIndex_) {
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
  decoder_.reset();
  avformat_close_input(&container_);
}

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
  const int64_t frame = framesOut_++;
  if (!hooks.decodeError) {
    throw ToolError(path_ + ": frame " + std::to_string(frame) + " cannot be decoded: " + reason);
  }
  hooks.decodeError(frame, reason);
}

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
    if ((frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0) {
      av_frame_unref(&frame);
      Fail(hooks, "the picture is damaged");
      continue;
    }
    frame.pts = frame.best_effort_timestamp;
    ++framesOut_;
    return true;
  }
}

bool VideoReader::ReadFrame(AVFrame& frame, const VideoReadHooks& hooks) {
  for (;;) {
    if (decoderDrained_) {
      return false;
    }
    if (ReceiveFrame(frame, hooks)) {
      return true;
    }
    if (decoderDrained_) {
      return false;
    }
    if (inputEnded_) {
      // Flushed yet still asking for input: the decoder has nothing more.
      return false;
    }
    AVPacket& packet = *packet_;
    const int result = av_read_frame(container_, &packet);
    if (result == AVERROR_EOF) {
      inputEnded_ = true;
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
    const int64_t number = packetsRead_++;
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
