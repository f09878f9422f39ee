#include "tools/measure/LegalityReport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "limiter/SignalMeasures.h"

namespace vltool {

namespace {

bool Outside(float value, const Window& window) {
  return value < window.minimum - kLimitTolerancePercent ||
         value > window.maximum + kLimitTolerancePercent;
}

std::string Number(double value, int decimals = 2) {
  if (!std::isfinite(value)) {
    return "null";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Extreme(float value) {
  return std::isfinite(value) ? Number(value) : "-";
}

std::string JsonTally(const LegalityTally& t) {
  std::string s = "{\"pixels\": " + std::to_string(t.pixels);
  s += ", \"outsidePercent\": {\"luma\": " + Number(Percent(t.outsideLuma, t.pixels), 4) +
       ", \"chroma\": " + Number(Percent(t.outsideChroma, t.pixels), 4) +
       ", \"signal\": " + Number(Percent(t.outsideSignal, t.pixels), 4) + "}";
  s += ", \"outsidePixels\": {\"luma\": " + std::to_string(t.outsideLuma) +
       ", \"chroma\": " + std::to_string(t.outsideChroma) +
       ", \"signal\": " + std::to_string(t.outsideSignal) + "}";
  s += ", \"lumaPercent\": {\"min\": " + Number(t.lumaMin, 4) +
       ", \"max\": " + Number(t.lumaMax, 4) + "}";
  s += ", \"compositePeaks\": {\"low\": " + Number(t.signalLowMin, 4) +
       ", \"high\": " + Number(t.signalHighMax, 4) + "}}";
  return s;
}

std::string JsonWindow(const Window& w) {
  return "{\"min\": " + Number(w.minimum, 4) + ", \"max\": " + Number(w.maximum, 4) + "}";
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

std::string LegalityReport::Text() const {
  auto window = [](const char* name, const Window& w) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-7s %8s .. %-8s", name, Number(w.minimum).c_str(),
                  Number(w.maximum).c_str());
    return std::string(line);
  };
  auto row = [](const std::string& head, const std::string& in, const std::string& out) {
    char line[256];
    std::snprintf(line, sizeof line, "%-30s %18s %18s\n", head.c_str(), in.c_str(), out.c_str());
    return std::string(line);
  };
  auto share = [](uint64_t part, uint64_t whole) { return Number(Percent(part, whole)) + " %"; };
  std::string s = "Legality report: " + std::to_string(frames) +
                  (frames == 1 ? " frame" : " frames") + ", " + std::to_string(width) + "x" +
                  std::to_string(height) + ", rendered as \"" + format + "\"\n";
  s += row("pixels outside window (%)", "input", "output");
  s += row(window("luma", windows.luma), share(input.outsideLuma, input.pixels),
           share(output.outsideLuma, output.pixels));
  s += row(window("chroma", windows.chroma), share(input.outsideChroma, input.pixels),
           share(output.outsideChroma, output.pixels));
  s += row(window("signal", windows.signal), share(input.outsideSignal, input.pixels),
           share(output.outsideSignal, output.pixels));
  s += row("luma (%)", Extreme(input.lumaMin) + " .. " + Extreme(input.lumaMax),
           Extreme(output.lumaMin) + " .. " + Extreme(output.lumaMax));
  s += row("composite peaks (%)",
           Extreme(input.signalLowMin) + " .. " + Extreme(input.signalHighMax),
           Extreme(output.signalLowMin) + " .. " + Extreme(output.signalHighMax));
  s += "pixels changed: " + std::to_string(changedPixels) + " of " + std::to_string(output.pixels) +
       " (" + share(changedPixels, output.pixels) + ")\n";
  return s;
}

std::string LegalityReport::Json() const {
  std::string s = "{\n";
  s += "  \"frames\": " + std::to_string(frames) + ",\n";
  s += "  \"width\": " + std::to_string(width) + ",\n";
  s += "  \"height\": " + std::to_string(height) + ",\n";
  s += "  \"format\": \"" + format + "\",\n";
  s += "  \"windows\": {\"luma\": " + JsonWindow(windows.luma) +
       ", \"chroma\": " + JsonWindow(windows.chroma) +
       ", \"signal\": " + JsonWindow(windows.signal) + "},\n";
  s += "  \"input\": " + JsonTally(input) + ",\n";
  s += "  \"output\": " + JsonTally(output) + ",\n";
  s += "  \"tolerancePercent\": " + Number(kLimitTolerancePercent, 4) + ",\n";
  s += "  \"changedPixels\": " + std::to_string(changedPixels) + ",\n";
  s += "  \"changedPercent\": " + Number(Percent(changedPixels, output.pixels), 4) + "\n";
  s += "}\n";
  return s;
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
