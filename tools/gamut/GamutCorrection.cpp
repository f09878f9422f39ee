/*
 * Turns a picture's limits into a correction rule, and one chroma sample's codes into linear terms
 * that give each pixel its scaling factor. Tolerances are worked out first, because the percent
 * windows, unit-scale windows and luma codes all derive from limits already widened by them.
 * CorrectGroup then brings luma to the rule's codes, builds the chroma terms once per group and
 * takes the smallest factor over its pixels. The double-precision terms only supply a starting
 * guess; the single-precision measure carried in the same rule decides the result.
 */
#include "tools/gamut/GamutCorrection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "convert/ColourMatrices.h"
#include "limiter/SignalMeasures.h"
#include "tools/frame/MatrixWeights.h"

namespace vltool {

namespace {

// The report's least tolerance, for a limited pixel that lands on its limit
// only to within single precision.
constexpr float kLeastTolerancePercent = 0.001f;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

float LumaPercent(int32_t code, float offset, float range) {
  return (static_cast<float>(code) - offset) / range * 100.0f;
}

}  // namespace

// Converts a slack in code values to percent, assuming luma and chroma err together in the worst
// direction. One code at 8 bits is 100/219, about 0.457 % of luma; peaks and R'G'B' add their
// chroma share. The shift needs a bit depth of at least 8.
MeasureTolerances GamutTolerances(const PictureShape& shape, YCbCrMatrix matrix, float codes) {
  const vl::converter::LumaWeights& w = WeightsOf(matrix);
  const float scale = static_cast<float>(1 << (shape.bitDepth - 8));
  const float luma = codes / (219.0f * scale);
  const float chroma = codes / (224.0f * scale);
  MeasureTolerances t{100.0f * luma,
                      100.0f * (luma + chroma * std::hypot(kCompositeV, kCompositeU)),
                      100.0f * (luma + chroma * std::max(w.crFactor, w.cbFactor))};
  t.luma = std::max(kLeastTolerancePercent, t.luma);
  t.peaks = std::max(kLeastTolerancePercent, t.peaks);
  t.rgb = std::max(kLeastTolerancePercent, t.rgb);
  return t;
}

GamutRule GamutRuleFor(const PictureShape& shape, const GamutLimits& limits) {
  const vl::converter::LumaWeights& w = WeightsOf(limits.matrix);
  const MeasureTolerances t = GamutTolerances(shape, limits.matrix, limits.toleranceCodes);
  const float scale = static_cast<float>(1 << (shape.bitDepth - 8));
  GamutRule rule;
  rule.hasChroma = shape.hasChroma;
  rule.neutral = 128 << (shape.bitDepth - 8);
  GamutRowLimits& m = rule.measure;
  m.lumaOffset = 16.0f * scale;
  m.lumaRange = 219.0f * scale;
  m.kr = w.kr;
  m.kb = w.kb;
  m.greenScale = 1.0f / w.kg;
  m.lumaLow = limits.luma.minimum - t.luma;
  m.lumaHigh = limits.luma.maximum + t.luma;
  // An absent window becomes infinite on both sides, so no finite value falls outside it.
  m.peaksLow = limits.peaks ? limits.peaks->minimum - t.peaks : -kInfinity;
  m.peaksHigh = limits.peaks ? limits.peaks->maximum + t.peaks : kInfinity;
  m.rgbLow = limits.rgb ? limits.rgb->minimum - t.rgb : -kInfinity;
  m.rgbHigh = limits.rgb ? limits.rgb->maximum + t.rgb : kInfinity;
  rule.chroma = {128.0f * scale, 224.0f * scale, kCompositeU, kCompositeV, w.crFactor, w.cbFactor};

  // At neutral chroma R' = G' = B' = Y' and both peaks are Y': the luma
  // window within the other two always leaves a way inside.
  float low = limits.luma.minimum;
  float high = limits.luma.maximum;
  for (const std::optional<Window>& other : {limits.rgb, limits.peaks}) {
    if (other) {
      low = std::max(low, other->minimum);
      high = std::min(high, other->maximum);
    }
  }
  // Luma's tolerance is the smallest of the three, so this widening stays within the other
  // windows' own widened limits.
  rule.lumaLow = low - t.luma;
  rule.lumaHigh = high + t.luma;
  // The nearest codes inside, as the measure takes codes: from a guess a
  // few codes outside, inwards.
  const int32_t top = (1 << shape.bitDepth) - 1;
  // Clamping before the cast keeps infinite limits convertible. For a high of 100.2 % at 8 bits,
  // 16 + 219 * 1.002 floors to 235 and the guess is 238; the walk below stops at 235, as 236
  // measures about 100.46 %.
  auto guess = [&](float percent, int32_t outwards) {
    const double code = m.lumaOffset + static_cast<double>(m.lumaRange) * percent / 100.0;
    // NaN passes through clamp and cannot be cast; the end of the code range stands in, and the
    // walk's comparison with NaN stops at once.
    if (std::isnan(code)) {
      return outwards < 0 ? 0 : top;
    }
    return static_cast<int32_t>(
        std::clamp(std::floor(code) + 3.0 * outwards, 0.0, static_cast<double>(top)));
  };
  int32_t lowCode = guess(rule.lumaLow, -1);
  while (lowCode < top && LumaPercent(lowCode, m.lumaOffset, m.lumaRange) < rule.lumaLow) {
    ++lowCode;
  }
  // Starting no lower than lowCode keeps the code range from ever being empty.
  int32_t highCode = std::max(lowCode, guess(rule.lumaHigh, 1));
  while (highCode > lowCode && LumaPercent(highCode, m.lumaOffset, m.lumaRange) > rule.lumaHigh) {
    --highCode;
  }
  rule.lumaLowCode = lowCode;
  rule.lumaHighCode = highCode;

  // Infinities survive the division, and GamutChromaTermsOf relies on that to recognise a window
  // not held.
  rule.rgbLow = static_cast<double>(m.rgbLow) / 100.0;
  rule.rgbHigh = static_cast<double>(m.rgbHigh) / 100.0;
  rule.peaksLow = static_cast<double>(m.peaksLow) / 100.0;
  rule.peaksHigh = static_cast<double>(m.peaksHigh) / 100.0;
  // The report's measure is single precision, within 1e-4 % of the exact
  // one for these sizes: 0.001 % beyond a limit is beyond it either way.
  constexpr double kSurely = 0.001;
  rule.redPerCode = static_cast<double>(w.crFactor) / rule.chroma.range;
  rule.bluePerCode = static_cast<double>(w.cbFactor) / rule.chroma.range;
  rule.surelyLow = (static_cast<double>(m.rgbLow) - kSurely) / 100.0;
  rule.surelyHigh = (static_cast<double>(m.rgbHigh) + kSurely) / 100.0;
  rule.lumaOffset = m.lumaOffset;
  rule.chromaOffset = rule.chroma.offset;
  rule.inverseChromaRange = 1.0 / static_cast<double>(rule.chroma.range);
  rule.inverseLumaRange = 1.0 / static_cast<double>(m.lumaRange);
  return rule;
}

// Solves y + factor * d = limit for each term d, giving factor = a - b * y. With d = 0.5 and a
// high of 1.0, a = b = 2, so y = 0.8 allows 0.4, and 0.8 + 0.4 * 0.5 lands on 1.0.
GamutChromaTerms GamutChromaTermsOf(const GamutRule& rule, int32_t cbCode, int32_t crCode) {
  const GamutRowLimits& m = rule.measure;
  const double cb = (cbCode - rule.chromaOffset) * rule.inverseChromaRange;
  const double cr = (crCode - rule.chromaOffset) * rule.inverseChromaRange;
  const double red = rule.chroma.crFactor * cr;
  const double blue = rule.chroma.cbFactor * cb;
  const double cv = rule.chroma.compositeV * cr;
  const double cu = rule.chroma.compositeU * cb;
  const double amplitude = std::sqrt(cv * cv + cu * cu);
  // Green follows from the weighted sum of the three offsets being zero, since chroma leaves Y'
  // unchanged.
  const double terms[5] = {red, -(m.kr * red + m.kb * blue) * m.greenScale, blue, amplitude,
                           -amplitude};
  // Testing the high side is enough: GamutRuleFor makes both sides infinite together.
  const bool rgb = rule.rgbHigh < std::numeric_limits<double>::infinity();
  const bool peaks = rule.peaksHigh < std::numeric_limits<double>::infinity();
  const bool held[5] = {rgb, rgb, rgb, peaks, peaks};
  const double lows[5] = {rule.rgbLow, rule.rgbLow, rule.rgbLow, rule.peaksLow, rule.peaksLow};
  const double highs[5] = {rule.rgbHigh, rule.rgbHigh, rule.rgbHigh, rule.peaksHigh,
                           rule.peaksHigh};
  GamutChromaTerms t{};
  for (int i = 0; i < 5; ++i) {
    const double d = terms[i];
    // Skipping these avoids a division by zero and the NaN of infinity minus infinity below; a and
    // b stay 0, so the term yields a factor of 1.
    if (!held[i] || d == 0.0) {
      t.floor[i] = 1.0;
      continue;
    }
    // The limit the term pushes towards, without a branch on its sign.
    const double sign = std::copysign(1.0, d);
    // Midpoint plus or minus half the width: a positive term selects the high limit, a negative
    // one the low.
    const double limit = 0.5 * (highs[i] + lows[i]) + 0.5 * (highs[i] - lows[i]) * sign;
    const double inverse = 1.0 / std::abs(d);
    t.a[i] = sign * limit * inverse;
    t.b[i] = sign * inverse;
  }
  return t;
}

}  // namespace vltool
