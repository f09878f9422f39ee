// The gamut stage's rule for one chroma sample and the pixels it covers (one
// pixel for 4:4:4, up to four by four): Y' brought into its window, then Cb
// and Cr scaled together towards neutral as far as the pixel that needs it
// most asks, no further, as the report measures (GamutPixel.h).
#pragma once

#include <algorithm>
#include <cmath>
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
  int32_t neutral = 128;  // the chroma code of no colour
  // Y' outside lumaLow..lumaHigh percent (the luma window within the other
  // two, slack applied) goes to the nearest code inside: lumaLowCode or
  // lumaHighCode.
  float lumaLow = 0.0f, lumaHigh = 0.0f;
  int32_t lumaLowCode = 0, lumaHighCode = 0;
  // Unit scale, slack applied, -inf and +inf for a window not held: what the
  // first guess at a chroma factor aims at.
  double rgbLow = 0.0, rgbHigh = 0.0, peaksLow = 0.0, peaksHigh = 0.0;
  double lumaOffset = 16.0, inverseLumaRange = 1.0 / 219.0;       // codes to unit Y'
  double chromaOffset = 128.0, inverseChromaRange = 1.0 / 224.0;  // codes to unit Cb, Cr
  // A chroma code's part of R' and of B', unit scale; R'G'B' beyond these
  // (unit scale) by double precision is outside by the report's measure too.
  double redPerCode = 0.0, bluePerCode = 0.0;
  double surelyLow = 0.0, surelyHigh = 0.0;
};

// The tolerances, in percent, the report gives samples of this description
// for `codes` code values (PictureSamples::TolerancesFor's, for Y'CbCr).
MeasureTolerances GamutTolerances(const PictureShape& shape, YCbCrMatrix matrix, float codes);

GamutRule GamutRuleFor(const PictureShape& shape, const GamutLimits& limits);

// A chroma sample's terms in double precision, for GamutChromaFactor: what
// the chroma adds to R', G', B' and the two composite peaks (unit scale),
// each turned into the factor it allows a pixel of Y' y, a - b y (the room
// towards the limit it pushes to, over its size); `floor` 1 for a term that
// limits nothing (of no size, or of a window not held), else 0.
struct GamutChromaTerms {
  double a[5], b[5], floor[5];
};
GamutChromaTerms GamutChromaTermsOf(const GamutRule& rule, int32_t cbCode, int32_t crCode);

// The largest factor (0..1) by which scaling the chroma brings a pixel's
// R'G'B' and peaks inside the rule's windows, in double precision: the
// first guess at the scaling, which the report's measure then settles.
// Branch-free, since saturated pictures give it pixels at random.
inline double GamutChromaFactor(const GamutRule& rule, int32_t lumaCode,
                                const GamutChromaTerms& t) {
  const double y = (lumaCode - rule.lumaOffset) * rule.inverseLumaRange;
  double factor = 1.0;
  for (int i = 0; i < 5; ++i) {
    factor = std::min(factor, std::max(0.0, t.a[i] - t.b[i] * y) + t.floor[i]);
  }
  return factor;
}

// The chroma codes `steps` of `of` steps out from neutral towards (cb, cr):
// the larger offset from neutral takes `steps` codes, the other its share,
// rounded towards neutral, so the hue stays to a rounding.
struct ChromaCodes {
  int32_t cb, cr;
};
class ChromaPath {
 public:
  ChromaPath(int32_t neutral, int32_t cbOffset, int32_t crOffset)
      : neutral_(neutral),
        cbOffset_(cbOffset),
        crOffset_(crOffset),
        of_(std::max(std::abs(cbOffset), std::abs(crOffset))) {}
  int32_t of() const { return of_; }
  ChromaCodes At(int32_t steps) const {
    // Integer division truncates towards zero: towards neutral. Offsets and
    // steps are at most 2^15, their products within 32 bits.
    return {neutral_ + cbOffset_ * steps / of_, neutral_ + crOffset_ * steps / of_};
  }

