// A sound stream the output's container cannot hold as it is, decoded and
// encoded again (--audio-codec, --audio-opt): the samples converted to the
// encoder's format, channel layout and rate, in frames of the encoder's size,
// timed from the stream's first decoded samples on.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/media/LibavHandles.h"

struct SwrContext;
struct AVAudioFifo;

namespace vltool {

class AudioTranscoder {
 public:
  // For the packets of `source`, into `encoderName` with `options`
  // (KEY=VALUE, in order). `globalHeader`: the container wants the
  // encoder's header apart. Throws a usage error for an unknown encoder or
  // option, ToolError naming `outputName` when the codecs cannot open.
  AudioTranscoder(const AVStream& source, const std::string& encoderName,
                  const std::vector<std::pair<std::string, std::string>>& options,
                  bool globalHeader, const std::string& outputName);
  ~AudioTranscoder();
  AudioTranscoder(const AudioTranscoder&) = delete;
  AudioTranscoder& operator=(const AudioTranscoder&) = delete;

  // The encoder, for the stream's parameters; its packets are in its time base.
  const AVCodecContext& encoder() const { return *encoder_; }

  // Decodes `packet` (nullptr: the end, everything still held drained) and
  // hands each encoded packet to `write`.
  void Transcode(const AVPacket* packet, const std::function<void(AVPacket&)>& write);

 private:
  void Convert(AVFrame* decoded);
  void EncodeQueued(bool ending, const std::function<void(AVPacket&)>& write);
  void Send(const AVFrame* frame, const std::function<void(AVPacket&)>& write);

  std::string outputName_;
  AVRational sourceBase_;
  CodecContextPtr decoder_;
  CodecContextPtr encoder_;
  SwrContext* resampler_ = nullptr;
  bool resamplerReady_ = false;
  AVAudioFifo* queue_ = nullptr;
  FramePtr decoded_;
  FramePtr converted_;
  PacketPtr packet_;
  int64_t nextPts_ = AV_NOPTS_VALUE;  // of the next samples to encode, in 1/sample rate
};

}  // namespace vltool
