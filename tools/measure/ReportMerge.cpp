/*
 * Joins the reports of consecutive segments into one, starting from a copy of the first part with
 * its frame and gap lists emptied. Every part must match the first in input, settings and picture
 * shape, and must begin on the frame right after the previous part's last. Only then are its
 * frames appended and its gaps appended or joined. The first part that fails a check throws, so a
 * partly merged report is not returned.
 */
#include "tools/measure/ReportMerge.h"

#include <algorithm>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

bool SameWindow(const Window& a, const Window& b) {
  return a.minimum == b.minimum && a.maximum == b.maximum;
}

// Exact equality, with no tolerance: numbers read from the same JSON spelling give the same
// floats.
bool SameSettings(const QualitySettings& a, const QualitySettings& b) {
  return SameWindow(a.windows.luma, b.windows.luma) &&
         SameWindow(a.windows.chroma, b.windows.chroma) &&
         SameWindow(a.windows.signal, b.windows.signal) && a.heldWindows == b.heldWindows &&
         a.toleranceCodes == b.toleranceCodes && a.r103RangePercent == b.r103RangePercent &&
         a.r103AreaPercent == b.r103AreaPercent && a.verdict == b.verdict && a.matrix == b.matrix;
}

// What of `part` differs from `first` in how the frames were read and
// judged; empty when nothing does.
std::string Difference(const QualityReport& first, const QualityReport& part) {
  if (part.input.name != first.input.name || part.input.format != first.input.format) {
    return "it is of another input (" + part.input.name + ")";
  }
  if (!SameSettings(part.settings, first.settings) || part.axisName != first.axisName ||
      part.checkOnly != first.checkOnly) {
    return "it was judged on other settings";
  }
  if (part.parameters != first.parameters) {
    return "the effect's parameters were set otherwise";
  }
  // The output's format counts but not its name, so segments may have been written to differently
  // named files.
  if (part.width != first.width || part.height != first.height ||
      part.renderedFormat != first.renderedFormat || part.output.format != first.output.format) {
    return "its pictures are of another size or format";
  }
  return "";
}

// The first and last frame a part speaks of, read or missing; first > last for none.
std::pair<int64_t, int64_t> Span(const QualityReport& part) {
  // With both lists empty these values stay, and last < first tells the caller so. Only the lists'
  // ends are looked at, so both must be in ascending frame order.
  int64_t first = INT64_MAX;
  int64_t last = -1;
  if (!part.frames.empty()) {
    first = part.frames.front().index;
    last = part.frames.back().index;
  }
  if (!part.missing.empty()) {
    first = std::min(first, part.missing.front().first);
    last = std::max(last, part.missing.back().last);
  }
  return {first, last};
}

}  // namespace

QualityReport MergeReports(const std::vector<SegmentReport>& parts) {
  if (parts.empty()) {
    throw UsageError("--merge-reports needs at least one report");
  }
  // What is not rebuilt below, such as the settings and the output's name, stays as the first part
  // has it.
  QualityReport whole = parts.front().report;
  whole.frames.clear();
  whole.missing.clear();
  int64_t due = 0;
  for (const SegmentReport& part : parts) {
    const std::string difference = Difference(parts.front().report, part.report);
    if (!difference.empty()) {
      throw ToolError("cannot merge " + part.name + ": " + difference);
    }
    const auto [first, last] = Span(part.report);
    if (last < first) {
      throw ToolError("cannot merge " + part.name + ": it holds no frame");
    }
    // The first part must start at frame 0. After a part ending at 99, frame 100 is due: a start
    // at 105 is a gap, one at 90 an overlap.
    if (first != due) {
      throw ToolError("cannot merge " + part.name + ": it starts at frame " +
                      std::to_string(first) + ", where frame " + std::to_string(due) + " is due (" +
                      (first > due ? "a gap" : "an overlap") + " in frames)");
    }
    due = last + 1;
    whole.frames.insert(whole.frames.end(), part.report.frames.begin(), part.report.frames.end());
    // Gaps that meet across a segment's end are one gap, as a whole run tells it.
    for (const FrameGap& gap : part.report.missing) {
      // Missing frames 95 to 99 and then 100 to 103 for the same reason become 95 to 103; with
      // another reason they stay two gaps.
      if (!whole.missing.empty() && whole.missing.back().last + 1 == gap.first &&
          whole.missing.back().reason == gap.reason) {
        FrameGap& joined = whole.missing.back();
        joined.last = gap.last;
        joined.lastTime = gap.lastTime;
        // Put into an empty list, the later gap's timecodes would stand at the places of the
        // earlier gap's frames.
        if (!joined.timecodes.empty()) {
          joined.timecodes.insert(joined.timecodes.end(), gap.timecodes.begin(),
                                  gap.timecodes.end());
        }
      } else {
        whole.missing.push_back(gap);
      }
    }
  }
  return whole;
}

}  // namespace vltool
