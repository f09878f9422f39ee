// The body of the row measure, for each build of it to include once. It calls
// no inline function of another header: a linker could take that copy for
// code built for another instruction set.
#pragma once

#include "tools/measure/PlanarMeasureRow.h"

namespace vltool {
namespace {

void MeasurePlanarRowBody(const PlanarLimits& limits, const PlanarRow& row,
                          uint64_t* combinations, LaneExtremes& extremes) {
  // Local copies: nothing the loop writes can then be what it reads.
  const PlanarLimits l = limits;
  LaneExtremes e = extremes;
  for (size_t x = 0; x < row.padded; x += kMeasureLanes) {
    uint32_t bits[kMeasureLanes];
    for (size_t i = 0; i < kMeasureLanes; ++i) {
      const float unit = (static_cast<float>(row.codes[x + i]) - l.lumaOffset) / l.lumaRange;
      const float luma = unit * 100.0f;
      const float a = row.amplitude[x + i];
      const float high = luma + a;
      const float low = luma - a;
      const float r = unit + row.redOffset[x + i];
      const float b = unit + row.blueOffset[x + i];
      const float g = (unit - l.kr * r - l.kb * b) * l.greenScale;
      const float rp = r * 100.0f;
      const float gp = g * 100.0f;
      const float bp = b * 100.0f;
      uint32_t k = (luma < l.lumaLow) | (luma > l.lumaHigh) ? kRowLumaBit : 0u;
      k |= (luma < l.r103LumaLow) | (luma > l.r103LumaHigh) ? kRowR103LumaBit : 0u;
      k |= (high < l.chromaLow) | (high > l.chromaHigh) | (low < l.chromaLow) |
                   (low > l.chromaHigh)
               ? kRowChromaBit
               : 0u;
      k |= (high < l.signalLow) | (high > l.signalHigh) | (low < l.signalLow) |
                   (low > l.signalHigh)
               ? kRowSignalBit
               : 0u;
      k |= (rp < l.rgbLow) | (rp > l.rgbHigh) | (gp < l.rgbLow) | (gp > l.rgbHigh) |
                   (bp < l.rgbLow) | (bp > l.rgbHigh)
               ? kRowRgbBit
               : 0u;
      bits[i] = k;
      e.lumaMin[i] = luma < e.lumaMin[i] ? luma : e.lumaMin[i];
      e.lumaMax[i] = luma > e.lumaMax[i] ? luma : e.lumaMax[i];
      e.peakLow[i] = low < e.peakLow[i] ? low : e.peakLow[i];
      e.peakHigh[i] = high > e.peakHigh[i] ? high : e.peakHigh[i];
      e.amplitudeMax[i] = a > e.amplitudeMax[i] ? a : e.amplitudeMax[i];
      const float gbLow = gp < bp ? gp : bp;
      const float gbHigh = gp > bp ? gp : bp;
      const float rgbLow = rp < gbLow ? rp : gbLow;
      const float rgbHigh = rp > gbHigh ? rp : gbHigh;
      e.rgbMin[i] = rgbLow < e.rgbMin[i] ? rgbLow : e.rgbMin[i];
      e.rgbMax[i] = rgbHigh > e.rgbMax[i] ? rgbHigh : e.rgbMax[i];
    }
    uint32_t any = 0;
    for (uint32_t k : bits) {
      any |= k;
    }
    if (any != 0) {  // legal footage: most pixels are inside everything
      for (size_t i = 0; i < kMeasureLanes && x + i < row.width; ++i) {
        ++combinations[bits[i]];
      }
    }
  }
  extremes = e;
}

}  // namespace
}  // namespace vltool
