/*
 * Looks up and formats the position of frames within a gap, where unknown values pass through as
 * an empty string or NaN until `FormatTime` shows "-".
 */
#include "tools/frame/FrameGap.h"

#include <cmath>
#include <cstdio>

namespace vltool {

std::string FrameGap::TimecodeOf(int64_t frame) const {
  const int64_t at = frame - first;
  return at >= 0 && at < static_cast<int64_t>(timecodes.size()) ? timecodes[static_cast<size_t>(at)]
                                                                : std::string();
}

// A single-frame gap returns early, which also avoids dividing by zero. With frames 10 to 14 at
// 1.0 to 2.0 seconds, frame 11 gives 1.25.
double FrameGap::TimeOf(int64_t frame) const {
  if (first == last || !std::isfinite(lastTime)) {
    return firstTime;
  }
  return firstTime + (lastTime - firstTime) * static_cast<double>(frame - first) /
                         static_cast<double>(last - first);
}

std::string FormatTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) {
    return "-";
  }
  // Rounding comes before splitting so that it carries: 59.9996 becomes 60000 ms and prints
  // "0:01:00.000".
  const auto millis = static_cast<int64_t>(std::llround(seconds * 1000.0));
  char text[64];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld",
                static_cast<long long>(millis / 3600000),
                static_cast<long long>(millis / 60000 % 60),
                static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
  return text;
}

std::string TimecodeOrTime(const std::string& timecode, double seconds) {
  return timecode.empty() ? FormatTime(seconds) : timecode;
}

}  // namespace vltool
