// One pixel of the gamut stage in scalar arithmetic: its measure as the
// report takes it (the operations of PictureSamples::Row and MeasurePixel),
// and whether that leaves it outside. The scalar row kernel and the stage's
// corrections share these, and the lanes body repeats them operation for
// operation.
#pragma once

#include <algorithm>
#include <cmath>

#include "tools/gamut/GamutRows.h"

namespace vltool {

struct GamutChromaMeasure {
  float amplitude;  // percent
  float red;        // Cr's part of R', unit scale
  float blue;       // Cb's part of B'
};

inline GamutChromaMeasure MeasureGamutChroma(const GamutChromaConstants& c, float cbCode,
                                             float crCode) {
  const float cb = (cbCode - c.offset) / c.range;
  const float cr = (crCode - c.offset) / c.range;
  const float cv = cr * c.compositeV;
  const float cu = cb * c.compositeU;
  return {std::sqrt(cv * cv + cu * cu) * 100.0f, c.crFactor * cr, c.cbFactor * cb};
}

// Y' on the unit scale.
inline float GamutLumaUnit(const GamutRowLimits& l, float lumaCode) {
  return (lumaCode - l.lumaOffset) / l.lumaRange;
}

// `unit`: GamutLumaUnit of the pixel's Y'.
inline bool GamutPixelOutside(const GamutRowLimits& l, float unit,
                              const GamutChromaMeasure& chroma) {
  const float luma = unit * 100.0f;
  const float high = luma + chroma.amplitude;
  const float low = luma - chroma.amplitude;
  const float r = unit + chroma.red;
  const float b = unit + chroma.blue;
  const float g = (unit - l.kr * r - l.kb * b) * l.greenScale;
  const float rp = r * 100.0f;
  const float gp = g * 100.0f;
  const float bp = b * 100.0f;
  // low <= high, so the peaks are outside exactly when these are. Every
  // comparison made, no branch between: a corrected group asks several times.
  return (luma < l.lumaLow) | (luma > l.lumaHigh) | (low < l.peaksLow) | (high > l.peaksHigh) |
         (std::min(rp, std::min(gp, bp)) < l.rgbLow) | (std::max(rp, std::max(gp, bp)) > l.rgbHigh);
}

}  // namespace vltool
