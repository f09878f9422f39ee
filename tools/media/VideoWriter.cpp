#include "tools/media/VideoWriter.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "tools/frame/ToolError.h"
#include "tools/media/CodecThreads.h"
#include "tools/media/HdrTransfer.h"
#include "tools/media/VideoReader.h"
#include "tools/media/WrittenVideoCheck.h"

namespace vltool {

namespace {

// Pictures waiting for the encoder: enough to carry the caller over the
// encoder's uneven pace, few beside the frames the caller holds in flight.
constexpr size_t kQueuedFrames = 2;
// Packets of other streams besides; the caller waits beyond that.
constexpr size_t kQueuedTasks = 256;
// Written packets waiting to be decoded again.
constexpr size_t kQueuedPackets = 16;

// The container may take the input's codec tag only when it means the same codec there.
uint32_t CodecTagFor(const AVOutputFormat& container, const AVCodecParameters& input) {
  unsigned int tag = 0;
  if (input.codec_tag == 0 || container.codec_tag == nullptr ||
      av_codec_get_id(container.codec_tag, input.codec_tag) == input.codec_id ||
      av_codec_get_tag2(container.codec_tag, input.codec_id, &tag) == 0) {
    return input.codec_tag;
  }
  return 0;
}

void CopyStreamSideData(const AVStream& from, AVStream& to) {
  for (int i = 0; i < from.nb_side_data; ++i) {
    const AVPacketSideData& data = from.side_data[i];
    if (data.type == AV_PKT_DATA_CPB_PROPERTIES) {
      continue;  // the encoder's own, not the input's
    }
    uint8_t* copy = av_stream_new_side_data(&to, data.type, data.size);
    if (copy == nullptr) {
      throw std::bad_alloc();
    }
    std::memcpy(copy, data.data, data.size);
  }
}

void CopyChapters(const AVFormatContext& from, AVFormatContext& to) {
  for (unsigned i = 0; i < from.nb_chapters; ++i) {
    const AVChapter& source = *from.chapters[i];
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (chapter == nullptr) {
      throw std::bad_alloc();
    }
    chapter->id = source.id;
    chapter->time_base = source.time_base;
    chapter->start = source.start;
    chapter->end = source.end;
    av_dict_copy(&chapter->metadata, source.metadata, 0);
    int count = static_cast<int>(to.nb_chapters);
    av_dynarray_add(&to.chapters, &count, chapter);
    to.nb_chapters = static_cast<unsigned>(count);
  }
}

// The range of the written samples: the input's, except that full-range
// Y'CbCr becomes limited when the encoder takes an ordinary Y'CbCr format.
AVColorRange OutputRange(AVPixelFormat format, AVColorRange input) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
    return input;
  }
  if (std::string_view(desc->name).rfind("yuvj", 0) == 0) {
    return AVCOL_RANGE_JPEG;
  }
  return input == AVCOL_RANGE_JPEG ? AVCOL_RANGE_MPEG : input;
}

// A QuickTime timecode track: a data stream the MOV family writes again
// from the video's timecode tag, and other containers hold as that tag.
bool IsTimecodeTrack(const AVCodecParameters& par) {
  return par.codec_type == AVMEDIA_TYPE_DATA && par.codec_tag == MKTAG('t', 'm', 'c', 'd');
}

bool HoldsTimecodeTracks(const AVOutputFormat& container) {
  const std::string_view name = container.name;
  return name == "mov";
}

// How far a copied stream's packets are moved, in its output time base, for
// the reader to find them where they were. Matroska's CodecDelay (Opus's
// pre-skip) is taken off every block's time by the demuxer; muxers of
// libavformat before 59.31 write the blocks unmoved, and then move every
// stream later for the audio's first block to be at 0 or after, so that
// the video lands one pre-skip late. Later ones move the blocks themselves.
int64_t CodecDelayShift(const AVOutputFormat& container, const AVStream& stream) {
  const std::string_view name = container.name;
  const AVCodecParameters& par = *stream.codecpar;
  if ((name != "matroska" && name != "webm") || par.codec_id != AV_CODEC_ID_OPUS ||
      par.initial_padding <= 0 || par.sample_rate <= 0 ||
      avformat_version() >= AV_VERSION_INT(59, 31, 100)) {
    return 0;
  }
  return av_rescale_q(par.initial_padding, AVRational{1, par.sample_rate}, stream.time_base);
}

void MoveTimes(AVPacket& packet, int64_t by) {
  if (packet.pts != AV_NOPTS_VALUE) {
    packet.pts += by;
  }
  if (packet.dts != AV_NOPTS_VALUE) {
    packet.dts += by;
  }
}

bool IsInterlaced(AVFieldOrder order) {
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
         order == AV_FIELD_BT;
}

// The MOV muxer tags 10-bit 4:2:2 H.264 at 720p and 1080p (and 10-bit 4:2:0
// at 960x720 and 1440x1080) as AVC-Intra, whose files carry no stream header:
// a reader then takes AVC-Intra's fixed one, which is not the encoder's. So
// x264 writes its header into every key picture for MOV, where it is legal
// whatever the tag.
void RepeatHeadersForMov(const AVCodec& codec, const AVOutputFormat& container,
                         AVDictionary** options) {
  if (std::string_view(codec.name) != "libx264" || std::string_view(container.name) != "mov") {
    return;
  }
  const AVDictionaryEntry* given = av_dict_get(*options, "x264-params", nullptr, 0);
  const std::string params = given != nullptr ? given->value : "";
  if (params.find("repeat-headers") == std::string::npos) {
    const std::string repeated = (params.empty() ? "" : params + ":") + "repeat-headers=1";
    av_dict_set(options, "x264-params", repeated.c_str(), 0);
  }
}

