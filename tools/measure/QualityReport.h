// The quality-control report of a run: the settings it judged by, the files,
// one record per frame and the totals, as text for people, JSON for programs
// and CSV (one line a frame) for spreadsheets. The fields that more than one
// of them write are listed once, in ReportFields.h.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/frame/FrameGap.h"
#include "tools/measure/DeliveryTarget.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {

struct FrameRecord {
  int64_t index = 0;                                       // 0-based
  double time = std::numeric_limits<double>::quiet_NaN();  // seconds; NaN when unknown
  std::string timecode;                                    // empty when the file has none
  PictureFigures input;
  PictureFigures output;  // no pixels when only checking
  uint64_t changedPixels = 0;
  Verdict verdict;  // of the output as written, or of the input when only checking
  // With a target: the pixels its gamut stage brought inside, and how many
  // times the picture was encoded before the written file held it.
  uint64_t gamutPixels = 0;
  int64_t encodeTries = 1;

  const PictureFigures& judged() const { return output.pixels != 0 ? output : input; }
};

// a is worse than b: more pixels outside what the verdict judges; of two
// alike, the earlier frame.
bool Worse(const FrameRecord& a, const FrameRecord& b);

// Frame records from many threads, in any order.
class FrameRecords {
 public:
  void Add(FrameRecord record);
  std::vector<FrameRecord> Take();  // in frame order

 private:
  std::mutex mutex_;
  std::vector<FrameRecord> records_;
};

struct MediaDescription {
  std::string name;    // as given, "standard input", ...
  std::string format;  // e.g. "YUV4MPEG2 Y'CbCr 4:2:0 10-bit"
};

struct QualityReport {
  QualitySettings settings;
  std::vector<std::pair<std::string, std::string>> parameters;  // the module's, as set
  std::string axisName;
  MediaDescription input;
  MediaDescription output;  // empty name: nothing written
  bool checkOnly = false;
  std::optional<DeliveryTarget> target;  // none: the report of a run without --target
  int32_t width = 0;
  int32_t height = 0;
  std::string renderedFormat;  // the host layout the module rendered in
  bool fieldPairing = false;  // interlaced chroma: each line paired with its own field's
  std::vector<FrameRecord> frames;
  std::vector<FrameGap> missing;  // in frame order; empty for a whole input

  PictureFigures InputTotals() const;
  PictureFigures OutputTotals() const;
  uint64_t ChangedPixels() const;
  int64_t FailingFrames() const;
  int64_t MissingFrames() const;
  int64_t GamutFrames() const;   // frames the gamut stage changed
  uint64_t GamutPixels() const;  // pixels it changed in all
  int64_t RemadeFrames() const;  // frames encoded more than once
  bool Passes() const;  // every frame of a whole input passes

  std::string Text() const;
  std::string Json() const;
  std::string Csv() const;
};

}  // namespace vltool
