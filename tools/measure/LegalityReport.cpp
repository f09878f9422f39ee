#include "tools/measure/LegalityReport.h"

#include <cmath>
#include <cstring>

#include "limiter/SignalMeasures.h"

namespace vltool {

namespace {

bool Outside(float value, const Window& window) {
  return value < window.minimum - kLimitTolerancePercent ||
         value > window.maximum + kLimitTolerancePercent;
}

}  // namespace

void LegalityTally::Add(const WorkingPixel* pixels, size_t count, const LimitWindows& windows) {
  for (size_t i = 0; i < count; ++i) {
    const SignalMeasures m = MeasureSignal(pixels[i].y, pixels[i].u, pixels[i].v);
    const float high = m.chromaAmplitude + m.lumaPercent;
    const float low = m.lumaPercent - m.chromaAmplitude;
    ++this->pixels;
    if (Outside(m.lumaPercent, windows.luma)) {
      ++outsideLuma;
    }
    if (Outside(high, windows.chroma) || Outside(low, windows.chroma)) {
      ++outsideChroma;
    }
    if (Outside(high, windows.signal) || Outside(low, windows.signal)) {
      ++outsideSignal;
    }
    // A comparison with NaN is false, so a NaN pixel leaves the extremes as they are.
    if (m.lumaPercent < lumaMin) {
      lumaMin = m.lumaPercent;
    }
    if (m.lumaPercent > lumaMax) {
      lumaMax = m.lumaPercent;
    }
    if (low < signalLowMin) {
      signalLowMin = low;
    }
    if (high > signalHighMax) {
      signalHighMax = high;
    }
  }
}

void LegalityTally::Merge(const LegalityTally& other) {
  pixels += other.pixels;
  outsideLuma += other.outsideLuma;
  outsideChroma += other.outsideChroma;
  outsideSignal += other.outsideSignal;
  lumaMin = std::fmin(lumaMin, other.lumaMin);
  lumaMax = std::fmax(lumaMax, other.lumaMax);
  signalLowMin = std::fmin(signalLowMin, other.signalLowMin);
  signalHighMax = std::fmax(signalHighMax, other.signalHighMax);
}

namespace {

template <typename Word, size_t kWords>
uint64_t CountChangedWords(const unsigned char* a, const unsigned char* b, size_t pixelCount) {
  uint64_t changed = 0;
  for (size_t i = 0; i < pixelCount; ++i) {
    Word x[kWords];
    Word y[kWords];
    std::memcpy(x, a + i * sizeof x, sizeof x);
    std::memcpy(y, b + i * sizeof y, sizeof y);
    bool same = true;
    for (size_t w = 0; w < kWords; ++w) {
      same = same && x[w] == y[w];
    }
    changed += same ? 0 : 1;
  }
  return changed;
}

}  // namespace

uint64_t CountChangedPixels(const unsigned char* a, const unsigned char* b, size_t pixelCount,
                            size_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 4:
      return CountChangedWords<uint32_t, 1>(a, b, pixelCount);
    case 8:
      return CountChangedWords<uint64_t, 1>(a, b, pixelCount);
    case 16:
      return CountChangedWords<uint64_t, 2>(a, b, pixelCount);
    default:
      break;
  }
  uint64_t changed = 0;
  for (size_t i = 0; i < pixelCount; ++i) {
    if (std::memcmp(a + i * bytesPerPixel, b + i * bytesPerPixel, bytesPerPixel) != 0) {
      ++changed;
    }
  }
  return changed;
}

}  // namespace vltool
