#include "tools/pictures/ScopePicture.h"

#include <algorithm>
#include <cmath>

#include "limiter/SignalMeasures.h"

namespace vltool {

namespace {

constexpr int kWaveWidth = 512;
constexpr int kWaveHeight = 300;
constexpr float kWaveBottom = -40.0f;  // percent at the bottom row
constexpr float kWaveTop = 140.0f;     // percent at the top row
constexpr int kVectorSize = 300;
constexpr float kVectorRim = 80.0f;  // amplitude in percent at the rim
constexpr int kGap = 8;

struct Rgb {
  unsigned char r, g, b;
};

// The row of a percentage, or -1 off the scale (NaN included): a float beyond
// int's range must never reach the conversion.
int WaveRow(float percent) {
  const float t = (kWaveTop - percent) / (kWaveTop - kWaveBottom);
  if (!(t >= 0.0f && t <= 1.0f)) {
    return -1;
  }
  return static_cast<int>(std::floor(t * static_cast<float>(kWaveHeight - 1) + 0.5f));
}

int VectorCell(float position) {
  if (!(position >= -0.5f && position < static_cast<float>(kVectorSize) - 0.5f)) {
    return -1;
  }
  return static_cast<int>(std::floor(position + 0.5f));
}

class Canvas {
 public:
  Canvas(int width, int height) : image_{width, height, {}} {
    image_.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 24);
  }
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) {
      return;
    }
    unsigned char* p = &image_.rgb[(static_cast<size_t>(y) * image_.width + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void Add(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) {
      return;
    }
    unsigned char* p = &image_.rgb[(static_cast<size_t>(y) * image_.width + x) * 3];
    p[0] = static_cast<unsigned char>(std::min(255, p[0] + c.r));
    p[1] = static_cast<unsigned char>(std::min(255, p[1] + c.g));
    p[2] = static_cast<unsigned char>(std::min(255, p[2] + c.b));
  }
  void Fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        Put(x, y, c);
      }
    }
  }
  ScopeImage Take() { return std::move(image_); }

 private:
  ScopeImage image_;
};

// Brightness of a trace cell: logarithmic, so single pixels still show.
unsigned char Glow(uint32_t count, uint32_t busiest) {
  if (count == 0 || busiest == 0) {
    return 0;
  }
  const float t = std::log1p(static_cast<float>(count)) / std::log1p(static_cast<float>(busiest));
  return static_cast<unsigned char>(60.0f + 195.0f * t);
}

Rgb Scaled(Rgb c, unsigned char level) {
  return {static_cast<unsigned char>(c.r * level / 255),
          static_cast<unsigned char>(c.g * level / 255),
          static_cast<unsigned char>(c.b * level / 255)};
}

void HorizontalLine(Canvas& canvas, int x0, int y0, float percent, Rgb colour, bool dashed) {
  const int row = WaveRow(percent);
  if (row < 0 || row >= kWaveHeight) {
    return;
  }
  for (int x = 0; x < kWaveWidth; ++x) {
    if (dashed && (x / 6) % 2 == 1) {
      continue;
    }
    canvas.Put(x0 + x, y0 + row, colour);
  }
}

void DrawWaveform(Canvas& canvas, int x0, int y0, const ScopeTraces& traces,
                  const LimitWindows& windows) {
  canvas.Fill(x0, y0, kWaveWidth, kWaveHeight, {0, 0, 0});
  for (float graticule : {0.0f, 50.0f, 100.0f}) {
    HorizontalLine(canvas, x0, y0, graticule, {70, 70, 70}, false);
  }
  const uint32_t busiestPeak = *std::max_element(traces.peaks().begin(), traces.peaks().end());
  const uint32_t busiestLuma = *std::max_element(traces.luma().begin(), traces.luma().end());
  for (int y = 0; y < kWaveHeight; ++y) {
    for (int x = 0; x < kWaveWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWaveWidth + x;
      if (traces.peaks()[i] != 0) {
        canvas.Add(x0 + x, y0 + y, Scaled({200, 110, 30}, Glow(traces.peaks()[i], busiestPeak)));
      }
      if (traces.luma()[i] != 0) {
        canvas.Add(x0 + x, y0 + y, Scaled({90, 255, 90}, Glow(traces.luma()[i], busiestLuma)));
      }
    }
  }
  // The windows: luma solid cyan, chroma dashed magenta, signal dashed yellow.
  HorizontalLine(canvas, x0, y0, windows.signal.minimum, {240, 220, 40}, true);
  HorizontalLine(canvas, x0, y0, windows.signal.maximum, {240, 220, 40}, true);
  HorizontalLine(canvas, x0, y0, windows.chroma.minimum, {230, 60, 230}, true);
  HorizontalLine(canvas, x0, y0, windows.chroma.maximum, {230, 60, 230}, true);
  HorizontalLine(canvas, x0, y0, windows.luma.minimum, {40, 220, 240}, false);
  HorizontalLine(canvas, x0, y0, windows.luma.maximum, {40, 220, 240}, false);
}

