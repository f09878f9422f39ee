#include "tools/media/VideoJob.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/frame/Frame.h"
#include "tools/frame/FrameGap.h"
#include "tools/frame/FramePipeline.h"
#include "tools/frame/ToolError.h"
#include "tools/media/PlanarFrames.h"
#include "tools/media/VideoReader.h"
#include "tools/media/VideoWriter.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/timecode.h>
}

namespace vltool {

namespace {

// A written picture as the written stream decodes again, waiting for a worker
// (the decoder's own frame, taken into planes by the worker).
struct DecodedAgain {
  VideoPictureFacts facts;
  int64_t number = 0;  // in the order written, from 0
  FramePtr frame;
};

// One picture on its way from the decoder to the encoder.
struct VideoWork {
  VideoPictureFacts facts;
  std::vector<DecodedAgain> again;  // handed on by the worker that takes this frame
  PacketPtr original;  // a frame outside --frames, copied as it was
  FramePtr decoded;
  FramePtr input;  // the decoded picture, kept for making it again when judged
  FramePtr encoded;
  PlanarPicture written;  // kept only when someone watches the written pictures
};

// How the pictures go from the decoded format to the one they are limited
// in, and from there to the encoder's.
struct CodingPlan {
  PictureCoding decoded;
  PictureCoding limited;
  std::optional<PictureCoding> encoded;  // absent: nothing is written
  bool convertIn = false;
  bool convertOut = false;
};

// What each worker reuses from picture to picture.
struct WorkerState {
  std::unique_ptr<PictureConverter> toLimited;
  std::unique_ptr<PictureConverter> fromLimited;
  std::unique_ptr<PictureConverter> backToLimited;  // a picture decoded again
  FramePtr limitedFrame;
  FramePtr againFrame;  // a picture decoded again, converted
  PlanarPicture picture;
};

// --matrix when given, else the file's colour tag, else BT.2020's for HDR
// and Rec. 601 for the rest.
AVColorSpace MatrixOf(const AVCodecContext& decoder, const VideoFileJob& job) {
  if (!job.matrixGiven && decoder.colorspace != AVCOL_SPC_UNSPECIFIED) {
    return decoder.colorspace;
  }
  if (!job.matrixGiven && job.hdr) {
    return AVCOL_SPC_BT2020_NCL;
  }
  switch (job.matrix) {
    case YCbCrMatrix::kRec709:
      return AVCOL_SPC_BT709;
    case YCbCrMatrix::kRec2020:
      return AVCOL_SPC_BT2020_NCL;
    case YCbCrMatrix::kRec601:
      break;
  }
  return AVCOL_SPC_SMPTE170M;
}

// Pictures are limited in the delivery format: the encoder's when it has the
// decoded pictures' kind of samples (Y'CbCr or RGB), else the decoded one, each
// taken to its nearest planar format.
CodingPlan CodingPlanFor(const VideoReader& reader, const VideoWriter* writer,
                      const VideoFileJob& job) {
  const AVCodecContext& decoder = *reader.decoder();
  CodingPlan plan;
  plan.decoded = {decoder.pix_fmt, MatrixOf(decoder, job), decoder.color_range};
  AVPixelFormat target = decoder.pix_fmt;
  if (writer != nullptr) {
    plan.encoded = writer->coding();
    plan.encoded->matrix = plan.decoded.matrix;  // for converting; the tag written is the input's
    if (IsRgbFormat(plan.encoded->format) == IsRgbFormat(decoder.pix_fmt)) {
      target = plan.encoded->format;
    }
  }
  const AVPixelFormat limited = NearestPlanarFormat(target);
  if (limited == AV_PIX_FMT_NONE) {
    throw ToolError(reader.path() + ": pixel format " + PixelFormatName(target) +
                    " cannot be limited (it has no planar form the program converts to)");
  }
  plan.limited = {limited, plan.decoded.matrix,
                  IsRgbFormat(limited) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG};
  plan.convertIn = decoder.pix_fmt != limited ||
                   !PlanarDescriptionOf(decoder.pix_fmt, decoder.color_range, 2, 2);
  if (plan.encoded) {
    plan.convertOut = plan.encoded->format != limited ||
                      !PlanarDescriptionOf(plan.encoded->format, plan.encoded->range, 2, 2);
  }
  return plan;
}

// --field-order when given, else the stream's tag, else the frame's own flags.
FieldOrder FieldOrderOf(const AVFrame& frame, const AVStream& stream, const AVCodecContext& decoder,
                        const VideoFileJob& job) {
  if (job.fieldOrder) {
    return *job.fieldOrder;
  }
  const AVFieldOrder tagged = stream.codecpar->field_order != AV_FIELD_UNKNOWN
                                  ? stream.codecpar->field_order
                                  : decoder.field_order;
  switch (tagged) {
    case AV_FIELD_PROGRESSIVE:
      return FieldOrder::kProgressive;
    case AV_FIELD_TT:
    case AV_FIELD_BT:  // bottom coded first, top shown first
      return FieldOrder::kTopFirst;
    case AV_FIELD_BB:
    case AV_FIELD_TB:
      return FieldOrder::kBottomFirst;
    case AV_FIELD_UNKNOWN:
      break;
  }
#ifdef AV_FRAME_FLAG_INTERLACED
  const bool interlaced = (frame.flags & AV_FRAME_FLAG_INTERLACED) != 0;
  const bool topFirst = (frame.flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0;
#else
  const bool interlaced = frame.interlaced_frame != 0;
  const bool topFirst = frame.top_field_first != 0;
#endif
  return !interlaced ? FieldOrder::kProgressive
         : topFirst  ? FieldOrder::kTopFirst
                     : FieldOrder::kBottomFirst;
}

std::string RateText(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) {
    return "";
  }
  char text[32];
  std::snprintf(text, sizeof text, ", %.5g fps", av_q2d(rate));
  return text;
}

VideoFileFacts FactsOf(const VideoReader& reader, const VideoWriter* writer, AVRational rate) {
  const AVCodecContext& decoder = *reader.decoder();
  VideoFileFacts facts;
  const unsigned others = reader.container()->nb_streams - 1;
  facts.input = std::string(avcodec_get_name(decoder.codec_id)) + " " +
                PixelFormatName(decoder.pix_fmt) + " " + std::to_string(decoder.width) + "x" +
                std::to_string(decoder.height) + RateText(rate) +
                (others > 0 ? ", " + std::to_string(others) + " other stream" +
                                  (others > 1 ? "s" : "")
                            : "");
  if (writer != nullptr) {
    facts.output = std::string(avcodec_get_name(writer->encoder().id)) + " (" +
                   writer->encoder().name + ") " + PixelFormatName(writer->coding().format);
    if (!writer->carried().empty()) {
      facts.output += " [kept from the input: " + writer->carried() + "]";
    }
  }
  facts.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  return facts;
}

// The timecode of each frame from the stream's start timecode, when it has one.
class Timecodes {
 public:
  Timecodes() = default;  // none known
  Timecodes(const AVStream& video, const AVFormatContext& container, AVRational rate) {
    const AVDictionaryEntry* tag = av_dict_get(video.metadata, "timecode", nullptr, 0);
    if (tag == nullptr) {
      tag = av_dict_get(container.metadata, "timecode", nullptr, 0);
    }
    known_ = tag != nullptr && rate.num > 0 &&
             av_timecode_init_from_string(&timecode_, rate, tag->value, nullptr) == 0;
  }
  bool Known() const { return known_; }
  std::string Of(int64_t frame) const {
    if (!known_) {
      return "";
    }
    char text[AV_TIMECODE_STR_SIZE];
    return av_timecode_make_string(&timecode_, text, static_cast<int>(frame));
  }

