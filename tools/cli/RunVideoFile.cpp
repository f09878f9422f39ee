#include "tools/cli/RunVideoFile.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tools/effect/Frame.h"
#include "tools/effect/FramePipeline.h"
#include "tools/effect/ToolError.h"
#include "tools/measure/QualityReport.h"
#include "tools/media/PlanarFrames.h"
#include "tools/media/VideoReader.h"
#include "tools/media/VideoWriter.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/timecode.h>
}

namespace vltool {

namespace {

// One picture on its way from the decoder to the encoder.
// A written picture as the written stream decodes again, waiting for a worker
// (the decoder's own frame, taken into planes by the worker).
struct DecodedAgain {
  VideoPictureFacts facts;
  FramePtr frame;
};

struct VideoWork {
  VideoPictureFacts facts;
  std::vector<DecodedAgain> again;  // handed on by the worker that takes this frame
  PacketPtr original;  // a frame outside --frames, copied as it was
  FramePtr decoded;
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

// --matrix when given, else the file's colour tag, else Rec. 601.
AVColorSpace MatrixOf(const AVCodecContext& decoder, const ToolOptions& options) {
  if (!options.matrixGiven && decoder.colorspace != AVCOL_SPC_UNSPECIFIED) {
    return decoder.colorspace;
  }
  return options.matrix == YCbCrMatrix::kRec709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

// Pictures are limited in the delivery format: the encoder's when it has the
// decoded pictures' kind of samples (Y'CbCr or RGB), else the decoded one, each
// taken to its nearest planar format.
CodingPlan PlanCoding(const VideoReader& reader, const VideoWriter* writer,
                      const ToolOptions& options) {
  const AVCodecContext& decoder = *reader.decoder();
  CodingPlan plan;
  plan.decoded = {decoder.pix_fmt, MatrixOf(decoder, options), decoder.color_range};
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
  }
  facts.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  return facts;
}

// The timecode of each frame from the stream's start timecode, when it has one.
class Timecodes {
 public:
  Timecodes(const AVStream& video, const AVFormatContext& container, AVRational rate) {
    const AVDictionaryEntry* tag = av_dict_get(video.metadata, "timecode", nullptr, 0);
    if (tag == nullptr) {
      tag = av_dict_get(container.metadata, "timecode", nullptr, 0);
    }
    known_ = tag != nullptr && rate.num > 0 &&
             av_timecode_init_from_string(&timecode_, rate, tag->value, nullptr) == 0;
  }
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
std::string GapText(const VideoFrameGap& gap) {
  auto when = [](const std::string& timecode, double time) {
    return !timecode.empty() ? timecode : FormatTime(time);
  };
  if (gap.first == gap.last) {
    return "frame " + std::to_string(gap.first) + " (" + when(gap.firstTimecode, gap.firstTime) +
           ") is";
  }
  return "frames " + std::to_string(gap.first) + " to " + std::to_string(gap.last) + " (" +
         when(gap.firstTimecode, gap.firstTime) + " to " + when(gap.lastTimecode, gap.lastTime) +
         ") are";
}

bool ShowProgress(const ToolOptions& options) {
  switch (options.progress) {
    case ProgressStyle::kAlways:
      return true;
    case ProgressStyle::kNever:
      return false;
    case ProgressStyle::kWhenTerminal:
      return ::isatty(2) != 0;
  }
  return false;
}

}  // namespace

int64_t RunVideoFile(const VideoFileJob& job) {
  const ToolOptions& options = *job.options;
  av_log_set_level(AV_LOG_QUIET);  // the program reports failures itself, in one line
  VideoReader reader(options.input);
  // The decoder may be opened again (DecodeEachPacketAtOnce): keep its figures, not itself.
  const AVCodecContext& decoder = *reader.decoder();
  const AVPixelFormat decodedFormat = decoder.pix_fmt;
  const int width = decoder.width;
  const int height = decoder.height;
  if (decoder.pix_fmt == AV_PIX_FMT_NONE || width <= 0 || height <= 0) {
    throw ToolError(reader.path() + ": the video's picture size or pixel format is not known");
  }
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxFramePixels) {
    throw ToolError(reader.path() + ": " + std::to_string(width) + "x" + std::to_string(height) +
                    " is too large (at most " + std::to_string(kMaxFramePixels) + " pixels)");
  }