 private:
  int32_t neutral_, cbOffset_, crOffset_, of_;
};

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

// The rule applied to one group in which the row kernel found a pixel
// outside, its counts added to `outcome`.
template <typename Code>
void CorrectGroup(const GamutRule& rule, const GamutGroup<Code>& g, GamutOutcome& outcome) {
  float units[16];  // each pixel's Y' on the unit scale, once brought in
  int32_t moved = 0;
  int32_t pixels = 0;
  for (int32_t r = 0; r < g.rows; ++r) {
    for (int32_t c = 0; c < g.columns; ++c) {
      Code& code = g.luma[r][c];
      const float unit = GamutLumaUnit(rule.measure, static_cast<float>(code));
      const float luma = unit * 100.0f;
      const int32_t to = luma < rule.lumaLow    ? rule.lumaLowCode
                         : luma > rule.lumaHigh ? rule.lumaHighCode
                                                : static_cast<int32_t>(code);
      if (to != static_cast<int32_t>(code)) {
        code = static_cast<Code>(to);
        ++moved;
        units[pixels] = GamutLumaUnit(rule.measure, static_cast<float>(to));
      } else {
        units[pixels] = unit;
      }
      ++pixels;
    }
  }
  outcome.lumaBrought += static_cast<uint64_t>(moved);
  // How many of the group's pixels these chroma codes leave outside.
  auto outsideWith = [&](int32_t cbCode, int32_t crCode) {
    const GamutChromaMeasure m = g.cb != nullptr
                                     ? MeasureGamutChroma(rule.chroma, static_cast<float>(cbCode),
                                                          static_cast<float>(crCode))
                                     : GamutChromaMeasure{0.0f, 0.0f, 0.0f};
    int32_t outside = 0;
    for (int32_t i = 0; i < pixels; ++i) {
      outside += GamutPixelOutside(rule.measure, units[i], m) ? 1 : 0;
    }
    return outside;
  };
  const int32_t cb = g.cb != nullptr ? *g.cb : rule.neutral;
  const int32_t cr = g.cr != nullptr ? *g.cr : rule.neutral;
  const int32_t cbOffset = cb - rule.neutral;
  const int32_t crOffset = cr - rule.neutral;
  const ChromaPath path(rule.neutral, cbOffset, crOffset);
  const int32_t of = path.of();
  outcome.pixelsChanged += static_cast<uint64_t>(moved);
  if (g.cb == nullptr || of == 0) {
    outcome.pixelsLeftOutside += static_cast<uint64_t>(outsideWith(cb, cr));
    return;
  }
  // With no Y' moved, the pixel the row kernel found is still outside.
  if (moved != 0 && outsideWith(cb, cr) == 0) {
    return;
  }
  const GamutChromaTerms terms = GamutChromaTermsOf(rule, cb, cr);
  double factor = 1.0;
  for (int32_t r = 0; r < g.rows; ++r) {
    for (int32_t c = 0; c < g.columns; ++c) {
      factor = std::min(factor, GamutChromaFactor(rule, g.luma[r][c], terms));
    }
  }
  // The first guess, then step by step to the last step out that is inside
  // by the report's measure: the guess is double precision on the codes as
  // they were, the measure single precision on the codes rounded.
  auto outsideAt = [&](int32_t steps) {
    const ChromaCodes codes = path.At(steps);
    return outsideWith(codes.cb, codes.cr);
  };
  int32_t steps = std::clamp(static_cast<int32_t>(factor * of), 0, of - 1);
  // Whether codes leave a pixel's R', G' or B' so far outside that the
  // report's measure must find it outside too: a cheaper look first, in
  // double precision with no division, for the step that usually is.
  auto surelyOutside = [&](int32_t steps) {
    const ChromaCodes codes = path.At(steps);
    const double red = rule.redPerCode * (codes.cr - rule.neutral);
    const double blue = rule.bluePerCode * (codes.cb - rule.neutral);
    const double green =
        -(rule.measure.kr * red + rule.measure.kb * blue) * rule.measure.greenScale;
    const double reach = std::max(red, std::max(green, blue));
    const double sink = std::min(red, std::min(green, blue));
    bool outside = false;
    for (int32_t i = 0; i < pixels; ++i) {
      outside |= (units[i] + reach > rule.surelyHigh) | (units[i] + sink < rule.surelyLow);
    }
    return outside;
  };
  int32_t outside = outsideAt(steps);
  if (outside == 0) {
    while (steps + 1 < of && !surelyOutside(steps + 1) && outsideAt(steps + 1) == 0) {
      ++steps;
    }
  } else {
    while (steps > 0 && outside != 0) {
      outside = outsideAt(--steps);
    }
  }
  const ChromaCodes codes = path.At(steps);
  *g.cb = static_cast<Code>(codes.cb);
  *g.cr = static_cast<Code>(codes.cr);
  ++outcome.chromaScaled;
  outcome.pixelsChanged += static_cast<uint64_t>(pixels - moved);
  outcome.pixelsLeftOutside += static_cast<uint64_t>(outside);
}

