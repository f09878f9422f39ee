// The fields of the quality-control report, each listed once: its head in the
// text, its key in the JSON, its column in the CSV, and what it reads. The
// three writers of QualityReport walk these tables, so a new figure of a
// picture or a new field of a frame record is one line here; how each kind of
// value is spelled (a share, an extreme, a time, a timecode) is the writer's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tools/measure/PictureLegality.h"
#include "tools/measure/QualityReport.h"

namespace vltool::report {

// How many pixels of a picture lie outside something: a share of the picture
// in the text, the CSV and the JSON's "outsidePercent", the count itself in
// the JSON's "outsidePixels".
struct OutsideField {
  const char* json;  // key in "outsidePercent" and "outsidePixels"
  const char* text;  // row under "pixels outside (%)"; nullptr: not in the text
  const char* csv;   // column after "input_" / "output_"; nullptr: not in the CSV
  bool jsonPercent;  // in "outsidePercent" too, not only as a count
  // The window the text shows beside the row's name; nullptr: none.
  Window (*window)(const QualitySettings&);
  // The effect's window this is, as a bit of QualitySettings::heldWindows:
  // named in "judged by" and the JSON's settings; 0: not one of them.
  uint32_t effectWindow;
  uint64_t (*count)(const PictureFigures&);
};

inline Window R103Window(const QualitySettings& s) {
  return {-s.r103RangePercent, 100.0f + s.r103RangePercent};
}

inline constexpr std::array kOutsideFields = {
    OutsideField{"luma", "luma", "outside_luma_percent", true,
                 [](const QualitySettings& s) { return s.windows.luma; }, BitOf(kOutsideLuma),
                 [](const PictureFigures& f) { return f.outside[kOutsideLuma]; }},
    OutsideField{"chroma", "chroma", "outside_chroma_percent", true,
                 [](const QualitySettings& s) { return s.windows.chroma; }, BitOf(kOutsideChroma),
                 [](const PictureFigures& f) { return f.outside[kOutsideChroma]; }},
    OutsideField{"signal", "signal", "outside_signal_percent", true,
                 [](const QualitySettings& s) { return s.windows.signal; }, BitOf(kOutsideSignal),
                 [](const PictureFigures& f) { return f.outside[kOutsideSignal]; }},
    OutsideField{"r103Luma", "R 103 Y'", "outside_r103Luma_percent", true, R103Window, 0,
                 [](const PictureFigures& f) { return f.outside[kOutsideR103Luma]; }},
    OutsideField{"rgb", "R'G'B'", "outside_rgb_percent", true, R103Window, 0,
                 [](const PictureFigures& f) { return f.outside[kOutsideRgb]; }},
    OutsideField{"r103", "EBU R 103 (either)", "r103_percent", true, nullptr, 0,
                 [](const PictureFigures& f) { return f.outsideR103; }},
    OutsideField{"heldWindows", nullptr, nullptr, true, nullptr, 0,
                 [](const PictureFigures& f) { return f.outsideHeldWindows; }},
    OutsideField{"judged", nullptr, nullptr, true, nullptr, 0,
                 [](const PictureFigures& f) { return f.outsideVerdict; }},
    OutsideField{"any", "any of these", "any_percent", false, nullptr, 0,
                 [](const PictureFigures& f) { return f.outsideAny; }},
};

// The lowest and highest of a measure over a picture, in percent.
struct RangeEnd {
  const char* json;  // key in the field's JSON object
  const char* csv;   // column after "input_" / "output_"
  float PictureFigures::*value;
};

struct RangeField {
  const char* text;  // row head in the text
  const char* json;  // key of an object of the two ends, or of the highest alone
  RangeEnd low;      // no value: the field is its highest alone
  RangeEnd high;
};

inline constexpr std::array kRangeFields = {
    RangeField{"luma (%)",
               "lumaPercent",
               {"min", "luma_min", &PictureFigures::lumaMin},
               {"max", "luma_max", &PictureFigures::lumaMax}},
    RangeField{"composite peaks (%)",
               "compositePeaks",
               {"low", "peak_low", &PictureFigures::peakLow},
               {"high", "peak_high", &PictureFigures::peakHigh}},
    RangeField{"chroma amplitude max (%)",
               "chromaAmplitudeMax",
               {nullptr, nullptr, nullptr},
               {nullptr, "chroma_amplitude_max", &PictureFigures::amplitudeMax}},
    RangeField{"R'G'B' (%)",
               "rgbPercent",
               {"min", "rgb_min", &PictureFigures::rgbMin},
               {"max", "rgb_max", &PictureFigures::rgbMax}},
};

// The values a frame record's fields hold, each written its own way.
struct Seconds {
  double value;  // NaN when unknown
};
struct Timecode {
  std::string text;  // empty when the file has none
};
struct PassOrFail {
  bool pass;
};
using Value = std::variant<int64_t, uint64_t, Seconds, Timecode, PassOrFail>;

// The fields of a frame's line in the CSV and of its record in the JSON's
// "perFrame", beside its figures.
struct FrameField {
  const char* json;
  const char* csv;
  bool ofOutput;  // CSV: after the output's figures, and only when there is an output
  Value (*value)(const FrameRecord&);
};

inline constexpr std::array kFrameFields = {
    FrameField{"index", "frame", false, [](const FrameRecord& r) -> Value { return r.index; }},
    FrameField{"time", "time", false,
               [](const FrameRecord& r) -> Value { return Seconds{r.time}; }},
    FrameField{"timecode", "timecode", false,
               [](const FrameRecord& r) -> Value { return Timecode{r.timecode}; }},
    FrameField{"verdict", "verdict", false,
               [](const FrameRecord& r) -> Value { return PassOrFail{r.verdict.pass}; }},
    FrameField{"windows", "windows", false,
               [](const FrameRecord& r) -> Value { return PassOrFail{r.verdict.windows}; }},
    FrameField{"r103", "r103", false,
               [](const FrameRecord& r) -> Value { return PassOrFail{r.verdict.r103}; }},
    FrameField{"changedPixels", "changed_pixels", true,
               [](const FrameRecord& r) -> Value { return r.changedPixels; }},
};

// Frame fields that only a report with a target has, after those above.
inline constexpr std::array kTargetFrameFields = {
    FrameField{"gamutPixels", "gamut_pixels", true,
               [](const FrameRecord& r) -> Value { return r.gamutPixels; }},
    FrameField{"encodeTries", "encode_tries", true,
               [](const FrameRecord& r) -> Value { return r.encodeTries; }},
};

// No two fields of a table under one name in a writer.
template <typename Field, size_t N>
constexpr bool Distinct(const std::array<Field, N>& fields, const char* Field::*name) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (fields[i].*name != nullptr && fields[j].*name != nullptr &&
          std::string_view(fields[i].*name) == fields[j].*name) {
        return false;
      }
    }
  }
  return true;
}
static_assert(Distinct(kOutsideFields, &OutsideField::json) &&
              Distinct(kOutsideFields, &OutsideField::text) &&
              Distinct(kOutsideFields, &OutsideField::csv));
static_assert(Distinct(kRangeFields, &RangeField::json) &&
              Distinct(kRangeFields, &RangeField::text));
static_assert(Distinct(kFrameFields, &FrameField::json) &&
              Distinct(kFrameFields, &FrameField::csv));
static_assert(Distinct(kTargetFrameFields, &FrameField::json) &&
              Distinct(kTargetFrameFields, &FrameField::csv));

}  // namespace vltool::report