// What an encoder of the same settings needs, from an encoder not yet
// opened: the fields the writer and the encoder's options set.
void CopyEncoderSettings(const AVCodecContext& from, AVCodecContext& to) {
  to.width = from.width;
  to.height = from.height;
  to.pix_fmt = from.pix_fmt;
  to.time_base = from.time_base;
  to.framerate = from.framerate;
  to.sample_aspect_ratio = from.sample_aspect_ratio;
  to.color_primaries = from.color_primaries;
  to.color_trc = from.color_trc;
  to.colorspace = from.colorspace;
  to.color_range = from.color_range;
  to.chroma_sample_location = from.chroma_sample_location;
  to.field_order = from.field_order;
  to.flags = from.flags;
  to.flags2 = from.flags2;
  to.bits_per_raw_sample = from.bits_per_raw_sample;
  to.thread_count = from.thread_count;
  to.thread_type = from.thread_type;
  to.gop_size = from.gop_size;
  to.max_b_frames = from.max_b_frames;
  to.profile = from.profile;
  to.level = from.level;
  to.bit_rate = from.bit_rate;
  to.rc_min_rate = from.rc_min_rate;
  to.rc_max_rate = from.rc_max_rate;
  to.rc_buffer_size = from.rc_buffer_size;
  to.global_quality = from.global_quality;
  to.strict_std_compliance = from.strict_std_compliance;
}

// A decoder of what `encoder` (open) writes. `name` for the failure.
CodecContextPtr OpenDecoderOf(const AVCodecContext& encoder, const std::string& name,
                              int mostThreads) {
  const AVCodec* codec = avcodec_find_decoder(encoder.codec_id);
  if (codec == nullptr) {
    throw ToolError("no decoder reads back " + std::string(avcodec_get_name(encoder.codec_id)));
  }
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) {
    throw std::bad_alloc();
  }
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (par == nullptr || avcodec_parameters_from_context(par, &encoder) < 0 ||
      avcodec_parameters_to_context(decoder.get(), par) < 0) {
    avcodec_parameters_free(&par);
    throw std::bad_alloc();
  }
  avcodec_parameters_free(&par);
  decoder->pkt_timebase = encoder.time_base;
  // A few frame threads keep up with any encoder at far less memory than one
  // per core; an intra-only codec that decodes by slices (ProRes, DNxHD)
  // needs no frame of its own per thread.
  decoder->thread_count = BoundedThreadCount(4, mostThreads);
  const AVCodecDescriptor* kind = avcodec_descriptor_get(encoder.codec_id);
  if ((codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0 && kind != nullptr &&
      (kind->props & AV_CODEC_PROP_INTRA_ONLY) != 0) {
    decoder->thread_type = FF_THREAD_SLICE;
  }
  const int opened = avcodec_open2(decoder.get(), codec, nullptr);
  if (opened < 0) {
    throw ToolError("cannot decode " + name + " again: " + AvErrorText(opened));
  }
  return decoder;
}

}  // namespace

VideoWriter::VideoWriter(const VideoReader& input, const std::string& outputName,
                         const std::string& writePath, const EncoderRequest& request,
                         const AVFrame& first, bool copyingSome, bool readBack, bool segment,
                         int longestGroup)
    : input_(input),
      outputName_(outputName),
      writePath_(writePath),
      packet_(NewPacket()),
      codecThreads_(request.threads),
      longestGroup_(longestGroup) {
  OpenContainer();
  const AVCodec& codec = ChooseCoding(request, first);
  AddStreams(request, segment);
  SetUpEncoder(codec, first);
  CarryHdrMetadata();
  if (segment) {
    // Nothing before the segment's first picture nor after its last is
    // there for a picture to refer to.
    encoder_->flags |= AV_CODEC_FLAG_CLOSED_GOP;
  }
  AllowCopiedPackets(codec, static_cast<AVPixelFormat>(first.format), copyingSome);
  OpenEncoder(codec, request, readBack);
  DescribeVideoStream();
  StartWriting();
}

VideoWriter::VideoWriter(const VideoReader& input, const std::string& outputName,
                         const std::string& writePath, const EncoderRequest& request,
                         const AVStream& joinedVideo)
    : input_(input),
      outputName_(outputName),
      writePath_(writePath),
      packet_(NewPacket()),
      codecThreads_(request.threads) {
  OpenContainer();
  AddStreams(request);
  DescribeJoinedVideo(joinedVideo);
  StartWriting();
}

void VideoWriter::StartWriting() {
  WriteHeader();
  writeThread_ = std::make_unique<OrderedThread<Task>>(
      [this](Task& task) {
        if (task.frame) {
          Encode(*task.frame);
        } else if (task.joined) {
          Mux(*task.packet);
        } else {
          Copy(*task.packet);
        }
        if (settle_) {
          SettleGroups(false);  // what was judged meanwhile
        }
      },
      kQueuedFrames, kQueuedTasks);
}