  // The written stream read back, for those who check what the encoder kept:
  // each picture is matched with the frame written in its place (on the
  // writer's decoding thread) and handed to the workers with the next frame
  // read (the last ones while the encoder drains). Declared before the writer,
  // whose thread uses them: on every way out the writer's threads are joined
  // before these go.
  std::mutex againMutex;  // guards writtenFacts, againReady and drained
  std::condition_variable againCame;  // a picture in againReady, or drained
  std::deque<VideoPictureFacts> writtenFacts;
  std::vector<DecodedAgain> againReady;
  bool drained = false;  // the writer has finished
  std::exception_ptr finishFailure;  // of the writer's Finish on the `finishing` thread

  std::unique_ptr<VideoWriter> writer;
  if (!job.outputName.empty()) {
    FramePtr description = NewFrame();
    description->format = decoder.pix_fmt;
    description->width = width;
    description->height = height;
    description->colorspace = decoder.colorspace;
    description->color_range = decoder.color_range;
    description->color_primaries = decoder.color_primaries;
    description->color_trc = decoder.color_trc;
    description->chroma_location = decoder.chroma_sample_location;
    description->sample_aspect_ratio = decoder.sample_aspect_ratio;
    writer = std::make_unique<VideoWriter>(reader, job.outputName, job.writePath, options.encoder,
                                           *description, options.frames.has_value(),
                                           static_cast<bool>(job.decodedAgain));
  }
  const CodingPlan plan = PlanCoding(reader, writer.get(), options);

  // Buffers for the pictures limited and encoded, reused from frame to frame.
  FrameBufferPool limitedBuffers(plan.limited.format, width, height);
  std::optional<FrameBufferPool> encodedBuffers;
  if (plan.encoded) {
    encodedBuffers.emplace(plan.encoded->format, width, height);
  }
  const AVCodecDescriptor* codec = writer ? avcodec_descriptor_get(writer->encoder().id) : nullptr;
  const bool lossy = codec == nullptr || (codec->props & AV_CODEC_PROP_LOSSY) != 0;
  const bool decodeAgain = writer && job.decodedAgain && (lossy || !job.decodeAgainOnlyWhenLossy);
  if (decodeAgain) {
    writer->DecodeWrittenPictures([&](const AVFrame& frame) {
      const std::lock_guard lock(againMutex);
      if (writtenFacts.empty()) {
        throw ToolError(job.outputName + " decodes again into more pictures than were written");
      }
      FramePtr copy(av_frame_clone(&frame));  // a reference, not a copy of the samples
      if (!copy) {
        throw std::bad_alloc();
      }
      againReady.push_back({writtenFacts.front(), std::move(copy)});
      writtenFacts.pop_front();
      againCame.notify_one();
    });
  }
  // Where the picture needs no conversion either way, it is limited in the
  // encoder's frame itself (a copy of the decoded one), when the job can and
  // nobody wants the limited picture apart from what is written.
  std::optional<PlanarPicture> inPlaceShape;
  if (job.limitInPlace && writer && !plan.convertIn && !plan.convertOut && !job.written &&
      (!job.limitedPictureWanted || decodeAgain)) {
    inPlaceShape = PlanarDescriptionOf(decodedFormat, decoder.color_range, width, height);
  }
  const bool inPlace = inPlaceShape.has_value();
  const int threads = std::max(job.threads, 1);
  std::vector<WorkerState> workers(static_cast<size_t>(threads));
  for (WorkerState& w : workers) {
    if (plan.convertIn) {
      w.toLimited = std::make_unique<PictureConverter>(width, height, plan.decoded, plan.limited);
    }
    if (plan.convertOut) {
      w.fromLimited = std::make_unique<PictureConverter>(width, height, plan.limited, *plan.encoded);
      if (decodeAgain) {
        w.backToLimited =
            std::make_unique<PictureConverter>(width, height, *plan.encoded, plan.limited);
      }
    }
    w.limitedFrame = NewFrame();
    w.againFrame = NewFrame();
  }

