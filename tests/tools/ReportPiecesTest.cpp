#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/SampleReports.h"
#include "tools/cli/ParameterAssignments.h"
#include "tools/cli/QualityControl.h"
#include "tools/frame/ToolError.h"
#include "tools/measure/QualityReport.h"
#include "tools/pictures/ScopePicture.h"

namespace vltool {
namespace {

// Definitions as a host may hold them: a name that fills its whole field, a
// popup whose translated entries are fewer than its choices, group markers.
std::vector<ParameterDefinition> OddDefinitions() {
  std::vector<ParameterDefinition> definitions(4);
  ParameterDefinition& slider = definitions[0];
  slider.parameterType = kParamTypeFloatSlider;
  std::memset(slider.name, 'S', sizeof slider.name);  // no terminator inside the field
  slider.valueArea.slider.validMin = -30.0f;
  slider.valueArea.slider.validMax = 30.0f;
  ParameterDefinition& popup = definitions[1];
  popup.parameterType = kParamTypePopup;
  std::strcpy(popup.name, "Axis");
  popup.valueArea.popup.choiceCount = 4;
  popup.valueArea.popup.choicesText = "One|Two";
  definitions[2].parameterType = kParamTypeGroupStart;
  std::strcpy(definitions[2].name, "Group");
  ParameterDefinition& checkbox = definitions[3];
  checkbox.parameterType = kParamTypeCheckbox;
  std::strcpy(checkbox.name, " ");
  checkbox.valueArea.checkbox.labelText = "Show It";
  return definitions;
}

// A report with every kind of value the writers meet: timecodes and none, an
// unknown time, a frame with no pixels (no extremes), two gaps, names with
// quotes and separators.
QualityReport SampleReport(bool checkOnly) {
  QualityReport report;
  report.settings.heldWindows = BitOf(kOutsideLuma) | BitOf(kOutsideSignal);
  report.settings.toleranceCodes = 0.25f;
  report.settings.matrix = YCbCrMatrix::kRec709;
  report.parameters = {{"Luma Max", "100"}, {"Odd, \"name\"", "a\tb"}};
  report.axisName = "Smart Limit";
  report.input = {"in, \"odd\".mxf", "mpeg2video yuv422p 4x2"};
  if (!checkOnly) {
    report.output = {"out.mxf", "mpeg2video"};
  }
  report.checkOnly = checkOnly;
  report.width = 4;
  report.height = 2;
  report.renderedFormat = "vuya";
  auto figures = [](uint64_t outside, float low, float high) {
    PictureFigures f;
    f.pixels = 8;
    f.outside = {outside, outside / 2, 1, outside, 3};
    f.outsideHeldWindows = outside;
    f.outsideVerdict = outside + 1;
    f.outsideAny = outside + 3;
    f.outsideR103 = outside + 2;
    f.lumaMin = low;
    f.lumaMax = high;
    f.peakLow = low - 20.0f;
    f.peakHigh = high + 20.0f;
    f.amplitudeMax = 0.004f;
    f.rgbMin = -0.004f;
    f.rgbMax = high + 1.0f;
    return f;
  };
  const PictureFigures none;  // the output of a run that only checks; a frame of no pixels
  report.frames = {
      {0,
       0.04,
       "10:00:00:00",
       figures(4, -7.5f, 109.125f),
       checkOnly ? none : figures(1, 0.0f, 100.0f),
       checkOnly ? 0u : 5u,
       {false, true, false}},
      {3, std::numeric_limits<double>::quiet_NaN(), "", none, none, 0, {true, false, false}}};
  report.missing = {{1, 2, 0.08, 0.12, {"10:00:00:01", "10:00:00:02"}, "the file ends \"early\""},
                    {4,
                     4,
                     std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::quiet_NaN(),
                     {},
                     "cannot be decoded"}};
  return report;
}

// Every byte of the three writers, for a run that wrote a file and one that
// only checked: what a program or spreadsheet reading the report relies on.
TEST(QualityReport, WritesEachFormatByteForByte) {
  for (const bool checkOnly : {false, true}) {
    SCOPED_TRACE(checkOnly ? "checked only" : "written");
    const QualityReport report = SampleReport(checkOnly);
    EXPECT_EQ(report.Text(), checkOnly ? kCheckedReportText : kSampleReportText);
    EXPECT_EQ(report.Json(), checkOnly ? kCheckedReportJson : kSampleReportJson);
    EXPECT_EQ(report.Csv(), checkOnly ? kCheckedReportCsv : kSampleReportCsv);
  }
}

// Each frame of a longer gap has its own line, with its own timecode and a
// time between the gap's ends.
// With a target the reports name it and carry, per frame, the gamut stage's
// pixels and the encoding tries, and the counts of both; the rest as without.
TEST(QualityReport, ATargetIsNamedWithTheGamutStageAndTheTriesOfEachFrame) {
  for (const bool checkOnly : {false, true}) {
    SCOPED_TRACE(checkOnly ? "checked only" : "written");
    QualityReport report = SampleReport(checkOnly);
    report.target = DeliveryTarget::kR103Safe;
    report.settings = JudgedByTarget(DeliveryTarget::kR103Safe, report.settings);
    if (!checkOnly) {
      report.frames[0].gamutPixels = 3;
      report.frames[0].encodeTries = 2;
    }
    EXPECT_EQ(report.Text(), checkOnly ? kCheckedTargetReportText : kTargetReportText);
    EXPECT_EQ(report.Json(), checkOnly ? kCheckedTargetReportJson : kTargetReportJson);
    EXPECT_EQ(report.Csv(), checkOnly ? kCheckedTargetReportCsv : kTargetReportCsv);
  }
}

// What a picture made again learns after its figures reaches its record; a
// frame never noted keeps its own.
TEST(QualityControl, NotesOfAFrameReachItsRecord) {
  QualityControl quality(QualitySettings{}, QualityOptions{}, {}, true);
  PlanarPicture grey;
  grey.width = 4;
  grey.height = 2;
  grey.bitDepth = 8;
  grey.Allocate();
  const PictureSamples samples(grey, YCbCrMatrix::kRec601);
  for (int64_t frame : {0, 1, 2}) {
    FrameRecord record;
    record.index = frame;
    record.gamutPixels = 5;
    quality.Measure(record, samples, &samples);
  }
  quality.NoteEncodeTries(1, 3);
  quality.NoteGamutPixels(2, 7);
  const std::vector<FrameRecord> records = quality.Finish();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].gamutPixels, 5u);
  EXPECT_EQ(records[0].encodeTries, 1);
  EXPECT_EQ(records[1].gamutPixels, 5u);
  EXPECT_EQ(records[1].encodeTries, 3);
  EXPECT_EQ(records[2].gamutPixels, 7u);
  EXPECT_EQ(records[2].encodeTries, 1);
}

