// The gamut stage's rule for one chroma sample and the pixels it covers (one
// pixel for 4:4:4, up to four by four): Y' brought into its window, then Cb
// and Cr scaled together towards neutral as far as the pixel that needs it
// most asks, no further, as the report measures (GamutPixel.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "tools/gamut/GamutPixel.h"
#include "tools/gamut/GamutStage.h"

namespace vltool {

// A picture's rule, worked out once per picture.
struct GamutRule {
  GamutRowLimits measure;       // the report's measure and limits, slack applied
  GamutChromaConstants chroma;  // codes to chroma measures
  bool hasChroma = true;
  int32_t neutral = 128;        // the chroma code of no colour
  // Y' outside lumaLow..lumaHigh percent (the luma window within the other
  // two, slack applied) goes to the nearest code inside: lumaLowCode or
  // lumaHighCode.
  float lumaLow = 0.0f, lumaHigh = 0.0f;
  int32_t lumaLowCode = 0, lumaHighCode = 0;
  // Unit scale, slack applied, -inf and +inf for a window not held: what the
  // first guess at a chroma factor aims at.
  double rgbLow = 0.0, rgbHigh = 0.0, peaksLow = 0.0, peaksHigh = 0.0;
};

// The tolerances, in percent, the report gives samples of this description
// for `codes` code values (PictureSamples::TolerancesFor's, for Y'CbCr).
MeasureTolerances GamutTolerances(const PictureShape& shape, YCbCrMatrix matrix, float codes);

GamutRule GamutRuleFor(const PictureShape& shape, const GamutLimits& limits);

// The largest factor (0..1) by which scaling the pixel's chroma brings its
// R'G'B' and peaks inside the rule's windows, in exact arithmetic; the
// pixel's Y' inside its window.
double GamutChromaFactor(const GamutRule& rule, int32_t lumaCode, int32_t cbCode, int32_t crCode);

// The chroma codes `steps` of `of` steps out from neutral towards (cb, cr):
// the larger offset from neutral takes `steps` codes, the other its share,
// rounded towards neutral, so the hue stays to a rounding.
struct ChromaCodes {
  int32_t cb, cr;
};
inline ChromaCodes ChromaStepsOut(int32_t neutral, int32_t cbOffset, int32_t crOffset,
                                  int32_t steps) {
  const int32_t of = std::max(std::abs(cbOffset), std::abs(crOffset));
  const int64_t s = steps;
  // Integer division truncates towards zero: towards neutral.
  return {neutral + static_cast<int32_t>(cbOffset * s / of),
          neutral + static_cast<int32_t>(crOffset * s / of)};
}

// One chroma sample's group of pixels: `rows` rows of `columns` luma samples,
// the first of row r at luma[r]; the chroma samples at cb and cr (null for
// luma alone).
template <typename Code>
struct GamutGroup {
  Code* luma[4];
  int32_t rows;
  int32_t columns;
  Code* cb;
  Code* cr;
};

// The rule applied to one group, its counts added to `outcome`.
template <typename Code>
void CorrectGroup(const GamutRule& rule, const GamutGroup<Code>& g, GamutOutcome& outcome) {
  const float lumaOffset = rule.measure.lumaOffset;
  const float lumaRange = rule.measure.lumaRange;
  uint32_t lumaMoved = 0;  // bit r * 4 + c
  for (int32_t r = 0; r < g.rows; ++r) {
    for (int32_t c = 0; c < g.columns; ++c) {
      Code& code = g.luma[r][c];
      const float luma = (static_cast<float>(code) - lumaOffset) / lumaRange * 100.0f;
      const int32_t to = luma < rule.lumaLow    ? rule.lumaLowCode
                         : luma > rule.lumaHigh ? rule.lumaHighCode
                                                : static_cast<int32_t>(code);
      if (to != static_cast<int32_t>(code)) {
        code = static_cast<Code>(to);
        lumaMoved |= 1u << (r * 4 + c);
        ++outcome.lumaBrought;
      }
    }
  }
  const int32_t pixels = g.rows * g.columns;
  const int32_t cb = g.cb != nullptr ? *g.cb : rule.neutral;
  const int32_t cr = g.cr != nullptr ? *g.cr : rule.neutral;
  // How many of the group's pixels chroma codes leave outside.
  auto outsideWith = [&](int32_t cbCode, int32_t crCode) {
    const GamutChromaMeasure m = g.cb != nullptr
                                     ? MeasureGamutChroma(rule.chroma, static_cast<float>(cbCode),
                                                          static_cast<float>(crCode))
                                     : GamutChromaMeasure{0.0f, 0.0f, 0.0f};
    int32_t outside = 0;
    for (int32_t r = 0; r < g.rows; ++r) {
      for (int32_t c = 0; c < g.columns; ++c) {
        outside += GamutPixelOutside(rule.measure, static_cast<float>(g.luma[r][c]), m) ? 1 : 0;
      }
    }
    return outside;
  };
  const int32_t outsideAsItIs = outsideWith(cb, cr);
  const int32_t cbOffset = cb - rule.neutral;
  const int32_t crOffset = cr - rule.neutral;
  const int32_t of = std::max(std::abs(cbOffset), std::abs(crOffset));
  if (outsideAsItIs == 0 || g.cb == nullptr || of == 0) {
    outcome.pixelsLeftOutside += static_cast<uint64_t>(outsideAsItIs);
    outcome.pixelsChanged += static_cast<uint64_t>(__builtin_popcount(lumaMoved));
    return;
  }
  double factor = 1.0;
  for (int32_t r = 0; r < g.rows; ++r) {
    for (int32_t c = 0; c < g.columns; ++c) {
      factor = std::min(factor, GamutChromaFactor(rule, g.luma[r][c], cb, cr));
    }
  }
  // The first guess, then step by step to the last step out that is inside
  // by the report's measure: the arithmetic above is exact, the measure is
  // single precision on rounded codes.
  auto insideAt = [&](int32_t steps) {
    const ChromaCodes codes = ChromaStepsOut(rule.neutral, cbOffset, crOffset, steps);
    return outsideWith(codes.cb, codes.cr) == 0;
  };
  int32_t steps = std::clamp(static_cast<int32_t>(factor * of), 0, of - 1);
  if (insideAt(steps)) {
    while (steps + 1 < of && insideAt(steps + 1)) {
      ++steps;
    }
  } else {
    while (steps > 0 && !insideAt(steps)) {
      --steps;
    }
  }
  const ChromaCodes codes = ChromaStepsOut(rule.neutral, cbOffset, crOffset, steps);
  *g.cb = static_cast<Code>(codes.cb);
  *g.cr = static_cast<Code>(codes.cr);
  ++outcome.chromaScaled;
  outcome.pixelsChanged += static_cast<uint64_t>(pixels);
  outcome.pixelsLeftOutside += static_cast<uint64_t>(outsideWith(codes.cb, codes.cr));
}

}  // namespace vltool
