// Reports read back from their JSON and segments' reports merged into the
// whole run's, byte for byte as the whole run writes it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tools/SampleReports.h"
#include "tools/frame/ToolError.h"
#include "tools/measure/ReportMerge.h"
#include "tools/measure/ReportReader.h"

namespace vltool {
namespace {

TEST(ReportReaderTest, AReportReadBackIsWrittenTheSameAgain) {
  // The comparison is against the literal sample text, so field order, spacing and number
  // formatting must all survive the round trip, not just the values.
  for (const char* json :
       {kSampleReportJson, kCheckedReportJson, kTargetReportJson, kCheckedTargetReportJson}) {
    EXPECT_EQ(ReadJsonReport(json, "sample.json").Json(), json);
  }
  // Interlaced 4:2:0 paired by field says so in its settings, and keeps it.
  QualityReport paired = ReadJsonReport(kSampleReportJson, "sample.json");
  paired.fieldPairing = true;
  const std::string json = paired.Json();
  // Checked before the second round trip, because a writer that left the field out would still
  // give two equal texts.
  ASSERT_NE(json.find("\"fieldPairing\": true"), std::string::npos);
  EXPECT_EQ(ReadJsonReport(json, "paired.json").Json(), json);
}

TEST(ReportReaderTest, WhatIsNoReportIsOneLineNamingTheFile) {
  // Three ways to be no report: no text at all, an object with too little in it, and an array at
  // the top level.
  for (const char* text : {"", "{\"frames\": 1}", "[1, 2]"}) {
    try {
      ReadJsonReport(text, "seg.json");
      ADD_FAILURE() << "read \"" << text << "\"";
    } catch (const ToolError& e) {
      // rfind with position 0 matches only at the start, so the message has to begin with the
      // file's name.
      EXPECT_EQ(std::string(e.what()).rfind("seg.json is not a JSON report", 0), 0) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

// The sample's frames (0 and 3) and gaps (1-2 and 4) split into segments'
// reports, each as its run writes it and read back.
SegmentReport Part(const std::string& name, const std::vector<size_t>& frames,
                   const std::vector<FrameGap>& missing) {
  // `frames` holds indexes into the sample's frame list, not frame numbers: index 1 picks frame 3.
  // All else is copied from the whole report, so parts agree on input, settings and size unless a
  // test changes them.
  const QualityReport whole = ReadJsonReport(kSampleReportJson, "sample.json");
  QualityReport part = whole;
  part.frames.clear();
  for (const size_t i : frames) {
    part.frames.push_back(whole.frames[i]);
  }
  part.missing = missing;
  return {name, ReadJsonReport(part.Json(), name)};
}

FrameGap Gap(int64_t first, int64_t last) {
  const QualityReport whole = ReadJsonReport(kSampleReportJson, "sample.json");
  for (const FrameGap& gap : whole.missing) {
    // The range must lie within a single gap: 1-1 is cut from 1-2, while 1-4 would span frame 3
    // and match nothing, giving the default gap at the end.
    if (gap.first <= first && last <= gap.last) {
      FrameGap piece = gap;
      piece.first = first;
      piece.last = last;
      if (!gap.timecodes.empty()) {
        // Timecodes run parallel to the gap's frames, and the end iterator is exclusive. Cutting
        // 2-2 from 1-2 takes offsets 1 up to 2, which is one timecode.
        piece.timecodes.assign(gap.timecodes.begin() + (first - gap.first),
                               gap.timecodes.begin() + (last - gap.first + 1));
      }
      piece.firstTime = gap.TimeOf(first);
      piece.lastTime = gap.TimeOf(last);
      return piece;
    }
  }
  return {};
}

TEST(ReportMergeTest, SegmentsReportsMergeIntoTheWholeRunsReport) {
  const QualityReport whole = ReadJsonReport(kSampleReportJson, "sample.json");
  // Cut between the gaps, and inside one: a gap met across a cut is one gap.
  const std::vector<std::vector<SegmentReport>> cuts = {
      {Part("a.json", {0}, {Gap(1, 2)}), Part("b.json", {1}, {Gap(4, 4)})},
      {Part("a.json", {0}, {Gap(1, 1)}), Part("b.json", {}, {Gap(2, 2)}),
       Part("c.json", {1}, {Gap(4, 4)})},
  };
  for (const std::vector<SegmentReport>& parts : cuts) {
    // In the three-part cut, b.json has no frames, only the gap 2-2. The text matches only if that
    // joins a.json's 1-1 into the single gap 1-2.
    EXPECT_EQ(MergeReports(parts).Json(), kSampleReportJson) << parts.size() << " parts";
  }
}

TEST(ReportMergeTest, PartsThatDoNotFollowOnAreRefusedNamingThePart) {
  struct Case {
    const char* name;
    std::function<void(QualityReport&)> change;  // done to the second part
    std::vector<size_t> frames;                  // the second part's
    std::vector<FrameGap> missing;
    const char* reason;
  };
  // A first part with frame 0 and gap 1-2 makes frame 3 due, so starting again at 0 overlaps.
  // Without that gap frame 1 is due, and starting at 3 leaves a hole.
  const std::vector<Case> cases = {
      {"gap", nullptr, {1}, {Gap(4, 4)}, "starts at frame 3, where frame 1 is due (a gap"},
      {"overlap", nullptr, {0, 1}, {}, "starts at frame 0, where frame 3 is due (an overlap"},
      {"input",
       [](QualityReport& r) { r.input.name = "other.mxf"; },
       {1},
       {Gap(4, 4)},
       "another input"},
      {"settings",
       [](QualityReport& r) { r.settings.toleranceCodes = 1.0f; },
       {1},
       {Gap(4, 4)},
       "other settings"},
      {"parameters",
       [](QualityReport& r) { r.parameters[0].second = "95"; },
       {1},
       {Gap(4, 4)},
       "parameters"},
      {"size", [](QualityReport& r) { r.width = 8; }, {1}, {Gap(4, 4)}, "another size"},
  };
  for (const Case& c : cases) {
    SegmentReport first =
        Part("a.json", {0},
             c.name == std::string("gap") ? std::vector<FrameGap>{} : std::vector{Gap(1, 2)});
    SegmentReport second = Part("b.json", c.frames, c.missing);
    // The gap and overlap cases have no change, and calling an empty std::function would throw
    // bad_function_call.
    if (c.change) {
      c.change(second.report);
    }
    try {
      MergeReports({first, second});
      ADD_FAILURE() << c.name << " merged";
    } catch (const ToolError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("cannot merge b.json: ", 0), 0) << c.name << ": " << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
  }
}

}  // namespace
}  // namespace vltool