// The muxer of the kind the output's name asks for.
void VideoWriter::OpenContainer() {
  const AVOutputFormat* guessed = av_guess_format(nullptr, outputName_.c_str(), nullptr);
  if (guessed == nullptr) {
    throw UsageError(outputName_ +
                     ": no container is known by that name's ending (.mov, .mp4, "
                     ".mkv, .mxf, .y4m, out-%04d.png ...)");
  }
  if (avformat_alloc_output_context2(&output_.context, guessed, nullptr, writePath_.c_str()) < 0) {
    throw std::bad_alloc();
  }
  // YUV4MPEG2 beyond 8 bits (C420p10, C422p12 ...) is a common extension,
  // not in the original format: the muxer writes it only when told so, as
  // the program's own writer of a stream does.
  if (std::string_view(guessed->name) == "yuv4mpegpipe") {
    output_.context->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  }
}

// The encoder, and how the pictures handed to it are coded: in the input's
// colour tags, or the decoder's where the first picture has none.
const AVCodec& VideoWriter::ChooseCoding(const EncoderRequest& request, const AVFrame& first) {
  const bool sequence = std::string_view(input_.container()->iformat->name) == "image2";
  const AVCodec* codec = ChooseEncoder(request, input_.stream()->codecpar->codec_id, sequence,
                                       *output_.context->oformat, outputName_);
  coding_.format = ChooseEncoderFormat(request, *codec, static_cast<AVPixelFormat>(first.format));
  coding_.matrix =
      first.colorspace != AVCOL_SPC_UNSPECIFIED ? first.colorspace : input_.decoder()->colorspace;
  const AVColorRange inputRange = first.color_range != AVCOL_RANGE_UNSPECIFIED
                                      ? first.color_range
                                      : input_.decoder()->color_range;
  coding_.range = OutputRange(coding_.format, inputRange);
  return *codec;
}

// The input's metadata and chapters, and a stream for each of its streams
// that the container takes: the video's to be encoded, the others' copied.
void VideoWriter::AddStreams(const EncoderRequest& request, bool videoOnly) {
  const AVFormatContext& in = *input_.container();
  av_dict_copy(&output_.context->metadata, in.metadata, 0);
  CopyChapters(in, *output_.context);
  if (videoOnly) {
    av_dict_set(&output_.context->metadata, "timecode", nullptr, 0);
  }

  streamMap_.assign(in.nb_streams, -1);
  const bool picturesOnly = HoldsPicturesOneByOne(*output_.context->oformat);
  for (unsigned i = 0; i < in.nb_streams; ++i) {
    const AVStream& source = *in.streams[i];
    if ((picturesOnly || videoOnly) && static_cast<int>(i) != input_.streamIndex()) {
      continue;  // no place among pictures; a segment's join copies the input's own
    }
    if (IsTimecodeTrack(*source.codecpar) && !HoldsTimecodeTracks(*output_.context->oformat)) {
      continue;  // the video's timecode tag carries it, as the container keeps it
    }
    AVStream* stream = avformat_new_stream(output_.context, nullptr);
    if (stream == nullptr) {
      throw std::bad_alloc();
    }
    streamMap_[i] = stream->index;
    av_dict_copy(&stream->metadata, source.metadata, 0);
    if (videoOnly) {
      // A timecode tag would make the MOV muxer write a track of it: the
      // join copies the input's own.
      av_dict_set(&stream->metadata, "timecode", nullptr, 0);
    }
    stream->disposition = source.disposition;
    CopyStreamSideData(source, *stream);
    if (static_cast<int>(i) == input_.streamIndex()) {
      videoOut_ = stream->index;
    } else {
      SetUpCopiedStream(i, source, *stream, request);
    }
  }
}

// A stream whose packets are copied: the input's codec, tag and timing; or
// sound the container cannot hold, encoded again when --audio-codec asks.
void VideoWriter::SetUpCopiedStream(unsigned index, const AVStream& source, AVStream& stream,
                                    const EncoderRequest& request) {
  const AVCodecParameters& par = *source.codecpar;
  transcoders_.resize(stream.index + 1);
  if (par.codec_id != AV_CODEC_ID_NONE && !ContainerHolds(*output_.context->oformat, par.codec_id, par.codec_type)) {
    const bool sound = par.codec_type == AVMEDIA_TYPE_AUDIO;
    if (sound && !request.audioCodec.empty()) {
      SetUpEncodedSound(source, stream, request);
      return;
    }
    throw UsageError(outputName_ + ": the " + output_.context->oformat->name +
                     " container cannot hold stream " + std::to_string(index) + " (" +
                     avcodec_get_name(par.codec_id) + " " +
                     av_get_media_type_string(par.codec_type) + ") of the input; " +
                     (sound ? "convert it with --audio-codec NAME (e.g. aac) or " : "") +
                     "choose another container such as .mkv or .mov");
  }
  if (avcodec_parameters_copy(stream.codecpar, &par) < 0) {
    throw std::bad_alloc();
  }
  stream.codecpar->codec_tag = CodecTagFor(*output_.context->oformat, par);
  stream.time_base = source.time_base;
  stream.avg_frame_rate = source.avg_frame_rate;
  stream.r_frame_rate = source.r_frame_rate;
  stream.sample_aspect_ratio = source.sample_aspect_ratio;
}