  // --frames: the pictures wanted, and the time they span for the other streams.
  const int64_t first = options.frames ? options.frames->first : 0;
  const int64_t last = options.frames ? options.frames->last : -1;
  const AVStream& video = *reader.stream();
  const AVRational rate = av_guess_frame_rate(reader.container(), reader.stream(), nullptr);
  // Frames outside --frames are copied as they are when the encoder's packets
  // can stand beside the input's; otherwise they are left out, and so are the
  // other streams' packets outside the time the frames span.
  const bool copyRest = options.frames && writer && writer->MayCopyVideoPackets();
  if (copyRest) {
    reader.DecodeEachPacketAtOnce();  // `decoder` is gone from here on
  }
  const bool spanKnown = options.frames && !copyRest && rate.num > 0 && rate.den > 0;
  const int64_t start = video.start_time != AV_NOPTS_VALUE ? video.start_time : 0;
  const Timecodes timecodes(video, *reader.container(), rate);
  const YCbCrMatrix matrix = plan.decoded.matrix == AVCOL_SPC_BT709 ? YCbCrMatrix::kRec709
                                                                     : YCbCrMatrix::kRec601;
  if (job.opened) {
    VideoFileFacts facts = FactsOf(reader, writer.get(), rate);
    facts.decodedAgain = decodeAgain;
    job.opened(facts);
  }
  auto frameTime = [&](int64_t frame) {
    return start + av_rescale_q(frame, av_inv_q(rate), video.time_base);
  };

  VideoReadHooks hooks;
  hooks.otherPacket = [&](AVPacket& packet) {
    if (!writer) {
      return;
    }
    if (spanKnown && packet.pts != AV_NOPTS_VALUE) {
      const AVRational base = reader.container()->streams[packet.stream_index]->time_base;
      if (av_compare_ts(packet.pts, base, frameTime(first), video.time_base) < 0 ||
          (last >= 0 && av_compare_ts(packet.pts, base, frameTime(last + 1), video.time_base) >= 0)) {
        return;
      }
    }
    writer->CopyPacket(packet);
  };
  // A gap in the input: told on stderr and handed on under --on-error skip,
  // else the run stops on it.
  auto gapOf = [&](int64_t firstFrame, int64_t lastFrame, const std::string& reason) {
    VideoFrameGap gap;
    gap.first = firstFrame;
    gap.last = lastFrame;
    if (rate.num > 0 && rate.den > 0) {
      const double origin = static_cast<double>(start) * av_q2d(video.time_base);
      gap.firstTime = origin + static_cast<double>(firstFrame) / av_q2d(rate);
      gap.lastTime = origin + static_cast<double>(lastFrame) / av_q2d(rate);
    }
    gap.firstTimecode = timecodes.Of(firstFrame);
    gap.lastTimecode = timecodes.Of(lastFrame);
    gap.reason = reason;
    return gap;
  };
  if (options.skipBadFrames) {
    hooks.decodeError = [&](int64_t frame, const std::string& reason) {
      std::fprintf(stderr, "videolimiter: %s: frame %lld cannot be decoded (%s); left out\n",
                   reader.path().c_str(), static_cast<long long>(frame), reason.c_str());
      if (job.gap) {
        job.gap(gapOf(frame, frame, "cannot be decoded (" + reason + ")"));
      }
    };
  }
  hooks.missingFrames = [&](const MissingFrames& missing) {
    const VideoFrameGap gap = gapOf(missing.first, missing.last, missing.reason);
    const std::string text = reader.path() + ": " + GapText(gap) + " missing: " + missing.reason;
    if (!options.skipBadFrames) {
      throw ToolError(text);
    }
    std::fprintf(stderr, "videolimiter: %s; the output goes without them\n", text.c_str());
    if (job.gap) {
      job.gap(gap);
    }
  };

