/*
 * Decodes the packets of one audio stream and encodes the sound again with another codec.
 * Transcode drives the path: decoded frames go through Convert, which resamples them into a sample
 * queue, then EncodeQueued cuts the queue into encoder frames, and Send passes the finished
 * packets to the caller's function. The queue is needed because decoder and encoder may use
 * different frame sizes. Timing is kept in nextPts_, set once from the first decoded frame and
 * then advanced by the samples encoded. A null packet ends the stream and drains the stages in
 * that same order.
 */
#include "tools/media/AudioTranscoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <new>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

// The encoder's sample rate nearest the input's (the input's where it takes it).
int ChooseRate(const AVCodec& codec, int input) {
  // A null list means the encoder states no limits, so the input's rate is kept.
  if (codec.supported_samplerates == nullptr) {
    return input;
  }
  int best = codec.supported_samplerates[0];
  // The list ends with 0. For an input of 50000, 48000 (2000 away) wins over 44100 (5900 away); at
  // equal distance the rate listed first stays.
  for (const int* rate = codec.supported_samplerates; *rate != 0; ++rate) {
    if (std::abs(*rate - input) < std::abs(best - input)) {
      best = *rate;
    }
  }
  return best;
}

// Keeps the input's sample format where the encoder lists it or has no list, and otherwise takes
// the first one listed.
AVSampleFormat ChooseFormat(const AVCodec& codec, AVSampleFormat input) {
  if (codec.sample_fmts == nullptr) {
    return input;
  }
  for (const AVSampleFormat* format = codec.sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format) {
    if (*format == input) {
      return input;
    }
  }
  return codec.sample_fmts[0];
}

}  // namespace