// Sound encoded again: the stream described as its encoder codes it.
void VideoWriter::SetUpEncodedSound(const AVStream& source, AVStream& stream,
                                    const EncoderRequest& request) {
  const bool globalHeader = (output_.context->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  auto transcoder = std::make_unique<AudioTranscoder>(source, request.audioCodec,
                                                      request.audioOptions, globalHeader, outputName_);
  if (avcodec_parameters_from_context(stream.codecpar, &transcoder->encoder()) < 0) {
    throw std::bad_alloc();
  }
  stream.time_base = transcoder->encoder().time_base;
  transcoders_[stream.index] = std::move(transcoder);
}

// The video encoder, set up like the input stream.
void VideoWriter::SetUpEncoder(const AVCodec& codec, const AVFrame& first) {
  encoder_.reset(avcodec_alloc_context3(&codec));
  if (!encoder_) {
    throw std::bad_alloc();
  }
  AVCodecContext& enc = *encoder_;
  const AVCodecContext& dec = *input_.decoder();
  AVFormatContext* in = input_.container();
  AVStream* inVideo = input_.stream();
  AVRational rate = av_guess_frame_rate(in, inVideo, nullptr);
  enc.width = first.width;
  enc.height = first.height;
  enc.pix_fmt = coding_.format;
  enc.time_base = EncoderTimeBase(codec, *output_.context->oformat, inVideo->time_base, rate);
  if (rate.num > 0 && rate.den > 0) {
    enc.framerate = rate;
    frameTicks_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), enc.time_base));
  }
  enc.sample_aspect_ratio =
      av_guess_sample_aspect_ratio(in, inVideo, const_cast<AVFrame*>(&first));
  enc.color_primaries =
      first.color_primaries != AVCOL_PRI_UNSPECIFIED ? first.color_primaries : dec.color_primaries;
  enc.color_trc = first.color_trc != AVCOL_TRC_UNSPECIFIED ? first.color_trc : dec.color_trc;
  enc.colorspace = coding_.matrix;
  enc.color_range = coding_.range;
  enc.chroma_sample_location = first.chroma_location != AVCHROMA_LOC_UNSPECIFIED
                                   ? first.chroma_location
                                   : dec.chroma_sample_location;
  enc.field_order = inVideo->codecpar->field_order;
  if (IsInterlaced(enc.field_order)) {
    enc.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(coding_.format);
  enc.bits_per_raw_sample = desc != nullptr ? desc->comp[0].depth : 0;
  enc.thread_count = 0;  // the library's own threads
  if ((output_.context->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    enc.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
}

// PQ and HLG material: its mastering display and light levels go with it,
// as the stream's side data and, where the encoder writes them, in its SEI.
// FFmpeg's encoders of this age take neither from the pictures' side data.
void VideoWriter::CarryHdrMetadata() {
  if (TransferKindOf(encoder_->color_trc) == TransferKind::kSdr) {
    return;
  }
  hdr_ = ReadHdrMetadata(input_.path(), *input_.stream());
  AddHdrSideData(hdr_, *output_.context->streams[videoOut_]);
}

// Whether the input's own packets may stand beside the encoded ones (see
// MayCopyVideoPackets); the encoder then gives each packet back at once.
void VideoWriter::AllowCopiedPackets(const AVCodec& codec, AVPixelFormat inputFormat,
                                     bool copyingSome) {
  AVCodecContext& enc = *encoder_;
  const AVCodecParameters& inVideo = *input_.stream()->codecpar;
  const AVCodecDescriptor* kind = avcodec_descriptor_get(codec.id);
  mayCopyVideo_ = copyingSome && kind != nullptr && (kind->props & AV_CODEC_PROP_INTRA_ONLY) != 0 &&
                  codec.id == inVideo.codec_id && codec.id != AV_CODEC_ID_FFV1 &&
                  (codec.capabilities & AV_CODEC_CAP_DELAY) == 0 &&
                  coding_.format == inputFormat && inVideo.extradata_size == 0 &&
                  inVideo.width == enc.width && inVideo.height == enc.height;
  if (mayCopyVideo_) {
    enc.thread_type = FF_THREAD_SLICE;  // each packet back at once, in order with the copied ones
  }
}

// The encoder opened with the user's options and the quality defaults; one
// it does not know is a usage error. `readBack`: its own reconstruction
// asked for, where it can give one.
void VideoWriter::OpenEncoder(const AVCodec& codec, const EncoderRequest& request,
                              bool readBack) {
  AVCodecContext& enc = *encoder_;
  const InputCoding coding = ProbeInputCoding(*input_.container(), input_.streamIndex());
  AVDictionary* options =
      EncoderOptions(request, codec, *input_.stream()->codecpar, enc, coding, &carried_);
  RepeatHeadersForMov(codec, *output_.context->oformat, &options);
  BoundEncoderThreads(codec, request.threads, enc, &options);
  AddHdrEncoderOptions(hdr_, codec.name, &options);
  if (longestGroup_ > 0 && (enc.gop_size <= 0 || enc.gop_size > longestGroup_)) {
    enc.gop_size = longestGroup_;  // the pictures that wait for their verdicts
  }
  // The settings kept for encoding a group again (without the file of the
  // reconstruction, which is the written stream's alone).
  encoderSettings_.reset(avcodec_alloc_context3(&codec));
  if (!encoderSettings_ || av_dict_copy(&encoderOptions_.entries, options, 0) < 0) {
    throw std::bad_alloc();
  }
  CopyEncoderSettings(enc, *encoderSettings_);
  if (readBack) {
    reconstruction_ =
        EncoderReconstruction::Offer(codec, coding_.format, enc.width, enc.height, &options);
  }
  const int opened = avcodec_open2(&enc, &codec, &options);
  const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  const std::string unusedKey = unused != nullptr ? unused->key : "";
  av_dict_free(&options);
  if (opened < 0) {
    throw ToolError("cannot encode " + outputName_ + " with " + codec.name + " in " +
                    PixelFormatName(coding_.format) + ": " + AvErrorText(opened));
  }
  if (!unusedKey.empty()) {
    throw UsageError("--codec-opt " + unusedKey + ": " + codec.name + " has no such option");
  }
  // A stream-wide header, known once the encoder is open, has no place
  // beside copied packets.
  mayCopyVideo_ = mayCopyVideo_ && enc.extradata_size == 0;
}

// The written video stream, described as the encoder codes it.
void VideoWriter::DescribeVideoStream() {
  const AVCodecContext& enc = *encoder_;
  const AVStream& inVideo = *input_.stream();
  AVStream* video = output_.context->streams[videoOut_];
  if (avcodec_parameters_from_context(video->codecpar, &enc) < 0) {
    throw std::bad_alloc();
  }
  video->time_base = enc.time_base;
  video->avg_frame_rate = inVideo.avg_frame_rate;
  video->r_frame_rate = inVideo.r_frame_rate;
  video->sample_aspect_ratio = enc.sample_aspect_ratio;
  av_dict_set(&video->metadata, "encoder", nullptr, 0);  // the input's encoder did not write it
}

// The joined video stream, described as the segments code it.
void VideoWriter::DescribeJoinedVideo(const AVStream& joined) {
  const AVStream& inVideo = *input_.stream();
  AVStream* video = output_.context->streams[videoOut_];
  if (avcodec_parameters_copy(video->codecpar, joined.codecpar) < 0) {
    throw std::bad_alloc();
  }
  video->codecpar->codec_tag = CodecTagFor(*output_.context->oformat, *joined.codecpar);
  video->time_base = joined.time_base;
  video->avg_frame_rate = inVideo.avg_frame_rate;
  video->r_frame_rate = inVideo.r_frame_rate;
  // Some demuxers tell the aspect ratio on the stream alone.
  const AVRational aspect = joined.sample_aspect_ratio.num > 0 ? joined.sample_aspect_ratio
                                                               : joined.codecpar->sample_aspect_ratio;
  video->codecpar->sample_aspect_ratio = aspect;
  video->sample_aspect_ratio = aspect;
  av_dict_set(&video->metadata, "encoder", nullptr, 0);  // the input's encoder did not write it
}

VideoWriter::~VideoWriter() = default;

VideoWriter::Container::~Container() {
  if (context != nullptr) {
    if (fileOpen) {
      avio_closep(&context->pb);
    }
    avformat_free_context(context);
  }
}

void VideoWriter::WriteHeader() {
  AVDictionary* options = nullptr;
  if ((output_.context->oformat->flags & AVFMT_NOFILE) == 0) {
    const int opened = avio_open(&output_.context->pb, writePath_.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
      throw ToolError("cannot write " + outputName_ + ": " + AvErrorText(opened));
    }
    output_.fileOpen = true;
  }
  // Pictures one file each are written where the caller keeps the sequence
  // whole until it is done (see OutputSequence.h): no temporary file of each.
  // They are numbered from where a numbered input's were, else from 1.
  if (std::string_view(output_.context->oformat->name) == "image2") {
    av_dict_set_int(&options, "start_number",
                    input_.sequenceFirst() >= 0 ? input_.sequenceFirst() : 1, 0);
  }
  const int written = avformat_write_header(output_.context, &options);
  av_dict_free(&options);
  if (written < 0) {
    throw ToolError("cannot write " + outputName_ + ": " + AvErrorText(written));
  }
  for (unsigned i = 0; i < output_.context->nb_streams; ++i) {
    copyShift_.push_back(CodecDelayShift(*output_.context->oformat, *output_.context->streams[i]));
  }
}

void VideoWriter::MuxOrHold(AVPacket& packet) {
  if (held_.empty()) {
    Mux(packet);
    return;
  }
  Held held;
  held.packet = NewPacket();
  av_packet_move_ref(held.packet.get(), &packet);
  held_.push_back(std::move(held));
}

void VideoWriter::Mux(AVPacket& packet) {
  if (packet.stream_index == videoOut_) {
    ++videoPacketsWritten_;
  }
  const int result = av_interleaved_write_frame(output_.context, &packet);
  if (result < 0) {
    throw ToolError("cannot write " + outputName_ + ": " + AvErrorText(result));
  }
}

void VideoWriter::CopyPacket(AVPacket& packet) {
  if (packet.stream_index < 0 || packet.stream_index >= static_cast<int>(streamMap_.size()) ||
      streamMap_[packet.stream_index] < 0) {
    return;
  }
  Task task;
  task.packet = NewPacket();
  av_packet_move_ref(task.packet.get(), &packet);
  writeThread_->Hand(std::move(task), 0);
}

void VideoWriter::CopyJoinedPacket(AVPacket& packet, AVRational timeBase) {
  Task task;
  task.packet = NewPacket();
  av_packet_move_ref(task.packet.get(), &packet);
  av_packet_rescale_ts(task.packet.get(), timeBase, output_.context->streams[videoOut_]->time_base);
  task.packet->stream_index = videoOut_;
  task.packet->pos = -1;
  task.joined = true;
  writeThread_->Hand(std::move(task), 0);
}

void VideoWriter::WriteFrame(AVFrame& frame) {
  Task task;
  task.frame = NewFrame();
  av_frame_move_ref(task.frame.get(), &frame);
  writeThread_->Hand(std::move(task), 1);
}

void VideoWriter::Copy(AVPacket& packet) {
  const AVStream& from = *input_.container()->streams[packet.stream_index];
  const int out = streamMap_[packet.stream_index];
  if (out < static_cast<int>(transcoders_.size()) && transcoders_[out]) {
    WriteEncodedSound(out, &packet);
    return;
  }
  av_packet_rescale_ts(&packet, from.time_base, output_.context->streams[out]->time_base);
  MoveTimes(packet, copyShift_[out]);
  packet.stream_index = out;
  packet.pos = -1;
  MuxOrHold(packet);
}

// A packet of sound (nullptr: the end) through its encoder into the muxer.
void VideoWriter::WriteEncodedSound(int out, const AVPacket* packet) {
  AudioTranscoder& transcoder = *transcoders_[out];
  transcoder.Transcode(packet, [&](AVPacket& encoded) {
    av_packet_rescale_ts(&encoded, transcoder.encoder().time_base,
                         output_.context->streams[out]->time_base);
    MoveTimes(encoded, copyShift_[out]);
    encoded.stream_index = out;
    MuxOrHold(encoded);
  });
}

void VideoWriter::Encode(AVFrame& frame) {
  // Counted from the first picture, so that an encoder that counts in frames
  // keeps a start between two frame times as it was.
  if (frame.pts != AV_NOPTS_VALUE) {
    if (ptsOrigin_ == AV_NOPTS_VALUE) {
      ptsOrigin_ = frame.pts;
    }
    frame.pts = av_rescale_q(frame.pts - ptsOrigin_, input_.stream()->time_base,
                             encoder_->time_base);
  }
  if (frame.pts == AV_NOPTS_VALUE || (lastPts_ != AV_NOPTS_VALUE && frame.pts <= lastPts_)) {
    frame.pts = lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + frameTicks_;
  }
  lastPts_ = frame.pts;
  if (reconstruction_ || settle_) {
    pictureOfPts_.emplace(frame.pts, picturesEncoded_++);
  }
  frame.pict_type = AV_PICTURE_TYPE_NONE;
  const int sent = avcodec_send_frame(encoder_.get(), &frame);
  if (sent < 0) {
    throw ToolError("cannot encode " + outputName_ + ": " + AvErrorText(sent));
  }
  WriteEncodedPackets();
}

void VideoWriter::WriteEncodedPackets() {
  AVPacket& packet = *packet_;
  for (;;) {
    const int result = avcodec_receive_packet(encoder_.get(), &packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      return;
    }
    if (result < 0) {
      throw ToolError("cannot encode " + outputName_ + ": " + AvErrorText(result));
    }
    if (packet.duration <= 0) {
      packet.duration = frameTicks_;
    }
    int64_t number = -1;
    if (reconstruction_ || settle_) {
      const auto picture = pictureOfPts_.find(packet.pts);
      if (picture == pictureOfPts_.end()) {
        throw ToolError("cannot encode " + outputName_ +
                        ": the encoder gave a packet for no picture it was handed");
      }
      number = picture->second;
      pictureOfPts_.erase(picture);
    }
    const int64_t encoderPts = packet.pts;
    if (reconstruction_) {
      if (checkThread_) {
        checkThread_->Hand({nullptr, number, packet.pts});
      } else {
        reconstruction_->Drop(number);
      }
    } else if (checkThread_) {
      Written written;
      written.packet = NewPacket();
      if (av_packet_ref(written.packet.get(), &packet) < 0) {
        throw std::bad_alloc();
      }
      checkThread_->Hand(std::move(written));
    }
    const AVRational streamBase = output_.context->streams[videoOut_]->time_base;
    av_packet_rescale_ts(&packet, encoder_->time_base, streamBase);
    if (ptsOrigin_ != AV_NOPTS_VALUE) {
      MoveTimes(packet, av_rescale_q(ptsOrigin_, input_.stream()->time_base, streamBase));
    }
    packet.stream_index = videoOut_;
    if (settle_) {
      HoldVideo(packet, number, encoderPts);
    } else {
      Mux(packet);
    }
  }
}

void VideoWriter::Finish() {
  writeThread_->Finish();
  for (size_t out = 0; out < transcoders_.size(); ++out) {
    if (transcoders_[out]) {
      WriteEncodedSound(static_cast<int>(out), nullptr);
    }
  }
  if (encoder_) {
    const int sent = avcodec_send_frame(encoder_.get(), nullptr);
    if (sent < 0 && sent != AVERROR_EOF) {
      throw ToolError("cannot encode " + outputName_ + ": " + AvErrorText(sent));
    }
    WriteEncodedPackets();
  }
  if (checkThread_) {
    checkThread_->Hand(Written());  // the end: what the decoder still holds
    checkThread_->Finish();
  }
  if (settle_) {
    // A picture that never came back would never be judged.
    if (picturesObserved_ < picturesEncoded_) {
      throw ToolError(outputName_ + " decodes again into fewer pictures than were written");
    }
    if (!groups_.empty()) {
      groups_.back().complete = true;
    }
    SettleGroups(true);
  }
  int result = av_write_trailer(output_.context);
  if (result < 0) {
    throw ToolError("cannot write " + outputName_ + ": " + AvErrorText(result));
  }
  // A file of its own, read back whole: what the muxer wrote must decode
  // (pictures one by one and streams to a pipe are the encoder's packets as they are).
  const bool readable = output_.fileOpen && !HoldsPicturesOneByOne(*output_.context->oformat) &&
                        (output_.context->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
  if (output_.fileOpen) {
    output_.fileOpen = false;
    result = avio_closep(&output_.context->pb);
    if (result < 0) {
      throw ToolError("cannot write " + outputName_ + ": " + AvErrorText(result));
    }
  }
  if (readable) {
    CheckWrittenVideo(writePath_, outputName_, videoOut_, videoPacketsWritten_, codecThreads_);
  }
}

void VideoWriter::DecodeWrittenPictures(std::function<void(const AVFrame&)> observer) {
  observer_ = std::move(observer);
  if (reconstruction_) {
    checkThread_ = std::make_unique<OrderedThread<Written>>(
        [this](Written& written) { TakeReconstructed(written); }, kQueuedPackets, kQueuedPackets);
    return;
  }
  checkDecoder_ = OpenDecoderOf(*encoder_, outputName_, codecThreads_);
  checkFrame_ = NewFrame();
  checkThread_ = std::make_unique<OrderedThread<Written>>(
      [this](Written& written) { ReDecode(written.packet.get()); }, kQueuedPackets, kQueuedPackets);
}

void VideoWriter::ReDecode(const AVPacket* packet) {
  const int sent = avcodec_send_packet(checkDecoder_.get(), packet);
  if (sent < 0 && sent != AVERROR_EOF) {
    throw ToolError("cannot decode " + outputName_ + " again: " + AvErrorText(sent));
  }
  for (;;) {
    const int result = avcodec_receive_frame(checkDecoder_.get(), checkFrame_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      return;
    }
    if (result < 0) {
      throw ToolError("cannot decode " + outputName_ + " again: " + AvErrorText(result));
    }
    ++picturesObserved_;
    observer_(*checkFrame_);
    av_frame_unref(checkFrame_.get());
  }
}

void VideoWriter::TakeReconstructed(const Written& written) {
  // The packets come in coding order, the pictures go on in display order.
  if (written.picture >= 0) {
    reconstructed_.emplace(written.picture, written.pts);
  }
  while (!reconstructed_.empty() && reconstructed_.begin()->first == nextReconstructed_) {
    FramePtr picture = reconstruction_->Take(nextReconstructed_);
    picture->pts = reconstructed_.begin()->second;
    reconstructed_.erase(reconstructed_.begin());
    ++nextReconstructed_;
    // Tagged as a decoder tags what it reads from the stream.
    picture->color_range = encoder_->color_range;
    picture->colorspace = encoder_->colorspace;
    picture->color_primaries = encoder_->color_primaries;
    picture->color_trc = encoder_->color_trc;
    picture->chroma_location = encoder_->chroma_sample_location;
    picture->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    ++picturesObserved_;
    observer_(*picture);
  }
  if (written.picture < 0 && !reconstructed_.empty()) {
    throw ToolError("the encoder gave back no reconstruction of picture " +
                    std::to_string(nextReconstructed_));
  }
}

}  // namespace vltool

namespace vltool {

void VideoWriter::HoldUntilJudged(GroupSettler settle) { settle_ = std::move(settle); }

void VideoWriter::Judged(int64_t number) {
  const std::lock_guard lock(judgedMutex_);
  judged_.insert(number);
  judgedCame_.notify_all();
}

void VideoWriter::StopJudging() {
  const std::lock_guard lock(judgedMutex_);
  judgingStopped_ = true;
  judgedCame_.notify_all();
}

// A packet of the video as the encoder gave it, ready for the muxer: a key
// packet starts a group.
void VideoWriter::HoldVideo(AVPacket& packet, int64_t number, int64_t encoderPts) {
  if (groups_.empty() || (packet.flags & AV_PKT_FLAG_KEY) != 0) {
    if (!groups_.empty()) {
      groups_.back().complete = true;
    }
    Group group;
    group.id = nextGroup_++;
    groups_.push_back(std::move(group));
  }
  groups_.back().pictures.push_back({number, encoderPts});
  Held held;
  held.packet = NewPacket();
  av_packet_move_ref(held.packet.get(), &packet);
  held.group = groups_.back().id;
  held_.push_back(std::move(held));
}

// Each whole group whose pictures are all judged, in order, settled; then
// what waited in front of the first unsettled one muxed. `waiting`: the
// pictures still to be judged are waited for (after the last picture).
void VideoWriter::SettleGroups(bool waiting) {
  while (!groups_.empty() && groups_.front().complete) {
    Group& group = groups_.front();
    {
      std::unique_lock lock(judgedMutex_);
      const auto allJudged = [&] {
        return std::all_of(group.pictures.begin(), group.pictures.end(),
                           [&](const EncodedPicture& p) { return judged_.count(p.number) > 0; });
      };
      if (waiting) {
        judgedCame_.wait(lock, [&] { return judgingStopped_ || allJudged(); });
      }
      if (!allJudged()) {
        if (waiting) {
          throw ToolError("cannot write " + outputName_ + ": its pictures were not all judged");
        }
        break;
      }
      for (const EncodedPicture& p : group.pictures) {
        judged_.erase(p.number);
      }
    }
    std::vector<EncodedPicture> shown = group.pictures;
    std::sort(shown.begin(), shown.end(),
              [](const EncodedPicture& a, const EncodedPicture& b) { return a.number < b.number; });
    std::vector<PacketPtr> instead = settle_(shown);
    if (!instead.empty()) {
      ReplaceGroup(group.id, std::move(instead));
    }
    settledBelow_ = group.id + 1;
    groups_.pop_front();
  }
  ReleaseSettled();
}

// The group's packets, encoded again, in place of the first ones: each at
// the time in coding order the first one had, so that the stream's timing
// and the file's order stay as they were.
void VideoWriter::ReplaceGroup(int64_t group, std::vector<PacketPtr> packets) {
  std::vector<Held*> first;
  for (Held& held : held_) {
    if (held.group == group) {
      first.push_back(&held);
    }
  }
  if (packets.size() != first.size()) {
    throw ToolError("cannot write " + outputName_ + ": a group of " +
                    std::to_string(first.size()) + " pictures encoded again gave " +
                    std::to_string(packets.size()) + " packets");
  }
  const AVRational streamBase = output_.context->streams[videoOut_]->time_base;
  for (size_t i = 0; i < packets.size(); ++i) {
    AVPacket& packet = *packets[i];
    av_packet_rescale_ts(&packet, encoder_->time_base, streamBase);
    if (ptsOrigin_ != AV_NOPTS_VALUE) {
      MoveTimes(packet, av_rescale_q(ptsOrigin_, input_.stream()->time_base, streamBase));
    }
    packet.dts = first[i]->packet->dts;
    if (packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE && packet.pts < packet.dts) {
      throw ToolError("cannot write " + outputName_ +
                      ": a group of pictures encoded again is coded in another order");
    }
    packet.stream_index = videoOut_;
    first[i]->packet = std::move(packets[i]);
  }
}

void VideoWriter::ReleaseSettled() {
  while (!held_.empty() && held_.front().group < settledBelow_) {
    Mux(*held_.front().packet);
    held_.pop_front();
  }
}

VideoWriter::Remade VideoWriter::EncodeAgain(std::vector<FramePtr>& pictures) const {
  const AVCodec& codec = *encoder_->codec;
  CodecContextPtr encoder(avcodec_alloc_context3(&codec));
  if (!encoder) {
    throw std::bad_alloc();
  }
  CopyEncoderSettings(*encoderSettings_, *encoder);
  AVDictionary* options = nullptr;
  if (av_dict_copy(&options, encoderOptions_.entries, 0) < 0) {
    av_dict_free(&options);
    throw std::bad_alloc();
  }
  const int opened = avcodec_open2(encoder.get(), &codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    throw ToolError("cannot encode " + outputName_ + " again with " + codec.name + ": " +
                    AvErrorText(opened));
  }
  Remade remade;
  const auto receive = [&] {
    for (;;) {
      PacketPtr packet = NewPacket();
      const int result = avcodec_receive_packet(encoder.get(), packet.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        return;
      }
      if (result < 0) {
        throw ToolError("cannot encode " + outputName_ + " again: " + AvErrorText(result));
      }
      if (packet->duration <= 0) {
        packet->duration = frameTicks_;
      }
      remade.packets.push_back(std::move(packet));
    }
  };
  for (FramePtr& picture : pictures) {
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(encoder.get(), picture.get());
    if (sent < 0) {
      throw ToolError("cannot encode " + outputName_ + " again: " + AvErrorText(sent));
    }
    receive();
  }
  avcodec_send_frame(encoder.get(), nullptr);
  receive();
  // Read back as a decoder of the file reads the group: it is closed, so
  // its packets alone give its pictures.
  CodecContextPtr decoder = OpenDecoderOf(*encoder, outputName_, codecThreads_);
  const auto decoded = [&] {
    for (;;) {
      FramePtr picture = NewFrame();
      const int result = avcodec_receive_frame(decoder.get(), picture.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        return;
      }
      if (result < 0) {
        throw ToolError("cannot decode " + outputName_ + " again: " + AvErrorText(result));
      }
      remade.pictures.push_back(std::move(picture));
    }
  };
  for (const PacketPtr& packet : remade.packets) {
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    if (sent < 0) {
      throw ToolError("cannot decode " + outputName_ + " again: " + AvErrorText(sent));
    }
    decoded();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  decoded();
  return remade;
}

}  // namespace vltool
