// The quality-control options: what the report judges by, whether the run
// only checks, and which pictures it draws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/measure/DeliveryTarget.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {

struct QualityOptions {
  float toleranceCodes = 0.5f;
  float r103RangePercent = 5.0f;
  float r103AreaPercent = 1.0f;
  VerdictRule verdict = VerdictRule::kBoth;
  // What the written file must hold; the verdict and the exit code follow it.
  std::optional<DeliveryTarget> target;
  bool verdictGiven = false;  // --verdict on the command line
  bool r103Given = false;     // --r103-range or --r103-area
  bool check = false;   // read and report, write no video
  bool strict = false;  // exit 3 when the written file fails the verdict
  std::string highlightPath;
  std::string comparePath;
  std::optional<int64_t> pictureFrame;  // the frame the pictures show; default the worst
};

// Takes `argument` when it is a quality-control option, reading its value
// through `value`; false for any other argument. Throws a usage error for a
// bad value.
bool ParseQualityOption(const std::string& argument, const std::function<std::string()>& value,
                        QualityOptions& options);

// Refuses options that contradict each other, once all are read.
void CheckQualityOptions(const QualityOptions& options);

// The exit code follows the verdict: when only checking, asked to be strict,
// or given a target.
inline bool ExitFollowsVerdict(const QualityOptions& options) {
  return options.check || options.strict || options.target.has_value();
}

// The settings `options` judge by, from the module's windows and axis.
QualitySettings JudgedBy(const QualityOptions& options, QualitySettings settings);

// The options' lines for --help.
std::string QualityUsageText();

}  // namespace vltool