AudioTranscoder::AudioTranscoder(const AVStream& source, const std::string& encoderName,
                                 const std::vector<std::pair<std::string, std::string>>& options,
                                 bool globalHeader, const std::string& outputName)
    : outputName_(outputName),
      sourceBase_(source.time_base),
      decoded_(NewFrame()),
      converted_(NewFrame()),
      packet_(NewPacket()) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
  // The type is checked too, since the name may be that of a video encoder.
  if (encoder == nullptr || encoder->type != AVMEDIA_TYPE_AUDIO) {
    throw UsageError("--audio-codec " + encoderName + ": no such audio encoder (e.g. aac)");
  }
  const AVCodec* decoder = avcodec_find_decoder(source.codecpar->codec_id);
  if (decoder == nullptr) {
    throw ToolError("no decoder for the input's " +
                    std::string(avcodec_get_name(source.codecpar->codec_id)) +
                    " audio, to convert it for " + outputName_);
  }
  decoder_.reset(avcodec_alloc_context3(decoder));
  encoder_.reset(avcodec_alloc_context3(encoder));
  if (!decoder_ || !encoder_ || avcodec_parameters_to_context(decoder_.get(), source.codecpar) < 0) {
    throw std::bad_alloc();
  }
  // Codec parameters carry no time base, so the decoder is told the packets' unit apart. Transcode
  // counts on the same unit when it rescales the first pts.
  decoder_->pkt_timebase = source.time_base;
  int result = avcodec_open2(decoder_.get(), decoder, nullptr);
  if (result < 0) {
    throw ToolError("cannot decode the audio of the input for " + outputName_ + ": " +
                    AvErrorText(result));
  }

  AVCodecContext& enc = *encoder_;
  // The encoder's settings follow the opened decoder's, and must be in place before avcodec_open2
  // below.
  enc.sample_rate = ChooseRate(*encoder, decoder_->sample_rate);
  enc.sample_fmt = ChooseFormat(*encoder, decoder_->sample_fmt);
  if (av_channel_layout_copy(&enc.ch_layout, &decoder_->ch_layout) < 0) {
    throw std::bad_alloc();
  }
  // A layout that gives just a channel count is replaced by the default one for that count, such
  // as stereo for two. Convert does the same to decoded frames.
  if (enc.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&enc.ch_layout, decoder_->ch_layout.nb_channels);
  }
  // One tick is one sample, so timestamps can be advanced by adding sample counts.
  enc.time_base = AVRational{1, enc.sample_rate};
  if (globalHeader) {
    enc.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  AVDictionary* dictionary = nullptr;
  for (const auto& [key, value] : options) {
    av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
  }
  // Opening takes the options it knows out of the dictionary; what is left was not recognised.
  result = avcodec_open2(&enc, encoder, &dictionary);
  const AVDictionaryEntry* unused = av_dict_get(dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  // Copied, because av_dict_free releases the entry that holds the key.
  const std::string unusedKey = unused != nullptr ? unused->key : "";
  av_dict_free(&dictionary);
  if (result < 0) {
    throw ToolError("cannot encode the audio of " + outputName_ + " with " + encoder->name + ": " +
                    AvErrorText(result));
  }
  if (!unusedKey.empty()) {
    throw UsageError("--audio-opt " + unusedKey + ": " + encoder->name + " has no such option");
  }

  // Only allocated here; Convert configures it from the first decoded frame.
  resampler_ = swr_alloc();
  if (resampler_ == nullptr) {
    throw std::bad_alloc();
  }
  // Room for one sample is enough to begin with, as av_audio_fifo_write enlarges the queue when
  // needed.
  queue_ = av_audio_fifo_alloc(enc.sample_fmt, enc.ch_layout.nb_channels, 1);
  if (queue_ == nullptr) {
    throw std::bad_alloc();
  }
}

// These two are raw pointers and have to be freed by hand.
AudioTranscoder::~AudioTranscoder() {
  swr_free(&resampler_);
  if (queue_ != nullptr) {
    av_audio_fifo_free(queue_);
  }
}

void AudioTranscoder::Transcode(const AVPacket* packet,
                                const std::function<void(AVPacket&)>& write) {
  int result = avcodec_send_packet(decoder_.get(), packet);
  if (result < 0 && result != AVERROR_EOF) {
    throw ToolError("cannot decode the audio of the input for " + outputName_ + ": " +
                    AvErrorText(result));
  }
  // Takes frames until the decoder wants more input, so that it has room for the packet of the
  // next call.
  for (;;) {
    result = avcodec_receive_frame(decoder_.get(), decoded_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      break;
    }
    if (result < 0) {
      throw ToolError("cannot decode the audio of the input for " + outputName_ + ": " +
                      AvErrorText(result));
    }
    // Later timestamps are not read; from here on samples are counted. A first pts of 90 in a base
    // of 1/1000 becomes 4320 at 48000 Hz, and after 1024 samples the next frame is at 5344.
    // Without a pts the count starts at 0.
    if (nextPts_ == AV_NOPTS_VALUE) {
      const int64_t pts = decoded_->pts != AV_NOPTS_VALUE ? decoded_->pts : 0;
      nextPts_ = av_rescale_q(pts, sourceBase_, encoder_->time_base);
    }
    Convert(decoded_.get());
    av_frame_unref(decoded_.get());
    EncodeQueued(false, write);
  }
  if (packet == nullptr) {
    // The order matters: the resampler's rest must be in the queue before the queue is emptied,
    // and the last frame must reach the encoder before it is told of the end.
    Convert(nullptr);  // what the resampler still holds
    EncodeQueued(true, write);
    Send(nullptr, write);
  }
}

void AudioTranscoder::Convert(AVFrame* decoded) {
  if (decoded != nullptr && decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int channels = decoded->ch_layout.nb_channels;
    av_channel_layout_uninit(&decoded->ch_layout);
    av_channel_layout_default(&decoded->ch_layout, channels);
  }
  // No frame was ever decoded, so there is nothing to configure the resampler from and nothing
  // held in it.
  if (!resamplerReady_ && decoded == nullptr) {
    return;  // nothing came
  }
  AVFrame& out = *converted_;
  // Unreferencing also resets the frame's fields, hence format, rate and layout are set anew each
  // time. As the frame has no buffer, swr_convert_frame allocates one of the size it needs.
  av_frame_unref(&out);
  out.format = encoder_->sample_fmt;
  out.sample_rate = encoder_->sample_rate;
  if (av_channel_layout_copy(&out.ch_layout, &encoder_->ch_layout) < 0) {
    throw std::bad_alloc();
  }
  // Set up from the first samples as decoded, which the decoder's own
  // description may leave open.
  int result = 0;
  if (!resamplerReady_) {
    result = swr_config_frame(resampler_, &out, decoded);
    if (result >= 0) {
      result = swr_init(resampler_);
    }
    resamplerReady_ = result >= 0;
  }
  if (result >= 0) {
    // A null frame flushes the samples held back. A frame whose rate, format or layout differs
    // from the configured one is refused, which leads to the throw below.
    result = swr_convert_frame(resampler_, &out, decoded);
  }
  if (result < 0) {
    throw ToolError("cannot convert the audio of the input for " + outputName_ + ": " +
                    AvErrorText(result));
  }
  // The resampler may hold everything back for now and give no samples.
  if (out.nb_samples > 0 &&
      av_audio_fifo_write(queue_, reinterpret_cast<void**>(out.extended_data), out.nb_samples) <
          out.nb_samples) {
    throw std::bad_alloc();
  }
}

// Frames of the encoder's size while the queue holds one; at the end the rest.
void AudioTranscoder::EncodeQueued(bool ending, const std::function<void(AVPacket&)>& write) {
  const bool anySize = encoder_->frame_size <= 0 ||
                       (encoder_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
  // 1024 is the largest frame sent to an encoder that names no size of its own.
  const int size = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
  // With a fixed size of 1024 and 2500 samples queued, two frames go out and 452 samples wait for
  // the next call; when ending, they go out as a short frame. An encoder that takes any size gets
  // them at once.
  while (av_audio_fifo_size(queue_) >= size || (ending && av_audio_fifo_size(queue_) > 0) ||
         (anySize && av_audio_fifo_size(queue_) > 0)) {
    const int count = std::min(size, av_audio_fifo_size(queue_));
    // A new frame each round, since the encoder may still hold a reference to the one before.
    FramePtr frame = NewFrame();
    frame->nb_samples = count;
    frame->format = encoder_->sample_fmt;
    frame->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0 ||
        av_audio_fifo_read(queue_, reinterpret_cast<void**>(frame->extended_data), count) < count) {
      throw std::bad_alloc();
    }
    frame->pts = nextPts_ == AV_NOPTS_VALUE ? 0 : nextPts_;
    nextPts_ = frame->pts + count;
    Send(frame.get(), write);
  }
}

// Encodes one frame, or with null starts the encoder's drain, and fetches packets until it has no
// more to give, which leaves it ready for the next frame.
void AudioTranscoder::Send(const AVFrame* frame, const std::function<void(AVPacket&)>& write) {
  int result = avcodec_send_frame(encoder_.get(), frame);
  if (result < 0 && result != AVERROR_EOF) {
    throw ToolError("cannot encode the audio of " + outputName_ + ": " + AvErrorText(result));
  }
  for (;;) {
    result = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      return;
    }
    if (result < 0) {
      throw ToolError("cannot encode the audio of " + outputName_ + ": " + AvErrorText(result));
    }
    // The packet is emptied and reused right after this call, so `write` must take or copy what it
    // wants to keep.
    write(*packet_);
    av_packet_unref(packet_.get());
  }
}

}  // namespace vltool
