// Frames of an input that the output goes without: one that cannot be
// decoded, or frames the file says it holds that are missing. The video job
// finds them, the report lists them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vltool {

struct FrameGap {
  int64_t first = 0;  // 0-based, inclusive
  int64_t last = 0;
  double firstTime = std::numeric_limits<double>::quiet_NaN();  // seconds; NaN when unknown
  double lastTime = std::numeric_limits<double>::quiet_NaN();
  // One a frame from `first` to `last`; empty when the file has no timecode.
  std::vector<std::string> timecodes;
  std::string reason;  // e.g. "cannot be decoded (the picture is damaged)"

  // The frame's timecode; empty when the file has none.
  std::string TimecodeOf(int64_t frame) const;
  // The frame's time: the gap's own times, evenly between them.
  double TimeOf(int64_t frame) const;
};

// "0:01:02.040"; "-" when unknown.
std::string FormatTime(double seconds);

// The timecode when the file has one, else the time.
std::string TimecodeOrTime(const std::string& timecode, double seconds);

}  // namespace vltool
