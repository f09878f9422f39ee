// A video file limited frame by frame: decoded through FFmpeg, each picture
// limited in the delivery format, encoded and written with the input's other
// streams copied. Decoding, rendering on several threads and encoding overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tools/frame/FieldViews.h"
#include "tools/frame/FrameGap.h"
#include "tools/frame/PlanarPicture.h"
#include "tools/media/EncoderRequest.h"
#include "tools/media/GroupRetry.h"

namespace vltool {

// --frames FIRST:LAST, numbered from 0, both included; LAST -1: to the end.
struct FrameRange {
  int64_t first = 0;
  int64_t last = -1;
};

// What the program says of the two files, once they are open.
struct VideoFileFacts {
  std::string input;   // e.g. "h264 yuv420p 1920x1080, 25 fps, 2 other streams"
  std::string output;  // e.g. "h264 (libx264) yuv420p"; empty when nothing is written
  double frameRate = 0.0;  // 0 when the file does not tell
  bool decodedAgain = false;  // the written pictures come back through decodedAgain
  YCbCrMatrix matrix = YCbCrMatrix::kRec601;  // the pictures are measured with
};

// One picture as it is handed on.
struct VideoPictureFacts {
  int64_t frame = 0;  // 0-based position in the input
  double time = std::numeric_limits<double>::quiet_NaN();  // seconds
  std::string timecode;                                    // empty when the file has none
  YCbCrMatrix matrix = YCbCrMatrix::kRec601;               // the file's, else --matrix
  // With a judge: how far the judge's windows are pulled in ahead (the
  // judge's unit; empty: not at all), learned from the pictures judged so
  // far, so that a limit that heeds it spares the pictures after a failing
  // one their tries. Without one always empty.
  std::vector<double> pullIn;
  // --field-order, else the stream's tag, else the frame's flags
  FieldOrder fieldOrder = FieldOrder::kProgressive;
};

// A picture of a group that was made again, once the group is settled.
struct RetriedPicture {
  VideoPictureFacts facts;
  int tries = 0;        // times the group was made again (kMostTries when a picture still fails)
  bool passes = false;  // as it stands in the file
};

struct VideoFileJob {
  std::string input;
  EncoderRequest encoder;  // --codec, --pix-fmt, --codec-opt
  std::optional<FrameRange> frames;  // absent: every frame
  YCbCrMatrix matrix = YCbCrMatrix::kRec601;
  bool matrixGiven = false;  // `matrix` overrides the file's colour tag
  bool hdr = false;  // PQ or HLG material: without a matrix tag it is BT.2020's
  std::optional<FieldOrder> fieldOrder;  // --field-order: overrides the file's
  bool skipBadFrames = false;  // --on-error skip: a gap is told and left out, not an error
  // A segment of a run spread over many machines (--segment): only the frames
  // asked for and only the video, in groups of pictures closed at its ends.
  bool segment = false;
  bool showProgress = false;
  size_t memoryBudget = 0;  // bytes of frames in flight; 0: the default
  std::string outputName;  // empty: nothing is written
  std::string writePath;   // where the output's bytes go (a temporary beside it)
  int threads = 1;
  // Once, before the first picture. May be absent.
  std::function<void(const VideoFileFacts&)> opened;
  // On a worker thread: `in` limited; the result stays the worker's until its
  // next call. `worker` is 0 .. threads - 1. Without an output it may return
  // null (only measuring).
  std::function<const PlanarPicture*(const PlanarPicture& in, const VideoPictureFacts& facts,
                                     int worker)>
      limit;
  // On a worker thread, in place of `limit` where the pictures need no
  // conversion to the encoder's format: `samples` (the encoder's frame: the
  // decoded picture itself where nobody else holds it, else its copy)
  // limited where they lie; `in` the decoded picture's samples when
  // inputPictureWanted, else null: where it is `samples` itself, read it
  // before limiting them. May be absent. Not taken when `written` is there, nor when
  // limitedPictureWanted unless the written stream is decoded again.
  std::function<void(const PictureBytes& samples, const PictureBytes* in,
                     const VideoPictureFacts& facts, int worker)>
      limitInPlace;
  bool inputPictureWanted = false;
  bool limitedPictureWanted = false;
  // On the calling thread, in order, each limited picture as it is handed to
  // the encoder. May be absent.
  std::function<void(const VideoPictureFacts& facts, const PlanarPicture& written)> written;
  // Each picture as a decoder reads it back from the written stream, in the
  // format it was limited in (what a lossy codec kept, where the decoder or
  // a conversion holds it; for libx264 its own reconstruction, the same
  // samples), with the facts of the frame it was written as, once each.
  // On worker threads, in any order: measuring it costs as much as
  // limiting. May be absent: then nothing is decoded again. With a judge,
  // each picture as the file finally holds it (the try kept where its group
  // was made again), once its group is settled: on the writer's thread, in
  // order.
  std::function<void(const VideoPictureFacts& facts, const PictureBytes& decodedAgain)>
      decodedAgain;
  // Only when the output's codec is lossy (what a lossless one keeps is what
  // it was handed).
  bool decodeAgainOnlyWhenLossy = false;
  // Each written picture judged as a decoder reads it back (as decodedAgain
  // has it), with the facts of its frame: on worker threads, in any order;
  // taken only with `remake`. The video's packets then wait in the writer
  // until their pictures are judged (a picture for an intra-only codec, its
  // group of pictures for a long-GOP one, at most about half the memory
  // budget of them), and a group with a picture that fails is made again,
  // encoded again by an encoder of the same settings and judged again, at
  // most kMostTries times, its packets standing in for the first ones at
  // the same times. Absent: nothing waits.
  std::function<WrittenVerdict(const VideoPictureFacts& facts, const PictureBytes& written)>
      judge;
  // For a long-GOP lossy encoder, each window of the judge pulled in by
  // this (the judge's unit) ahead of the first verdicts, as the margin the
  // judge's verdicts then widen and narrow. Empty: not pulled in.
  std::vector<double> firstPullIn;
  // A picture of a group made again: `in` (the decoded input, as `limit`
  // has it) limited with each of the judge's windows pulled in by
  // pullIn[w] (the judge's unit; empty: as first made), try `attempt`
  // (1..kMostTries). On the writer's thread; `worker` is `threads` (a slot
  // of its own beside the workers'); the result stays its own until the next
  // call.
  std::function<const PlanarPicture*(const PlanarPicture& in, const VideoPictureFacts& facts,
                                     const std::vector<double>& pullIn, int attempt, int worker)>
      remake;
  // Each picture of a group made again, as the group is settled: on the
  // writer's thread, in order. May be absent. A picture with `passes` false
  // is one the file holds failing.
  std::function<void(const RetriedPicture& picture)> retried;
  // On the calling thread, each gap as the input shows it, once it is told on
  // standard error (--on-error skip; without it a gap stops the run). May be absent.
  std::function<void(const FrameGap& gap)> gap;
};

// Runs the job; returns the number of pictures limited. Throws ToolError (a
// usage error for an output that cannot hold the video as asked); what was
// written then stays in writePath for the caller to discard.
int64_t RunVideoFile(const VideoFileJob& job);

}  // namespace vltool