 private:
  AVTimecode timecode_{};
  bool known_ = false;
};

// "frame 4 (01:00:00:04) is", "frames 25 to 49 (0:00:01.000 to 0:00:01.960) are".
std::string GapText(const FrameGap& gap) {
  if (gap.first == gap.last) {
    return "frame " + std::to_string(gap.first) + " (" +
           TimecodeOrTime(gap.TimecodeOf(gap.first), gap.firstTime) + ") is";
  }
  return "frames " + std::to_string(gap.first) + " to " + std::to_string(gap.last) + " (" +
         TimecodeOrTime(gap.TimecodeOf(gap.first), gap.firstTime) + " to " +
         TimecodeOrTime(gap.TimecodeOf(gap.last), gap.lastTime) + ") are";
}

// One run of a video file, stage by stage: open the writer, plan the coding,
// read, process, write, drain. The stages share the run's state as members.
//
// The members' order matters: they go in reverse order, and each must outlive
// every thread that uses it, on every way out, a failing stage's first. The
// writer's threads (encoding and muxing, reading the written stream back) use
// the reader, the job and the written-stream check's state, so those come
// before the writer, whose destructor joins its threads. The frame pipeline's
// threads end within RunFrames, the thread that drains the encoder within
// Drain().
class VideoJob {
 public:
  // Opens the input. Throws ToolError for a picture of no size or too large.
  explicit VideoJob(const VideoFileJob& job);
  VideoJob(const VideoJob&) = delete;
  VideoJob& operator=(const VideoJob&) = delete;

  // Returns the number of pictures limited.
  int64_t Run();

 private:
  void OpenWriter();
  void PlanCoding();
  void WatchWrittenStream();
  void PlanProcessing();
  void PlanFrames();
  void TellOpened() const;
  void SetReadHooks();
  int64_t ExpectedFrames() const;
  FrameStages Stages(ProgressLine& progress);

  // The stages of each frame.
  bool Read(WorkItem& item);
  bool ReadPacket(WorkItem& item);
  bool ReadFrame(WorkItem& item);
  void Process(WorkItem& item, int worker);
  void LimitInPlace(VideoWork& work, int worker);
  const PlanarPicture* Limit(VideoWork& work, WorkerState& state, int worker);
  void ToEncoder(VideoWork& work, const PlanarPicture& limited, WorkerState& state);
  const PlanarPicture& InputPicture(const AVFrame& decoded, WorkerState& state);
  FramePtr EncoderFrame(const PlanarPicture& limited, WorkerState& state);
  void TagEncoded(AVFrame& encoded, const AVFrame& decoded) const;
  const AVFrame& AgainInLimitedFormat(const AVFrame& again, WorkerState& state);
  FramePtr KeepInLimitedFormat(FramePtr again, WorkerState& state);
  // On the writer's thread: a group of written pictures, each judged.
  std::vector<PacketPtr> Settle(const std::vector<VideoWriter::EncodedPicture>& group);
  void Write(WorkItem& item);
  // After the last frame: the encoder drained, the last pictures decoded again handed on.
  void Drain();