// CorrectGroup on a picture's groups in turn, where a group holds the same
// codes as the one corrected before it (a flat area of an illegal colour, as
// graphics and saturated lights give) given what CorrectGroup made of that
// one: the rule is a function of the codes alone, so the bytes and the
// counts are the same, without working them out again. One per picture and
// rule.
template <typename Code>
class RepeatedGroups {
 public:
  void Correct(const GamutRule& rule, const GamutGroup<Code>& g, GamutOutcome& outcome) {
    const bool chroma = g.cb != nullptr;
    const Code cb = chroma ? *g.cb : Code{0};
    const Code cr = chroma ? *g.cr : Code{0};
    if (held_ && rows_ == g.rows && columns_ == g.columns && chroma_ == chroma && cb_ == cb &&
        cr_ == cr && SameLuma(g)) {
      for (int32_t r = 0, i = 0; r < g.rows; ++r) {
        for (int32_t c = 0; c < g.columns; ++c) {
          g.luma[r][c] = after_[i++];
        }
      }
      if (chroma) {
        *g.cb = cbAfter_;
        *g.cr = crAfter_;
      }
      outcome.Merge(added_);
      return;
    }
    for (int32_t r = 0, i = 0; r < g.rows; ++r) {
      for (int32_t c = 0; c < g.columns; ++c) {
        before_[i++] = g.luma[r][c];
      }
    }
    GamutOutcome added;
    CorrectGroup(rule, g, added);
    outcome.Merge(added);
    held_ = true;
    rows_ = g.rows;
    columns_ = g.columns;
    chroma_ = chroma;
    cb_ = cb;
    cr_ = cr;
    for (int32_t r = 0, i = 0; r < g.rows; ++r) {
      for (int32_t c = 0; c < g.columns; ++c) {
        after_[i++] = g.luma[r][c];
      }
    }
    cbAfter_ = chroma ? *g.cb : Code{0};
    crAfter_ = chroma ? *g.cr : Code{0};
    added_ = added;
  }

 private:
  // Whether the group's Y' codes are those of the group before, as it was
  // handed over (a loop of a few codes: dearer as a call to memcmp).
  bool SameLuma(const GamutGroup<Code>& g) const {
    bool same = true;
    for (int32_t r = 0, i = 0; r < g.rows; ++r) {
      for (int32_t c = 0; c < g.columns; ++c) {
        same &= g.luma[r][c] == before_[i++];
      }
    }
    return same;
  }

  bool held_ = false;  // a group corrected before
  int32_t rows_ = 0, columns_ = 0;
  bool chroma_ = false;
  Code cb_{}, cr_{}, cbAfter_{}, crAfter_{};
  Code before_[16] = {}, after_[16] = {};
  GamutOutcome added_;
};

}  // namespace vltool
