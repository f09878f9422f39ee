/*
 * Turns command-line words into QualityOptions and those options into the settings a run judges
 * by. ParseQualityOption fills the options one argument at a time and throws a UsageError for a
 * bad value. Conflicts between options are left to CheckQualityOptions, because the arguments may
 * come in any order. JudgedBy then lays the options over settings that already hold the windows
 * and axis.
 */
#include "tools/cli/QualityOptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

// Both ends of the range are allowed: with 0 to 100, "0" and "100" pass and "100.5" is refused.
float ParseNumber(const std::string& option, const std::string& text, float low, float high) {
  float value = 0.0f;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "5%" stops at the percent sign and is refused. from_chars
  // also reads "nan", which would pass both range comparisons, so isfinite has to catch it.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value) ||
      value < low || value > high) {
    char range[96];
    std::snprintf(range, sizeof range, "a number from %g to %g", static_cast<double>(low),
                  static_cast<double>(high));
    throw UsageError(option + " takes " + range + " (got \"" + text + "\")");
  }
  return value;
}

// A name with %04d passes through unchanged; the frame number is not filled in here.
std::string PictureName(const std::string& option, const std::string& text) {
  if (text.empty() || text == "-") {
    throw UsageError(option + " takes a file name such as picture.png");
  }
  return text;
}

}  // namespace

// `value` is called only in the branches that take a value, and once in each, so a flag such as
// --check leaves the next argument alone. An option given twice keeps its last value.
bool ParseQualityOption(const std::string& argument, const std::function<std::string()>& value,
                        QualityOptions& options) {
  if (argument == "--tolerance") {
    options.toleranceCodes = ParseNumber(argument, value(), 0.0f, 1000.0f);
  } else if (argument == "--r103-range") {
    options.r103RangePercent = ParseNumber(argument, value(), 0.0f, 100.0f);
    // Set even when the value equals the default, so that CheckQualityOptions can tell a given 5
    // from an untouched one.
    options.r103Given = true;
  } else if (argument == "--r103-area") {
    options.r103AreaPercent = ParseNumber(argument, value(), 0.0f, 100.0f);
    options.r103Given = true;
  } else if (argument == "--target") {
    const std::string text = value();
    options.target = ParseTarget(text);
    if (!options.target) {
      throw UsageError("--target takes r103, r103-safe or windows (got \"" + text + "\")");
    }
  } else if (argument == "--verdict") {
    options.verdictGiven = true;
    const std::string text = value();
    if (text == "windows") {
      options.verdict = VerdictRule::kWindows;
    } else if (text == "r103") {
      options.verdict = VerdictRule::kR103;
    } else if (text == "both") {
      options.verdict = VerdictRule::kBoth;
    } else {
      throw UsageError("--verdict takes windows, r103 or both (got \"" + text + "\")");
    }
  } else if (argument == "--check") {
    options.check = true;
  } else if (argument == "--strict") {
    options.strict = true;
  } else if (argument == "--highlight") {
    options.highlightPath = PictureName(argument, value());
  } else if (argument == "--compare") {
    options.comparePath = PictureName(argument, value());
  } else if (argument == "--picture-frame") {
    const std::string text = value();
    int64_t frame = 0;
    // "12.5" stops at the point and "-1" parses but is negative, so both are refused. Frame 0 is a
    // valid choice, which is why the option is an optional: empty means the worst frame.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
    if (ec != std::errc() || ptr != text.data() + text.size() || frame < 0) {
      throw UsageError("--picture-frame takes a frame number from 0 (got \"" + text + "\")");
    }
    options.pictureFrame = frame;
  } else {
    // Nothing has been read or changed here, so the caller can still try the argument elsewhere.
    return false;
  }
  return true;
}

void CheckQualityOptions(const QualityOptions& options) {
  if (options.target && options.verdictGiven) {
    throw UsageError("--target sets what a frame must hold: leave out --verdict");
  }
  // An absent target compares unequal to kR103Safe, so the R 103 figures alone pass.
  if (options.target == DeliveryTarget::kR103Safe && options.r103Given) {
    throw UsageError("--target r103-safe holds 0..100 % on every pixel: --r103-range and "
                     "--r103-area adjust --target r103");
  }
}

// Works on its own copy of the settings. The target is applied last, to settings that already
// carry the options' tolerance, margin and area.
QualitySettings JudgedBy(const QualityOptions& options, QualitySettings settings) {
  settings.toleranceCodes = options.toleranceCodes;
  settings.r103RangePercent = options.r103RangePercent;
  settings.r103AreaPercent = options.r103AreaPercent;
  settings.verdict = options.verdict;
  return options.target ? JudgedByTarget(*options.target, settings) : settings;
}

// The defaults quoted in the text (5, 1, 0.5, both) repeat the initial values in QualityOptions
// and must be changed along with them.
std::string QualityUsageText() {
  return R"(Quality control (the output is measured as written, each luma sample with
the chroma sample that covers it; the input the same way):
  --check              read and report only, write no video (exit 3 on FAIL)
  --strict             when limiting, exit 3 if the written file fails
  --target r103|r103-safe|windows
                       what the written file must hold; the verdict follows
                       it and the run exits 3 when the file fails: EBU R 103
                       (as --verdict r103), Y' and R'G'B' within 0..100 % on
                       every pixel, or the windows the axis holds. Each
                       limited picture then goes through the gamut stage
                       (chroma scaled towards neutral, Y' and hue kept), and
                       one a lossy encoder puts back outside is made again
  --verdict windows|r103|both
                       what a frame must hold to pass: the windows the axis
                       holds, EBU R 103 (Y', R'G'B' within -5..105 % on all
                       but 1 % of the picture), or both (default)
  --r103-range PERCENT the R 103 margin beyond 0..100 % (default 5; also
                       for --target r103)
  --r103-area PERCENT  the share of a picture allowed outside it (default 1)
  --tolerance CODES    a measure this many code values beyond a limit counts
                       as on it (default 0.5)
  --highlight FILE.png the picture with its pixels outside each window marked
  --compare FILE.png   input and output side by side
  --picture-frame N    the frame the pictures show (default: the worst); a
                       picture name with %04d draws one picture per frame
)";
}

}  // namespace vltool