TEST(QualityReport, EveryFrameOfAGapHasItsTimecodeInTheCsv) {
  QualityReport report = SampleReport(false);
  report.missing = {{5, 7, 0.2, 0.28, {"10:00:00:05", "10:00:00:06", "10:00:00:07"}, "cut"}};
  const std::string csv = report.Csv();
  for (const char* line :
       {"\n5,0.200000,10:00:00:05,missing\n", "\n6,0.240000,10:00:00:06,missing\n",
        "\n7,0.280000,10:00:00:07,missing\n"}) {
    EXPECT_NE(csv.find(line), std::string::npos) << line << csv;
  }
}

TEST(ParameterAssignments, FollowWhatTheModuleRegisteredEvenWhenItIsOdd) {
  const std::vector<ParameterDefinition> definitions = OddDefinitions();
  const std::vector<SettableParameter> parameters = SettableParameters(definitions);
  ASSERT_EQ(parameters.size(), 3u);  // the group carries no value
  EXPECT_EQ(parameters[0].name, std::string(32, 'S'));
  EXPECT_EQ(parameters[0].index, 1);
  EXPECT_EQ(parameters[1].name, "Axis");
  EXPECT_EQ(parameters[2].name, "Show It");
  EXPECT_EQ(parameters[2].index, 4);

  EXPECT_EQ(ParseAssignment(std::string(32, 'S') + "=-30", parameters).number, -30.0);
  EXPECT_EQ(ParseAssignment("Axis=two", parameters).choice, 2);
  EXPECT_EQ(ParseAssignment("Axis=4", parameters).choice, 4);  // no text, still a choice
  EXPECT_EQ(ParseAssignment("show it=ON", parameters).choice, 1);
  EXPECT_EQ(AcceptedValues(parameters[1]), "one of \"One\", \"Two\", \"3\", \"4\" (or 1 to 4)");
  for (const char* bad : {"Axis=5", "Axis=0", "Axis=Three", "Show It=2", "Group=1"}) {
    EXPECT_THROW(ParseAssignment(bad, parameters), ToolError) << bad;
  }

  ParameterDefinition record{};
  record.parameterType = kParamTypePopup;
  ApplyAssignment(ParseAssignment("Axis=One", parameters), record);
  EXPECT_EQ(record.valueArea.popup.value, 1);
}

// Whatever a float frame holds, the traces stay inside their own pictures.
TEST(ScopePicture, ExtremeAndMissingValuesLandNowhereOutsideThePicture) {
  const float huge = 1e30f;  // finite in percent too, far beyond int
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<WorkingPixel> pixels{
      {huge, -huge, huge, 1}, {0, 0, -huge, 1},   {huge, 0, 0.5f, 1}, {0, 0, 0, 1},
      {inf, 0, 0.5f, 1},      {0, -inf, 0.5f, 1}, {nan, 0, 0.5f, 1},  {0, 0, nan, 1},
      {0.6f, -0.6f, 1.4f, 1}, {0, 0, 0.5f, 1},
  };
  // The same pixels as one row and as one column, in the working layout.
  uint64_t plotted = 0;
  ScopeTraces traces;
  for (const auto& [w, h] : {std::pair{10, 1}, std::pair{1, 10}}) {
    Frame frame = MakeFrame(kPixelFormatVuya32f, w, h);
    std::memcpy(frame.pixels.data(), pixels.data(), frame.pixels.size());
    traces.Add(PictureSamples(frame));
  }
  for (uint32_t count : traces.luma()) plotted += count;
  EXPECT_GE(plotted, 4u);  // black and grey on both passes, the rest off the scale
  const PictureCanvas image = DrawScopes({{"Input", &traces}, {"Output", &traces}}, {});
  EXPECT_EQ(image.width(), 2 * kScopePanelWidth + 3 * kScopeGap);
  EXPECT_EQ(image.rgb().size(), static_cast<size_t>(image.width()) * image.height() * 3);
}

}  // namespace
}  // namespace vltool