void DrawVectorscope(Canvas& canvas, int x0, int y0, const ScopeTraces& traces) {
  canvas.Fill(x0, y0, kVectorSize, kVectorSize, {0, 0, 0});
  const float centre = static_cast<float>(kVectorSize - 1) / 2.0f;
  const float radius = centre;
  for (int a = 0; a < 720; ++a) {
    const float angle = static_cast<float>(a) * 3.14159265f / 360.0f;
    for (float ring : {50.0f, kVectorRim}) {
      const float r = radius * ring / kVectorRim;
      canvas.Put(x0 + static_cast<int>(std::lround(centre + r * std::cos(angle))),
                 y0 + static_cast<int>(std::lround(centre + r * std::sin(angle))), {70, 70, 70});
    }
  }
  for (int i = 0; i < kVectorSize; ++i) {
    canvas.Put(x0 + i, y0 + static_cast<int>(centre), {50, 50, 50});
    canvas.Put(x0 + static_cast<int>(centre), y0 + i, {50, 50, 50});
  }
  const uint32_t busiest = *std::max_element(traces.vectors().begin(), traces.vectors().end());
  for (int y = 0; y < kVectorSize; ++y) {
    for (int x = 0; x < kVectorSize; ++x) {
      const uint32_t count = traces.vectors()[static_cast<size_t>(y) * kVectorSize + x];
      if (count == 0) {
        continue;
      }
      // A 3 x 3 spot: a flat colour is a single cell and would hardly show.
      const Rgb spot = Scaled({230, 230, 230}, Glow(count, busiest));
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          canvas.Put(x0 + x + dx, y0 + y + dy, spot);
        }
      }
    }
  }
}

}  // namespace

ScopeTraces::ScopeTraces()
    : luma_(static_cast<size_t>(kWaveWidth) * kWaveHeight),
      peaks_(static_cast<size_t>(kWaveWidth) * kWaveHeight),
      vectors_(static_cast<size_t>(kVectorSize) * kVectorSize) {}

void ScopeTraces::Add(const WorkingPixel* pixels, int32_t width, int32_t height) {
  const float centre = static_cast<float>(kVectorSize - 1) / 2.0f;
  auto plot = [](std::vector<uint32_t>& cells, int x, int y, int w, int h) {
    if (x >= 0 && y >= 0 && x < w && y < h) {
      ++cells[static_cast<size_t>(y) * w + x];
    }
  };
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const WorkingPixel& p = pixels[static_cast<size_t>(row) * width + column];
      const SignalMeasures m = MeasureSignal(p.y, p.u, p.v);
      if (!std::isfinite(m.lumaPercent) || !std::isfinite(m.chromaAmplitude)) {
        continue;
      }
      const int x = static_cast<int>(static_cast<int64_t>(column) * kWaveWidth / width);
      plot(luma_, x, WaveRow(m.lumaPercent), kWaveWidth, kWaveHeight);
      if (m.chromaAmplitude > 0.0f) {
        plot(peaks_, x, WaveRow(m.lumaPercent + m.chromaAmplitude), kWaveWidth, kWaveHeight);
        plot(peaks_, x, WaveRow(m.lumaPercent - m.chromaAmplitude), kWaveWidth, kWaveHeight);
      }
      // Composite-scaled axes: the distance from the centre is the amplitude.
      const float scale = centre / (kVectorRim / 100.0f);
      const float vx = centre + p.u * kCompositeU * scale;
      const float vy = centre - p.v * kCompositeV * scale;
      plot(vectors_, VectorCell(vx), VectorCell(vy), kVectorSize, kVectorSize);
    }
  }
}

void ScopeTraces::Merge(const ScopeTraces& other) {
  for (size_t i = 0; i < luma_.size(); ++i) {
    luma_[i] += other.luma_[i];
  }
  for (size_t i = 0; i < peaks_.size(); ++i) {
    peaks_[i] += other.peaks_[i];
  }
  for (size_t i = 0; i < vectors_.size(); ++i) {
    vectors_[i] += other.vectors_[i];
  }
}

ScopeImage DrawScopes(const ScopeTraces& input, const ScopeTraces& output,
                      const LimitWindows& windows) {
  const int width = 2 * kWaveWidth + 3 * kGap;
  const int height = kWaveHeight + kVectorSize + 3 * kGap;
  Canvas canvas(width, height);
  const int vectorOffset = (kWaveWidth - kVectorSize) / 2;
  DrawWaveform(canvas, kGap, kGap, input, windows);
  DrawWaveform(canvas, 2 * kGap + kWaveWidth, kGap, output, windows);
  DrawVectorscope(canvas, kGap + vectorOffset, 2 * kGap + kWaveHeight, input);
  DrawVectorscope(canvas, 2 * kGap + kWaveWidth + vectorOffset, 2 * kGap + kWaveHeight, output);
  return canvas.Take();
}

}  // namespace vltool