  void Describe(VideoWork& work, int64_t number) const;
  void HandOnAgain(DecodedAgain& again, WorkerState& state);
  int64_t FrameTime(int64_t frame) const;
  FrameGap GapOf(int64_t firstFrame, int64_t lastFrame, const std::string& reason) const;

  const VideoFileJob& job_;
  VideoReader reader_;
  // The decoded pictures' figures: the decoder may be opened again
  // (DecodeEachPacketAtOnce), so they are kept, not it.
  AVPixelFormat decodedFormat_;
  int width_;
  int height_;

  // The written stream read back, for those who check what the encoder kept:
  // each picture is matched with the frame written in its place (on the
  // writer's decoding thread) and, where a judge waits for it, handed to the
  // workers with the next frame read (the last ones while the encoder
  // drains); otherwise handed on there and then. Before the writer, whose
  // thread uses them: on every way out the writer's threads are joined
  // before these go.
  std::mutex againMutex_;  // guards writtenFacts_, againReady_ and drained_
  std::condition_variable againCame_;  // a picture in againReady_, or drained_
  std::deque<VideoPictureFacts> writtenFacts_;
  std::vector<DecodedAgain> againReady_;
  bool drained_ = false;  // the writer has finished
  std::exception_ptr finishFailure_;  // of the writer's Finish on Drain()'s thread
  int64_t againPictures_ = 0;  // decoded again so far, under againMutex_

  // Judging the written pictures: the decoded input of each picture written,
  // its verdict and, for decodedAgain, the picture as first written, by
  // number written, until its group is settled (on the writer's thread,
  // which also makes the pictures again with retryState_ and hands on the
  // pictures the file keeps). Before the writer, whose thread uses them.
  struct KeptPicture {
    VideoPictureFacts facts;
    FramePtr input;
    WrittenVerdict verdict;
    FramePtr again;  // in the format it was limited in
  };
  bool judging_ = false;
  std::mutex keptMutex_;
  std::unordered_map<int64_t, KeptPicture> kept_;
  int64_t writtenPictures_ = 0;  // on the calling thread
  WorkerState retryState_;
  // Where no judge waits for them, the pictures decoded again are handed on
  // as they come, with this state, on the writer's decoding thread.
  WorkerState againState_;
  mutable std::mutex marginMutex_;
  std::vector<double> margin_;  // each picture read is pulled in ahead by this (see WidenMargin)

  std::unique_ptr<VideoWriter> writer_;  // absent: nothing is written
  CodingPlan plan_;
  // Buffers for the pictures limited and encoded, reused from frame to frame
  // (those still in the writer's queue are freed as they come back).
  std::optional<FrameBufferPool> limitedBuffers_;
  std::optional<FrameBufferPool> encodedBuffers_;
  bool decodeAgain_ = false;  // for decodedAgain, for the judge, or both
  bool handOnAgain_ = false;  // decodedAgain has the pictures decoded again
  // Set where the pictures are limited in the encoder's frame itself.
  std::optional<PlanarPicture> inPlaceShape_;
  int threads_ = 1;
  std::vector<WorkerState> workers_;

  // --frames: the pictures wanted, and the time they span for the other streams.
  int64_t first_ = 0;
  int64_t last_ = -1;
  AVRational rate_{0, 1};
  bool copyRest_ = false;  // frames outside --frames copied as they are
  bool spanKnown_ = false;
  int64_t start_ = 0;  // of the video stream, in its time base
  Timecodes timecodes_;
  YCbCrMatrix matrix_ = YCbCrMatrix::kRec601;

