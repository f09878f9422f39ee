// The program's options, parsed from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/QualityOptions.h"
#include "tools/media/EncoderRequest.h"
#include "tools/media/HdrTransfer.h"
#include "tools/media/ImageFiles.h"
#include "tools/media/VideoJob.h"
#include "tools/media/Y4mStream.h"

namespace vltool {

enum class ReportStyle { kText, kJson, kCsv, kNone };
enum class ProgressStyle { kWhenTerminal, kAlways, kNever };
// The commands of a run cut into segments and joined again (docs/SEGMENTS.md).
enum class SegmentCommand { kNone, kKeyframes, kSegment, kJoin, kMergeReports };

struct ToolOptions {
  std::string input;   // empty: the built-in test frame; "-": a stream on stdin
  std::string output;  // empty: no output file (the default run names its own)
  std::string modulePath;
  std::vector<std::string> assignments;  // "NAME=VALUE", in order
  bool listParameters = false;
  bool help = false;
  std::optional<uint32_t> format;  // the layout the effect renders in
  std::optional<SampleDepth> depth;
  YCbCrMatrix matrix = YCbCrMatrix::kRec601;
  bool matrixGiven = false;  // --matrix overrides a video file's colour tag
  std::optional<TransferKind> transfer;  // --transfer: overrides a video file's tag
  bool hdrComposite = false;  // --hdr-composite: HDR limited as SDR is
  std::optional<FieldOrder> fieldOrder;  // --field-order: overrides a video file's
  std::optional<uint32_t> rawFormat;
  int32_t rawWidth = 0;
  int32_t rawHeight = 0;
  std::string scopePath;
  ReportStyle report = ReportStyle::kText;
  int threads = 0;  // 0: one per core
  size_t memoryBudget = 0;  // bytes of frames in flight; 0: a quarter of physical memory
  QualityOptions quality;
  bool version = false;
  EncoderRequest encoder;  // --codec, --pix-fmt, --codec-opt: a video file's encoder
  ProgressStyle progress = ProgressStyle::kWhenTerminal;
  std::optional<FrameRange> frames;
  bool skipBadFrames = false;  // --on-error skip: an undecodable frame is left out
  SegmentCommand segmentCommand = SegmentCommand::kNone;
  // --join: the segments, in order; --merge-reports: the segments' reports
  // (`output` is the merged report).
  std::vector<std::string> parts;
  std::string mergedOutputName;  // --merged-output: the joined file the merged report names
};

// Throws a usage error (exit code 2) for anything it does not understand.
ToolOptions ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();

}  // namespace vltool
