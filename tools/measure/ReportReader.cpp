/*
 * Parses the JSON text of a report and fills a QualityReport from it, helper by helper: settings,
 * then file and picture data, then frames and gaps. The settings come first because checkOnly
 * decides whether a frame's output figures are read. The counts and extremes of a picture are
 * found through the field tables of ReportFields.h, so keys are looked up by the tables' spelling.
 * A missing key or a value of the wrong type throws inside the helpers, and ReadJsonReport turns
 * that into a ToolError with the report's name.
 */
#include "tools/measure/ReportReader.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tools/frame/MatrixWeights.h"
#include "tools/frame/ToolError.h"
#include "tools/measure/ReportFields.h"

namespace vltool {

namespace {

using Json = nlohmann::ordered_json;

// The count an "outsidePixels" key of the field table stands for.
uint64_t* OutsideCount(PictureFigures& f, std::string_view key) {
  if (key == "luma") return &f.outside[kOutsideLuma];
  if (key == "chroma") return &f.outside[kOutsideChroma];
  if (key == "signal") return &f.outside[kOutsideSignal];
  if (key == "r103Luma") return &f.outside[kOutsideR103Luma];
  if (key == "rgb") return &f.outside[kOutsideRgb];
  if (key == "r103") return &f.outsideR103;
  if (key == "heldWindows") return &f.outsideHeldWindows;
  if (key == "judged") return &f.outsideVerdict;
  if (key == "any") return &f.outsideAny;
  return nullptr;
}

// The window that a key of "windows" stands for; null for an unknown key, which Settings reports
// as an error.
Window* EffectWindow(QualitySettings& s, std::string_view key) {
  if (key == "luma") return &s.windows.luma;
  if (key == "chroma") return &s.windows.chroma;
  if (key == "signal") return &s.windows.signal;
  return nullptr;
}

// null: unknown, as the writer spells NaN and the infinities.
double NumberOr(const Json& value, double absent) {
  return value.is_null() ? absent : value.get<double>();
}

// null becomes an empty string, which Gap takes to mean that there are no timecodes.
std::string TextOr(const Json& value) {
  return value.is_null() ? std::string() : value.get<std::string>();
}

// Text other than the two verdicts throws, so that a damaged report is not read as a failed one.
bool Pass(const Json& value) {
  const std::string text = value.get<std::string>();
  if (text != "pass" && text != "fail") {
    throw std::invalid_argument("a verdict is \"" + text + "\"");
  }
  return text == "pass";
}

// Walks the two field tables and stores each value through the member the table entry leads to.
// Keys in the JSON that the tables do not list are ignored.
PictureFigures Figures(const Json& json) {
  PictureFigures f;
  f.pixels = json.at("pixels").get<uint64_t>();
  const Json& outside = json.at("outsidePixels");
  for (const report::OutsideField& field : report::kOutsideFields) {
    uint64_t* count = OutsideCount(f, field.json);
    if (count == nullptr) {
      // A table entry without a case in OutsideCount is a mistake in the program, not in the
      // report. It is therefore a logic_error, which the handlers in ReadJsonReport let through.
      throw std::logic_error(std::string("the reader knows no count \"") + field.json + "\"");
    }
    *count = outside.at(field.json).get<uint64_t>();
  }
  for (const report::RangeField& field : report::kRangeFields) {
    const Json& value = json.at(field.json);
    // The extremes of an empty range: a high of minus infinity and a low of plus infinity give way
    // to the first number compared with them.
    const float high = -std::numeric_limits<float>::infinity();
    const float low = std::numeric_limits<float>::infinity();
    // An entry without a low member is a lone maximum, written as a bare number; the others are
    // objects holding a low and a high.
    if (field.low.value == nullptr) {
      f.*field.high.value = static_cast<float>(NumberOr(value, high));
    } else {
      f.*field.low.value = static_cast<float>(NumberOr(value.at(field.low.json), low));
      f.*field.high.value = static_cast<float>(NumberOr(value.at(field.high.json), high));
    }
  }
  return f;
}

QualitySettings Settings(const Json& json) {
  QualitySettings s;
  // Windows the JSON does not list keep the defaults of QualitySettings.
  for (const auto& [key, window] : json.at("windows").items()) {
    Window* held = EffectWindow(s, key);
    if (held == nullptr) {
      throw std::invalid_argument("no window is called \"" + key + "\"");
    }
    held->minimum = static_cast<float>(window.at("min").get<double>());
    held->maximum = static_cast<float>(window.at("max").get<double>());
  }
  // Cleared first, so that the bits come from the listed names alone and not from a default.
  s.heldWindows = 0;
  for (const Json& name : json.at("heldWindows")) {
    for (const report::OutsideField& field : report::kOutsideFields) {
      if (field.effectWindow != 0 && name.get<std::string>() == field.json) {
        s.heldWindows |= field.effectWindow;
      }
    }
  }
  const std::string rule = json.at("verdict").get<std::string>();
  s.verdict = rule == "windows" ? VerdictRule::kWindows
              : rule == "r103"  ? VerdictRule::kR103
                                : VerdictRule::kBoth;
  s.toleranceCodes = static_cast<float>(json.at("toleranceCodes").get<double>());
  s.r103RangePercent = static_cast<float>(json.at("r103").at("rangePercent").get<double>());
  s.r103AreaPercent = static_cast<float>(json.at("r103").at("areaPercent").get<double>());
  const std::string matrix = json.at("matrix").get<std::string>();
  // Compared by way of MatrixName, so no second list of spellings has to be kept in step here.
  for (const YCbCrMatrix m : {YCbCrMatrix::kRec601, YCbCrMatrix::kRec709, YCbCrMatrix::kRec2020}) {
    if (MatrixName(m) == matrix) {
      s.matrix = m;
    }
  }
  return s;
}

FrameRecord Record(const Json& json, bool checkOnly) {
  FrameRecord r;
  r.index = json.at("index").get<int64_t>();
  r.time = NumberOr(json.at("time"), std::numeric_limits<double>::quiet_NaN());
  r.timecode = TextOr(json.at("timecode"));
  r.verdict.pass = Pass(json.at("verdict"));
  r.verdict.windows = Pass(json.at("windows"));
  r.verdict.r103 = Pass(json.at("r103"));
  r.changedPixels = json.at("changedPixels").get<uint64_t>();
  r.input = Figures(json.at("input"));
  // A report with a target has these too.
  if (json.contains("gamutPixels")) {
    // The two keys go together: once "gamutPixels" is there, a missing "encodeTries" is an error.
    r.gamutPixels = json.at("gamutPixels").get<uint64_t>();
    r.encodeTries = json.at("encodeTries").get<int64_t>();
  }
  // In a check-only report "output" is not looked up, and r.output keeps its default figures.
  if (!checkOnly) {
    r.output = Figures(json.at("output"));
  }
  return r;
}

FrameGap Gap(const Json& json) {
  FrameGap gap;
  gap.first = json.at("first").get<int64_t>();
  gap.last = json.at("last").get<int64_t>();
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  gap.firstTime = NumberOr(json.at("firstTime"), unknown);
  gap.lastTime = NumberOr(json.at("lastTime"), unknown);
  // The JSON names the timecodes of the gap's ends alone.
  const std::string first = TextOr(json.at("firstTimecode"));
  // A gap from 10 to 14 gets five entries: the first timecode, three empty ones and the last. In a
  // gap of one frame both ends are the same entry, and the last timecode stands. The check on last
  // keeps a reversed gap from giving a negative count, which would turn into a huge size_t.
  if (!first.empty() && gap.last >= gap.first) {
    gap.timecodes.assign(static_cast<size_t>(gap.last - gap.first + 1), "");
    gap.timecodes.front() = first;
    gap.timecodes.back() = TextOr(json.at("lastTimecode"));
  }
  gap.reason = json.at("reason").get<std::string>();
  return gap;
}

}  // namespace

QualityReport ReadJsonReport(const std::string& text, const std::string& name) {
  try {
    const Json json = Json::parse(text);
    QualityReport report;
    const Json& settings = json.at("settings");
    report.settings = Settings(settings);
    report.axisName = settings.at("axis").get<std::string>();
    report.checkOnly = settings.at("checkOnly").get<bool>();
    // A report without this key counts as not paired, where the keys read by at() must be present.
    report.fieldPairing = settings.value("fieldPairing", false);
    if (settings.contains("target")) {
      report.target = ParseTarget(settings.at("target").get<std::string>());
      if (!report.target) {
        throw std::invalid_argument("unknown target " + settings.at("target").dump());
      }
    }
    // ordered_json keeps the file's key order. That matters to MergeReports, which compares the
    // parameters of two reports as they are listed.
    for (const auto& [key, value] : settings.at("parameters").items()) {
      report.parameters.emplace_back(key, value.get<std::string>());
    }
    report.width = json.at("width").get<int32_t>();
    report.height = json.at("height").get<int32_t>();
    report.renderedFormat = json.at("format").get<std::string>();
    report.input = {json.at("inputFile").at("name").get<std::string>(),
                    json.at("inputFile").at("format").get<std::string>()};
    const Json& output = json.at("outputFile");
    // With a null "outputFile" the output's name and format stay at their defaults.
    if (!output.is_null()) {
      report.output = {output.at("name").get<std::string>(),
                       output.at("format").get<std::string>()};
    }
    for (const Json& frame : json.at("perFrame")) {
      report.frames.push_back(Record(frame, report.checkOnly));
    }
    for (const Json& gap : json.at("missingFrames")) {
      report.missing.push_back(Gap(gap));
    }
    return report;
  } catch (const nlohmann::json::exception& e) {
    // Covers malformed text, keys that at() does not find and values that get() cannot convert;
    // the handler below takes the checks made by hand in the helpers.
    throw ToolError(name + " is not a JSON report of this program: " + e.what());
  } catch (const std::invalid_argument& e) {
    throw ToolError(name + " is not a JSON report of this program: " + e.what());
  }
}

}  // namespace vltool