  VideoReadHooks hooks_;
  int64_t limitedFrames_ = 0;
  bool ended_ = false;  // nothing more is read
};

VideoJob::VideoJob(const VideoFileJob& job)
    : job_(job),
      reader_(job.input, job.encoder.threads),  // the decoder bounded as the encoder is
      decodedFormat_(reader_.decoder()->pix_fmt),
      width_(reader_.decoder()->width),
      height_(reader_.decoder()->height) {
  if (decodedFormat_ == AV_PIX_FMT_NONE || width_ <= 0 || height_ <= 0) {
    throw ToolError(reader_.path() + ": the video's picture size or pixel format is not known");
  }
  if (static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) > kMaxFramePixels) {
    throw ToolError(reader_.path() + ": " + std::to_string(width_) + "x" +
                    std::to_string(height_) + " is too large (at most " +
                    std::to_string(kMaxFramePixels) + " pixels)");
  }
}

int64_t VideoJob::Run() {
  OpenWriter();
  PlanCoding();
  WatchWrittenStream();
  PlanProcessing();
  PlanFrames();
  TellOpened();
  SetReadHooks();
  ProgressLine progress(job_.showProgress, ExpectedFrames());
  RunFrames(Stages(progress), threads_);
  const int64_t frames = limitedFrames_;
  Drain();
  progress.Finish();
  if (frames == 0) {
    throw ToolError(reader_.path() + (job_.frames ? ": no frame in the range --frames asks for"
                                                  : " holds no frame"));
  }
  return frames;
}

// The encoder set up for pictures like the decoded ones.
void VideoJob::OpenWriter() {
  if (job_.outputName.empty()) {
    return;
  }
  const AVCodecContext& decoder = *reader_.decoder();
  FramePtr description = NewFrame();
  description->format = decoder.pix_fmt;
  description->width = width_;
  description->height = height_;
  description->colorspace = decoder.colorspace;
  description->color_range = decoder.color_range;
  description->color_primaries = decoder.color_primaries;
  description->color_trc = decoder.color_trc;
  description->chroma_location = decoder.chroma_sample_location;
  description->sample_aspect_ratio = decoder.sample_aspect_ratio;
  judging_ = job_.judge && job_.remake;
  int longestGroup = 0;
  if (judging_) {
    // Each picture of a group that waits keeps its decoded input and packet,
    // and for decodedAgain the picture as first written and as the best try
    // so far has it.
    const size_t held = static_cast<size_t>(width_) * static_cast<size_t>(height_) *
                        (job_.decodedAgain ? 8 : 4);
    const size_t budget = job_.memoryBudget > 0 ? job_.memoryBudget / 2 : size_t{512} << 20;
    longestGroup = static_cast<int>(std::clamp<size_t>(budget / held, 1, 250));
  }
  writer_ = std::make_unique<VideoWriter>(reader_, job_.outputName, job_.writePath, job_.encoder,
                                          *description, job_.frames.has_value() && !job_.segment,
                                          static_cast<bool>(job_.decodedAgain) || judging_,
                                          job_.segment, longestGroup);
}

void VideoJob::PlanCoding() {
  plan_ = CodingPlanFor(reader_, writer_.get(), job_);
  limitedBuffers_.emplace(plan_.limited.format, width_, height_);
  if (plan_.encoded) {
    encodedBuffers_.emplace(plan_.encoded->format, width_, height_);
  }
}

// The written stream read back when the job checks what the encoder kept.
void VideoJob::WatchWrittenStream() {
  const AVCodecDescriptor* codec =
      writer_ ? avcodec_descriptor_get(writer_->encoder().id) : nullptr;
  const bool lossy = codec == nullptr || (codec->props & AV_CODEC_PROP_LOSSY) != 0;
  // A lossless encoder keeps what it is handed: nothing for a judge to find.
  judging_ = judging_ && lossy;
  if (judging_ && (codec == nullptr || (codec->props & AV_CODEC_PROP_INTRA_ONLY) == 0)) {
    margin_ = job_.firstPullIn;  // a group of pictures is dear to make again
  }
  handOnAgain_ = writer_ && job_.decodedAgain && (lossy || !job_.decodeAgainOnlyWhenLossy);
  decodeAgain_ = handOnAgain_ || judging_;
  if (!decodeAgain_) {
    return;
  }
  if (judging_) {
    writer_->HoldUntilJudged(
        [this](const std::vector<VideoWriter::EncodedPicture>& group) { return Settle(group); });
  }
  writer_->DecodeWrittenPictures([this](const AVFrame& frame) {
    VideoPictureFacts facts;
    {
      const std::lock_guard lock(againMutex_);
      if (writtenFacts_.empty()) {
        throw ToolError(job_.outputName + " decodes again into more pictures than were written");
      }
      facts = writtenFacts_.front();
      writtenFacts_.pop_front();
      if (judging_) {
        FramePtr copy(av_frame_clone(&frame));  // a reference, not a copy of the samples
        if (!copy) {
          throw std::bad_alloc();
        }
        againReady_.push_back({facts, againPictures_++, std::move(copy)});
        againCame_.notify_one();
        return;
      }
      ++againPictures_;
    }
    // Nobody judges it: handed on here, on the writer's decoding thread, so
    // the decoder has its frame back at once rather than after a worker
    // takes it (measuring a picture costs a small part of decoding it).
    job_.decodedAgain(facts, FrameBytes(AgainInLimitedFormat(frame, againState_)));
    av_frame_unref(againState_.againFrame.get());
  });
}

// Where the pictures are limited, and what each worker reuses for it.
void VideoJob::PlanProcessing() {
  // Where the picture needs no conversion either way, it is limited in the
  // encoder's frame itself (a copy of the decoded one), when the job can and
  // nobody wants the limited picture apart from what is written.
  if (job_.limitInPlace && writer_ && !plan_.convertIn && !plan_.convertOut && !job_.written &&
      (!job_.limitedPictureWanted || decodeAgain_)) {
    inPlaceShape_ =
        PlanarDescriptionOf(decodedFormat_, reader_.decoder()->color_range, width_, height_);
  }
  threads_ = std::max(job_.threads, 1);
  workers_.resize(static_cast<size_t>(threads_));
  std::vector<WorkerState*> states;
  for (WorkerState& w : workers_) {
    states.push_back(&w);
  }
  if (judging_) {
    states.push_back(&retryState_);
  } else if (handOnAgain_) {
    states.push_back(&againState_);
  }
  for (WorkerState* state : states) {
    WorkerState& w = *state;
    if (plan_.convertIn) {
      w.toLimited =
          std::make_unique<PictureConverter>(width_, height_, plan_.decoded, plan_.limited);
    }
    if (plan_.convertOut) {
      w.fromLimited =
          std::make_unique<PictureConverter>(width_, height_, plan_.limited, *plan_.encoded);
      if (decodeAgain_) {
        w.backToLimited =
            std::make_unique<PictureConverter>(width_, height_, *plan_.encoded, plan_.limited);
      }
    }
    w.limitedFrame = NewFrame();
    w.againFrame = NewFrame();
  }
}

void VideoJob::PlanFrames() {
  first_ = job_.frames ? job_.frames->first : 0;
  last_ = job_.frames ? job_.frames->last : -1;
  const AVStream& video = *reader_.stream();
  rate_ = av_guess_frame_rate(reader_.container(), reader_.stream(), nullptr);
  // Frames outside --frames are copied as they are when the encoder's packets
  // can stand beside the input's; otherwise they are left out, and so are the
  // other streams' packets outside the time the frames span.
  copyRest_ = job_.frames && !job_.segment && writer_ && writer_->MayCopyVideoPackets();
  if (copyRest_) {
    reader_.DecodeEachPacketAtOnce();  // the decoder is opened again
  } else if (first_ > 0) {
    reader_.SkipDecodingBefore(first_);
    if (job_.segment) {
      reader_.StartNear(first_);  // only the video is written: nothing else is missed
    }
  }
  spanKnown_ = job_.frames && !copyRest_ && rate_.num > 0 && rate_.den > 0;
  start_ = video.start_time != AV_NOPTS_VALUE ? video.start_time : 0;
  timecodes_ = Timecodes(video, *reader_.container(), rate_);
  matrix_ = plan_.decoded.matrix == AVCOL_SPC_BT709        ? YCbCrMatrix::kRec709
            : plan_.decoded.matrix == AVCOL_SPC_BT2020_NCL ? YCbCrMatrix::kRec2020
                                                           : YCbCrMatrix::kRec601;
}

void VideoJob::TellOpened() const {
  if (job_.opened) {
    VideoFileFacts facts = FactsOf(reader_, writer_.get(), rate_);
    facts.decodedAgain = handOnAgain_;
    facts.matrix = matrix_;
    job_.opened(facts);
  }
}

int64_t VideoJob::FrameTime(int64_t frame) const {
  return start_ + av_rescale_q(frame, av_inv_q(rate_), reader_.stream()->time_base);
}

// A gap in the input: told on stderr and handed on under --on-error skip,
// else the run stops on it.
FrameGap VideoJob::GapOf(int64_t firstFrame, int64_t lastFrame, const std::string& reason) const {
  FrameGap gap;
  gap.first = firstFrame;
  gap.last = lastFrame;
  if (rate_.num > 0 && rate_.den > 0) {
    const double origin = static_cast<double>(start_) * av_q2d(reader_.stream()->time_base);
    gap.firstTime = origin + static_cast<double>(firstFrame) / av_q2d(rate_);
    gap.lastTime = origin + static_cast<double>(lastFrame) / av_q2d(rate_);
  }
  if (timecodes_.Known()) {
    for (int64_t frame = firstFrame; frame <= lastFrame; ++frame) {
      gap.timecodes.push_back(timecodes_.Of(frame));
    }
  }
  gap.reason = reason;
  return gap;
}

void VideoJob::SetReadHooks() {
  hooks_.otherPacket = [this](AVPacket& packet) {
    if (!writer_) {
      return;
    }
    if (spanKnown_ && packet.pts != AV_NOPTS_VALUE) {
      const AVRational base = reader_.container()->streams[packet.stream_index]->time_base;
      const AVRational videoBase = reader_.stream()->time_base;
      if (av_compare_ts(packet.pts, base, FrameTime(first_), videoBase) < 0 ||
          (last_ >= 0 && av_compare_ts(packet.pts, base, FrameTime(last_ + 1), videoBase) >= 0)) {
        return;
      }
    }
    writer_->CopyPacket(packet);
  };
  if (job_.skipBadFrames) {
    hooks_.decodeError = [this](int64_t frame, const std::string& reason) {
      std::fprintf(stderr, "videolimiter: %s: frame %lld cannot be decoded (%s); left out\n",
                   reader_.path().c_str(), static_cast<long long>(frame), reason.c_str());
      if (job_.gap) {
        job_.gap(GapOf(frame, frame, "cannot be decoded (" + reason + ")"));
      }
    };
  }
  hooks_.missingFrames = [this](const MissingFrames& missing) {
    const FrameGap gap = GapOf(missing.first, missing.last, missing.reason);
    const std::string text = reader_.path() + ": " + GapText(gap) + " missing: " + missing.reason;
    if (!job_.skipBadFrames) {
      throw ToolError(text);
    }
    std::fprintf(stderr, "videolimiter: %s; the output goes without them\n", text.c_str());
    if (job_.gap) {
      job_.gap(gap);
    }
  };
}

int64_t VideoJob::ExpectedFrames() const {
  int64_t expected = reader_.expectedFrames();
  if (job_.frames && !copyRest_) {
    const int64_t end = last_ >= 0 ? last_ + 1 : expected;
    expected = expected > 0 ? std::max<int64_t>(0, std::min(expected, end) - first_) : 0;
  }
  return expected;
}

FrameStages VideoJob::Stages(ProgressLine& progress) {
  FrameStages stages;
  stages.read = [this](WorkItem& item) { return Read(item); };
  stages.process = [this](WorkItem& item, int worker) { Process(item, worker); };
  stages.write = [this](WorkItem& item) { Write(item); };
  stages.progress = [&progress](int64_t done) { progress.Update(done); };
  // A frame waits decoded or encoded (and kept as written); a worker holds
  // converted and limited pictures and the module's frames.
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  stages.frameBytes = pixels * 16;
  stages.workerBytes = pixels * 96;
  stages.memoryBudget = job_.memoryBudget;
  // The writer queues frames for the encoder, which holds more of its own:
  // one frame read ahead keeps the workers busy (a ProRes transcode on 4
  // threads holds 191 MB so, 247 MB reading a frame ahead per worker, in
  // the same time).
  stages.readAhead = 1;
  return stages;
}

void VideoJob::Describe(VideoWork& work, int64_t number) const {
  work.facts.frame = number;
  if (work.decoded->pts != AV_NOPTS_VALUE) {
    work.facts.time = static_cast<double>(work.decoded->pts) * av_q2d(reader_.stream()->time_base);
  }
  work.facts.timecode = timecodes_.Of(number);
  work.facts.matrix = matrix_;
  if (judging_) {
    const std::lock_guard lock(marginMutex_);
    work.facts.pullIn = margin_;
  }
  work.facts.fieldOrder = FieldOrderOf(*work.decoded, *reader_.stream(), *reader_.decoder(), job_);
}

// The next frame, with the pictures decoded again since the last one.
bool VideoJob::Read(WorkItem& item) {
  if (!(copyRest_ ? ReadPacket(item) : ReadFrame(item))) {
    return false;
  }
  const std::lock_guard lock(againMutex_);
  static_cast<VideoWork*>(item.media.get())->again = std::move(againReady_);
  againReady_.clear();
  return true;
}

// Packet by packet: each either decoded and limited, or copied.
bool VideoJob::ReadPacket(WorkItem& item) {
  for (;;) {
    auto work = std::make_shared<VideoWork>();
    work->original = NewPacket();
    if (!reader_.ReadVideoPacket(*work->original, hooks_)) {
      return false;
    }
    const int64_t number = reader_.lastPacketNumber();
    if (number < first_ || (last_ >= 0 && number > last_)) {
      item.media = std::move(work);
      return true;
    }
    work->decoded = NewFrame();
    const bool decoded = reader_.DecodePacket(*work->original, *work->decoded, hooks_);
    work->original.reset();
    if (!decoded) {
      continue;  // left out, as --on-error skip says
    }
    Describe(*work, number);
    ++limitedFrames_;
    item.media = std::move(work);
    return true;
  }
}

// Picture by picture, those outside --frames left out.
bool VideoJob::ReadFrame(WorkItem& item) {
  auto work = std::make_shared<VideoWork>();
  work->decoded = NewFrame();
  while (!ended_) {
    if (!reader_.ReadFrame(*work->decoded, hooks_)) {
      ended_ = true;
      break;
    }
    // Counting the frames left out or missing before it.
    const int64_t number = reader_.lastFrameNumber();
    if (last_ >= 0 && number >= last_) {
      ended_ = true;  // the rest of the file is left out
    }
    if (number < first_) {
      av_frame_unref(work->decoded.get());
      continue;
    }
    Describe(*work, number);
    ++limitedFrames_;
    item.media = std::move(work);
    return true;
  }
  return false;
}

// On a worker, where a judge waits for the pictures decoded again (the
// others are handed on as they come, WatchWrittenStream): a picture in the
// format it was limited in, judged; it waits for its group to be settled
// before it is handed on, since a try made again may stand in for it in the
// file.
void VideoJob::HandOnAgain(DecodedAgain& again, WorkerState& state) {
  FramePtr limited = KeepInLimitedFormat(std::move(again.frame), state);
  WrittenVerdict verdict = job_.judge(again.facts, FrameBytes(*limited));
  {
    const std::lock_guard lock(marginMutex_);
    WidenMargin(margin_, again.facts.pullIn, verdict);
  }
  {
    const std::lock_guard lock(keptMutex_);
    KeptPicture& kept = kept_.at(again.number);
    kept.verdict = std::move(verdict);
    if (handOnAgain_) {
      kept.again = std::move(limited);
    }
  }
  limited.reset();
  writer_->Judged(again.number);
}

// A picture decoded again in the format it was limited in: where it lies,
// or converted into the state's frame.
const AVFrame& VideoJob::AgainInLimitedFormat(const AVFrame& again, WorkerState& state) {
  if (!state.backToLimited) {
    return again;
  }
  state.backToLimited->Convert(again, *state.againFrame, *limitedBuffers_);
  return *state.againFrame;
}

// The same as a frame of its own, to be kept (`again` itself where it
// needs no conversion).
FramePtr VideoJob::KeepInLimitedFormat(FramePtr again, WorkerState& state) {
  if (!state.backToLimited) {
    return again;
  }
  state.backToLimited->Convert(*again, *state.againFrame, *limitedBuffers_);
  again.reset();
  FramePtr kept = NewFrame();
  av_frame_move_ref(kept.get(), state.againFrame.get());
  return kept;
}

// On a worker: the pictures decoded again that came with the frame handed
// on, then the frame limited and made the encoder's.
void VideoJob::Process(WorkItem& item, int worker) {
  auto& work = *static_cast<VideoWork*>(item.media.get());
  WorkerState& state = workers_[static_cast<size_t>(worker)];
  for (DecodedAgain& again : work.again) {
    HandOnAgain(again, state);
  }
  work.again.clear();
  if (work.original) {
    return;  // copied as it is
  }
  const AVFrame& decoded = *work.decoded;
  if (decoded.width != width_ || decoded.height != height_ || decoded.format != decodedFormat_) {
    throw ToolError(reader_.path() + ": frame " + std::to_string(work.facts.frame) +
                    " changes the picture size or pixel format, which the program cannot follow");
  }
  if (inPlaceShape_) {
    LimitInPlace(work, worker);
  } else {
    const PlanarPicture* limited = Limit(work, state, worker);
    if (!writer_) {
      work.decoded.reset();
      return;
    }
    if (limited == nullptr) {
      throw ToolError("nothing to write for frame " + std::to_string(work.facts.frame));
    }
    ToEncoder(work, *limited, state);
  }
  TagEncoded(*work.encoded, decoded);
  if (judging_) {
    work.input = std::move(work.decoded);
  }
  work.decoded.reset();
}

void VideoJob::TagEncoded(AVFrame& encoded, const AVFrame& decoded) const {
  av_frame_copy_props(&encoded, &decoded);
  encoded.pts = decoded.pts;
  encoded.colorspace = writer_->coding().matrix;  // the input's tag, unspecified included
  encoded.color_range = writer_->coding().range;
}

// The decoded samples into the encoder's frame, limited there.
void VideoJob::LimitInPlace(VideoWork& work, int worker) {
  const AVFrame& decoded = *work.decoded;
  if (!judging_ && av_frame_is_writable(work.decoded.get()) != 0) {
    // Nobody keeps the picture as decoded, and the decoder keeps no reference
    // to it (an intra-only codec's, say): limited where it lies, after its
    // input is read, and handed on.
    work.encoded = NewFrame();
    if (av_frame_ref(work.encoded.get(), work.decoded.get()) < 0) {
      throw std::bad_alloc();
    }
    const PictureBytes samples = FrameBytes(*work.encoded, *inPlaceShape_);
    job_.limitInPlace(samples, job_.inputPictureWanted ? &samples : nullptr, work.facts, worker);
    return;
  }
  work.encoded = NewFrame();
  encodedBuffers_->Allocate(*work.encoded);
  if (av_frame_copy(work.encoded.get(), &decoded) < 0) {
    throw ToolError("cannot copy frame " + std::to_string(work.facts.frame));
  }
  PictureBytes in;
  if (job_.inputPictureWanted) {
    in = FrameBytes(decoded, *inPlaceShape_);
  }
  job_.limitInPlace(FrameBytes(*work.encoded, *inPlaceShape_),
                    job_.inputPictureWanted ? &in : nullptr, work.facts, worker);
}

// The decoded picture in the format it is limited in, limited.
const PlanarPicture* VideoJob::Limit(VideoWork& work, WorkerState& state, int worker) {
  return job_.limit(InputPicture(*work.decoded, state), work.facts, worker);
}

// A decoded picture in the format it is limited in, in the state's picture.
const PlanarPicture& VideoJob::InputPicture(const AVFrame& decoded, WorkerState& state) {
  if (plan_.convertIn) {
    state.toLimited->Convert(decoded, *state.limitedFrame, *limitedBuffers_);
    FrameToPicture(*state.limitedFrame, state.picture);
  } else {
    FrameToPicture(decoded, state.picture);
  }
  return state.picture;
}

// The limited picture into the encoder's frame (kept as written when watched).
void VideoJob::ToEncoder(VideoWork& work, const PlanarPicture& limited, WorkerState& state) {
  if (job_.written) {
    work.written = limited;
  }
  work.encoded = EncoderFrame(limited, state);
}

FramePtr VideoJob::EncoderFrame(const PlanarPicture& limited, WorkerState& state) {
  FramePtr encoded = NewFrame();
  if (plan_.convertOut) {
    limitedBuffers_->Allocate(*state.limitedFrame);
    PictureToFrame(limited, *state.limitedFrame);
    state.fromLimited->Convert(*state.limitedFrame, *encoded, *encodedBuffers_);
  } else {
    encodedBuffers_->Allocate(*encoded);
    PictureToFrame(limited, *encoded);
  }
  return encoded;
}

// A group whose pictures all pass stays as written; one with a picture that
// fails is made again from the kept inputs, encoded again and judged, as
// RetryGroup says, and the try kept stands in for the group's packets. Then
// decodedAgain has the group's pictures as the file holds them, in order.
std::vector<PacketPtr> VideoJob::Settle(const std::vector<VideoWriter::EncodedPicture>& group) {
  std::vector<KeptPicture*> pictures;
  std::vector<WrittenVerdict> first;
  std::vector<std::vector<double>> firstPulls;
  std::vector<FramePtr> firstAgain;  // for decodedAgain
  {
    const std::lock_guard lock(keptMutex_);
    for (const VideoWriter::EncodedPicture& p : group) {
      KeptPicture& kept = kept_.at(p.number);  // elements stay where they are as others come
      pictures.push_back(&kept);
      first.push_back(kept.verdict);
      firstPulls.push_back(kept.facts.pullIn);
      firstAgain.push_back(std::move(kept.again));
    }
  }
  // The pictures of the try that stands so far (empty: those first written),
  // for decodedAgain.
  std::vector<FramePtr> standing;
  int standingTry = 0;
  const auto forget = [&] {
    for (size_t i = 0; i < group.size() && handOnAgain_; ++i) {
      FramePtr& held = standing.empty() ? firstAgain[i] : standing[i];
      if (!held) {
        throw std::logic_error("a judged picture was settled before it was decoded again");
      }
      job_.decodedAgain(pictures[i]->facts, FrameBytes(*held));
      held.reset();
      firstAgain[i].reset();
    }
    const std::lock_guard lock(keptMutex_);
    for (const VideoWriter::EncodedPicture& p : group) {
      kept_.erase(p.number);
    }
  };
  if (std::all_of(first.begin(), first.end(), [](const WrittenVerdict& v) { return v.Passes(); })) {
    std::vector<double> room;
    for (const WrittenVerdict& v : first) {
      room.resize(std::max(room.size(), v.beyond.size()), std::numeric_limits<double>::infinity());
      for (size_t w = 0; w < v.beyond.size(); ++w) {
        room[w] = std::min(room[w], -v.beyond[w]);
      }
    }
    {
      const std::lock_guard lock(marginMutex_);
      NarrowMargin(margin_, room, first.empty() ? 1.0 : first.front().code);
    }
    forget();
    return {};
  }
  std::vector<std::vector<PacketPtr>> tries(kMostTries + 1);
  int keptFailing = static_cast<int>(
      std::count_if(first.begin(), first.end(), [](const WrittenVerdict& v) { return !v.Passes(); }));
  const GroupAttempt attempt = [&](const std::vector<std::vector<double>>& pulls, int n) {
    std::vector<FramePtr> frames;
    for (size_t i = 0; i < group.size(); ++i) {
      const KeptPicture& kept = *pictures[i];
      const PlanarPicture* made = job_.remake(InputPicture(*kept.input, retryState_), kept.facts,
                                              pulls[i], n, threads_);
      if (made == nullptr) {
        throw ToolError("nothing to write for frame " + std::to_string(kept.facts.frame) +
                        " made again");
      }
      FramePtr frame = EncoderFrame(*made, retryState_);
      TagEncoded(*frame, *kept.input);
      frame->pts = group[i].pts;  // already in the encoder's time base
      frames.push_back(std::move(frame));
    }
    VideoWriter::Remade remade = writer_->EncodeAgain(frames);
    if (remade.pictures.size() != group.size()) {
      throw ToolError(job_.outputName + ": " + std::to_string(group.size()) +
                      " pictures encoded again decode into " +
                      std::to_string(remade.pictures.size()));
    }
    std::vector<WrittenVerdict> verdicts;
    std::vector<FramePtr> limited;
    int failing = 0;
    for (size_t i = 0; i < group.size(); ++i) {
      limited.push_back(KeepInLimitedFormat(std::move(remade.pictures[i]), retryState_));
      verdicts.push_back(job_.judge(pictures[i]->facts, FrameBytes(*limited.back())));
      failing += verdicts.back().Passes() ? 0 : 1;
    }
    tries[static_cast<size_t>(n)] = std::move(remade.packets);
    if (TryIsKept(failing, keptFailing)) {
      keptFailing = failing;
      standingTry = n;
      if (handOnAgain_) {
        standing = std::move(limited);
      }
    }
    return verdicts;
  };
  const GroupSettlement settled = RetryGroup(first, firstPulls, attempt);
  if (settled.kept != standingTry) {
    throw std::logic_error("the pictures kept for a group are not those of the try kept");
  }
  if (job_.retried) {
    const int made = settled.Failing() > 0 ? kMostTries : settled.kept;
    for (size_t i = 0; i < group.size(); ++i) {
      job_.retried({pictures[i]->facts, made, settled.passes[i]});
    }
  }
  forget();
  return std::move(tries[static_cast<size_t>(settled.kept)]);
}

void VideoJob::Write(WorkItem& item) {
  auto& work = *static_cast<VideoWork*>(item.media.get());
  if (work.original) {
    writer_->CopyPacket(*work.original);
  } else if (writer_) {
    if (job_.written) {
      job_.written(work.facts, work.written);
    }
    if (judging_) {
      const std::lock_guard lock(keptMutex_);
      kept_[writtenPictures_] = {work.facts, std::move(work.input), {}, {}};
    }
    ++writtenPictures_;
    if (decodeAgain_) {
      const std::lock_guard lock(againMutex_);
      writtenFacts_.push_back(work.facts);
    }
    writer_->WriteFrame(*work.encoded);
  }
  item.media.reset();
}

void VideoJob::Drain() {
  if (!writer_) {
    return;
  }
  if (!decodeAgain_) {
    writer_->Finish();
    return;
  }
  // The encoder drains on a thread of its own while the workers take its
  // last pictures as they are decoded again. Joined on every way out of here
  // (a jthread), while the writer and the state it uses are still there.
  std::jthread finishing([this] {
    try {
      writer_->Finish();
    } catch (...) {
      finishFailure_ = std::current_exception();
    }
    const std::lock_guard lock(againMutex_);
    drained_ = true;
    againCame_.notify_all();
  });
  FrameStages rest;
  rest.read = [this](WorkItem& item) {
    std::unique_lock lock(againMutex_);
    againCame_.wait(lock, [this] { return !againReady_.empty() || drained_; });
    if (againReady_.empty()) {
      return false;
    }
    auto again = std::make_shared<DecodedAgain>(std::move(againReady_.front()));
    againReady_.erase(againReady_.begin());
    item.media = std::move(again);
    return true;
  };
  rest.process = [this](WorkItem& item, int worker) {
    HandOnAgain(*static_cast<DecodedAgain*>(item.media.get()),
                workers_[static_cast<size_t>(worker)]);
  };
  rest.write = [](WorkItem&) {};
  rest.frameBytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 16;
  rest.memoryBudget = job_.memoryBudget;
  try {
    RunFrames(rest, threads_);
  } catch (...) {
    writer_->StopJudging();  // the writer waits for no more verdicts
    throw;
  }
  finishing.join();
  if (finishFailure_) {
    std::rethrow_exception(finishFailure_);
  }
}

}  // namespace

int64_t RunVideoFile(const VideoFileJob& job) {
  av_log_set_level(AV_LOG_QUIET);  // the program reports failures itself, in one line
  VideoJob run(job);
  return run.Run();
}

}  // namespace vltool