  int64_t expected = reader.expectedFrames();
  if (options.frames && !copyRest) {
    const int64_t end = last >= 0 ? last + 1 : expected;
    expected = expected > 0 ? std::max<int64_t>(0, std::min(expected, end) - first) : 0;
  }
  ProgressLine progress(ShowProgress(options), expected);

  int64_t position = 0;  // frames decoded (or found undecodable) so far
  int64_t limitedFrames = 0;
  bool ended = false;
  auto describe = [&](VideoWork& work, int64_t number) {
    work.facts.frame = number;
    if (work.decoded->pts != AV_NOPTS_VALUE) {
      work.facts.time = static_cast<double>(work.decoded->pts) * av_q2d(video.time_base);
    }
    work.facts.timecode = timecodes.Of(number);
    work.facts.matrix = matrix;
  };
  // Packet by packet: each either decoded and limited, or copied.
  auto readPacket = [&](WorkItem& item) {
    for (;;) {
      auto work = std::make_shared<VideoWork>();
      work->original = NewPacket();
      if (!reader.ReadVideoPacket(*work->original, hooks)) {
        return false;
      }
      const int64_t number = reader.lastPacketNumber();
      position = number + 1;
      if (number < first || (last >= 0 && number > last)) {
        item.media = std::move(work);
        return true;
      }
      work->decoded = NewFrame();
      const bool decoded = reader.DecodePacket(*work->original, *work->decoded, hooks);
      work->original.reset();
      if (!decoded) {
        continue;  // left out, as --on-error skip says
      }
      describe(*work, number);
      ++limitedFrames;
      item.media = std::move(work);
      return true;
    }
  };
  // On a worker: a picture decoded again, in the format it was limited in.
  auto handOnAgain = [&](DecodedAgain& again, WorkerState& state) {
    const AVFrame* limited = again.frame.get();
    if (state.backToLimited) {
      state.backToLimited->Convert(*again.frame, *state.againFrame, limitedBuffers);
      limited = state.againFrame.get();
    }
    job.decodedAgain(again.facts, FrameBytes(*limited));
    again.frame.reset();
    av_frame_unref(state.againFrame.get());
  };
  FrameStages stages;
  auto readItem = [&](WorkItem& item) {
    if (copyRest) {
      return readPacket(item);
    }
    auto work = std::make_shared<VideoWork>();
    work->decoded = NewFrame();
    while (!ended) {
      if (!reader.ReadFrame(*work->decoded, hooks)) {
        ended = true;
        break;
      }
      // Counting the frames left out or missing before it.
      const int64_t number = reader.lastFrameNumber();
      position = number + 1;
      if (last >= 0 && number >= last) {
        ended = true;  // the rest of the file is left out
      }
      if (number < first) {
        av_frame_unref(work->decoded.get());
        continue;
      }
      describe(*work, number);
      ++limitedFrames;
      item.media = std::move(work);
      return true;
    }
    return false;
  };
  stages.read = [&](WorkItem& item) {
    if (!readItem(item)) {
      return false;
    }
    const std::lock_guard lock(againMutex);
    static_cast<VideoWork*>(item.media.get())->again = std::move(againReady);
    againReady.clear();
    return true;
  };
  stages.process = [&](WorkItem& item, int worker) {
    auto& work = *static_cast<VideoWork*>(item.media.get());
    for (DecodedAgain& again : work.again) {
      handOnAgain(again, workers[static_cast<size_t>(worker)]);
    }
    work.again.clear();
    if (work.original) {
      return;
    }
    WorkerState& state = workers[static_cast<size_t>(worker)];
    const AVFrame& decoded = *work.decoded;
    if (decoded.width != width || decoded.height != height || decoded.format != decodedFormat) {
      throw ToolError(reader.path() + ": frame " + std::to_string(work.facts.frame) +
                      " changes the picture size or pixel format, which the program cannot follow");
    }
    if (inPlace) {
      // The decoded samples into the encoder's frame, limited there.
      work.encoded = NewFrame();
      encodedBuffers->Allocate(*work.encoded);
      if (av_frame_copy(work.encoded.get(), &decoded) < 0) {
        throw ToolError("cannot copy frame " + std::to_string(work.facts.frame));
      }
      PictureBytes in;
      if (job.inputPictureWanted) {
        in = FrameBytes(decoded, *inPlaceShape);
      }
      job.limitInPlace(FrameBytes(*work.encoded, *inPlaceShape),
                       job.inputPictureWanted ? &in : nullptr, work.facts, worker);
    } else {
      if (plan.convertIn) {
        state.toLimited->Convert(decoded, *state.limitedFrame, limitedBuffers);
        FrameToPicture(*state.limitedFrame, state.picture);
      } else {
        FrameToPicture(decoded, state.picture);
      }
      const PlanarPicture* result = job.limit(state.picture, work.facts, worker);
      if (!writer) {
        work.decoded.reset();
        return;
      }
      if (result == nullptr) {
        throw ToolError("nothing to write for frame " + std::to_string(work.facts.frame));
      }
      const PlanarPicture& limited = *result;
      if (job.written) {
        work.written = limited;
      }
      work.encoded = NewFrame();
      if (plan.convertOut) {
        limitedBuffers.Allocate(*state.limitedFrame);
        PictureToFrame(limited, *state.limitedFrame);
        state.fromLimited->Convert(*state.limitedFrame, *work.encoded, *encodedBuffers);
      } else {
        encodedBuffers->Allocate(*work.encoded);
        PictureToFrame(limited, *work.encoded);
      }
    }
    av_frame_copy_props(work.encoded.get(), &decoded);
    work.encoded->pts = decoded.pts;
    work.encoded->colorspace = writer->coding().matrix;  // the input's tag, unspecified included
    work.encoded->color_range = writer->coding().range;
    work.decoded.reset();
  };
  stages.write = [&](WorkItem& item) {
    auto& work = *static_cast<VideoWork*>(item.media.get());
    if (work.original) {
      writer->CopyPacket(*work.original);
    } else if (writer) {
      if (job.written) {
        job.written(work.facts, work.written);
      }
      if (decodeAgain) {
        const std::lock_guard lock(againMutex);
        writtenFacts.push_back(work.facts);
      }
      writer->WriteFrame(*work.encoded);
    }
    item.media.reset();
  };
  stages.progress = [&](int64_t done) { progress.Update(done); };
  // A frame waits decoded or encoded (and kept as written); a worker holds
  // converted and limited pictures and the module's frames.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  stages.frameBytes = pixels * 16;
  stages.workerBytes = pixels * 96;
  stages.memoryBudget = options.memoryBudget;
  RunFrames(stages, threads);
  const int64_t frames = limitedFrames;
  if (writer && !decodeAgain) {
    writer->Finish();
  } else if (writer) {
    // The encoder drains on a thread of its own while the workers take its
    // last pictures as they are decoded again.
    // Joined on every way out (a jthread), before the writer and the state it uses go.
    std::jthread finishing([&] {
      try {
        writer->Finish();
      } catch (...) {
        finishFailure = std::current_exception();
      }
      const std::lock_guard lock(againMutex);
      drained = true;
      againCame.notify_all();
    });
    FrameStages rest;
    rest.read = [&](WorkItem& item) {
      std::unique_lock lock(againMutex);
      againCame.wait(lock, [&] { return !againReady.empty() || drained; });
      if (againReady.empty()) {
        return false;
      }
      auto again = std::make_shared<DecodedAgain>(std::move(againReady.front()));
      againReady.erase(againReady.begin());
      item.media = std::move(again);
      return true;
    };
    rest.process = [&](WorkItem& item, int worker) {
      handOnAgain(*static_cast<DecodedAgain*>(item.media.get()),
                  workers[static_cast<size_t>(worker)]);
    };
    rest.write = [](WorkItem&) {};
    rest.frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 16;
    rest.memoryBudget = options.memoryBudget;
    RunFrames(rest, threads);
    finishing.join();
    if (finishFailure) {
      std::rethrow_exception(finishFailure);
    }
  }
  progress.Finish();
  if (frames == 0) {
    throw ToolError(reader.path() + (options.frames ? ": no frame in the range --frames asks for"
                                                    : " holds no frame"));
  }
  return frames;
}

}  // namespace vltool
