#include "tools/gamut/GamutFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert/PixelFormatTraits.h"
#include "limiter/SignalMeasures.h"
#include "tools/frame/MatrixWeights.h"
#include "tools/frame/ToolError.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {

namespace {

constexpr Window kNotHeld{-std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::infinity()};

// A float rounded to the nearest half (ties to even), as an OpenEXR half file
// keeps it: 10 significand bits, subnormal below 2^-14, infinite beyond 65504.
float RoundedToHalf(float value) {
  if (!std::isfinite(value) || value == 0.0f) {
    return value;
  }
  const float quantum = std::ldexp(1.0f, std::max(std::ilogb(value), -14) - 10);
  // Dividing by a power of two is exact; nearbyint rounds ties to even.
  const float rounded = std::nearbyint(value / quantum) * quantum;
  return std::fabs(rounded) > 65504.0f
             ? std::copysign(std::numeric_limits<float>::infinity(), value)
             : rounded;
}

bool IsFloatLayout(uint32_t format) {
  const auto index = vl::converter::FindFormatByCode(format);
  return index &&
         vl::converter::kPixelFormats[*index].sample == vl::converter::SampleType::kFloat32;
}

// The frame as it will be stored and read back: in the stored layout, half
// samples rounded.
Frame StoredCopy(const Frame& frame, const FrameStorage& storage) {
  Frame stored = ConvertFrame(frame, storage.format);
  if (storage.storedBits == 16 && IsFloatLayout(storage.format)) {
    float* samples = reinterpret_cast<float*>(stored.pixels.data());
    const size_t count = stored.pixels.size() / sizeof(float);
    for (size_t i = 0; i < count; ++i) {
      samples[i] = RoundedToHalf(samples[i]);
    }
  }
  return stored;
}

// The windows the stage holds, as the report classifies pixels: the luma
// window, the peaks through the chroma and signal windows, Y' and R'G'B'
// through the delivery range.
PixelLimits MeasureLimits(const GamutLimits& limits, const PictureSamples& samples) {
  QualitySettings settings;
  settings.toleranceCodes = limits.toleranceCodes;
  PixelLimits measure = LimitsFor(settings, samples);
  measure.windows.luma = limits.luma;
  measure.windows.chroma = limits.peaks.value_or(kNotHeld);
  measure.windows.signal = measure.windows.chroma;
  measure.r103 = limits.rgb.value_or(kNotHeld);
  return measure;
}

// Per pixel of `frame` (row after row): whether the report finds it outside,
// as `frame` holds it or once stored, with the tolerance of the stored
// samples. The frame's own values count too: a float frame stored as
// integers would otherwise be clipped channel by channel by the storing.
std::vector<bool> Outside(const Frame& frame, const GamutLimits& limits,
                          const FrameStorage& storage) {
  const Frame stored = StoredCopy(frame, storage);
  const PictureSamples storedSamples(stored, storage.storedBits);
  const PictureSamples ownSamples(frame);
  const PixelLimits measure = MeasureLimits(limits, storedSamples);
  std::vector<bool> outside;
  outside.reserve(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  std::vector<UnitSample> own(static_cast<size_t>(frame.width));
  std::vector<UnitSample> kept(own.size());
  for (int32_t y = 0; y < frame.height; ++y) {
    ownSamples.Row(y, own.data());
    storedSamples.Row(y, kept.data());
    for (size_t x = 0; x < own.size(); ++x) {
      outside.push_back(measure.Classify(MeasurePixel(own[x])) != 0 ||
                        measure.Classify(MeasurePixel(kept[x])) != 0);
    }
  }
  return outside;
}

// Unit scale windows, `margin` inside the limits' own.
struct UnitWindows {
  double lumaLow, lumaHigh;  // the luma window within the other two
  double rgbLow, rgbHigh;
  double peaksLow, peaksHigh;
};

UnitWindows UnitWindowsOf(const GamutLimits& limits, double margin) {
  const Window rgb = limits.rgb.value_or(kNotHeld);
  const Window peaks = limits.peaks.value_or(kNotHeld);
  UnitWindows w{};
  w.rgbLow = rgb.minimum / 100.0 + margin;
  w.rgbHigh = rgb.maximum / 100.0 - margin;
  w.peaksLow = peaks.minimum / 100.0 + margin;
  w.peaksHigh = peaks.maximum / 100.0 - margin;
  w.lumaLow = std::max({limits.luma.minimum / 100.0 + margin, w.rgbLow, w.peaksLow});
  w.lumaHigh = std::min({limits.luma.maximum / 100.0 - margin, w.rgbHigh, w.peaksHigh});
  return w;
}

// The largest factor (0..1) by which scaling the chroma of a pixel of Y' `y`
// keeps each term inside its window: `size` added to `y` within low..high.
double FactorFor(double y, double size, double low, double high) {
  if (size > 0.0) {
    return (high - y) / size;
  }
  if (size < 0.0) {
    return (low - y) / size;
  }
  return 1.0;
}

// The pixel brought inside `w` by the rule, in working terms (Rec. 601): a
// Y' outside the luma window `on` (w's without the margin) taken to w's, a
// Y' inside kept.
WorkingPixel Corrected(const WorkingPixel& p, const UnitWindows& on, const UnitWindows& w) {
  const vl::converter::LumaWeights& weights = WeightsOf(YCbCrMatrix::kRec601);
  const bool lumaInside = p.y >= on.lumaLow && p.y <= on.lumaHigh;
  const double y = lumaInside ? p.y : std::clamp(static_cast<double>(p.y), w.lumaLow, w.lumaHigh);
  const double cb = p.u;
  const double cr = p.v;
  const double red = weights.crFactor * cr;
  const double blue = weights.cbFactor * cb;
  const double green = -(weights.kr * red + weights.kb * blue) / weights.kg;
  const double amplitude = std::hypot(cr * kCompositeV, cb * kCompositeU);
  double factor = 1.0;
  for (const double size : {red, green, blue}) {
    factor = std::min(factor, FactorFor(y, size, w.rgbLow, w.rgbHigh));
  }
  factor = std::min(factor, FactorFor(y, amplitude, w.peaksLow, w.peaksHigh));
  factor = std::min(factor, FactorFor(y, -amplitude, w.peaksLow, w.peaksHigh));
  WorkingPixel out = p;
  out.y = std::isnan(y) ? p.y : static_cast<float>(y);
  if (!(factor > 0.0)) {  // NaN or infinite chroma too: neutral
    out.u = 0.0f;
    out.v = 0.0f;
  } else if (factor < 1.0) {
    out.u = static_cast<float>(cb * factor);
    out.v = static_cast<float>(cr * factor);
  }
  return out;
}

// The working pixels `pixels` in `format`, packed into as few rows as fit.
Frame FrameOf(const std::vector<WorkingPixel>& pixels, uint32_t format) {
  const auto count = static_cast<int32_t>(pixels.size());
  const int32_t width = std::min<int32_t>(count, 4096);
  const int32_t height = (count + width - 1) / width;
  Frame working = MakeFrame(kPixelFormatVuya32f, width, height);
  auto* out = reinterpret_cast<WorkingPixel*>(working.pixels.data());
  std::copy(pixels.begin(), pixels.end(), out);
  std::fill(out + count, out + static_cast<ptrdiff_t>(width) * height, pixels.back());
  return ConvertFrame(working, format);
}

// How far inside its windows a pixel is aimed on each try: on the windows
// first, then further in by a share of a percent, the last try at neutral
// chroma well inside.
constexpr double kMargins[] = {0.0, 1e-6, 1e-5, 1e-4, 1e-3};

}  // namespace

GamutOutcome LimitGamutFrame(Frame& frame, const GamutLimits& limits, const FrameStorage& given) {
  const size_t bytesPerPixel = BytesPerPixel(frame.format);
  FrameStorage storage = given;
  storage.format = storage.format != 0 ? storage.format : frame.format;
  if (bytesPerPixel == 0 || BytesPerPixel(storage.format) == 0) {
    throw ToolError("the gamut stage was handed a frame in a layout it does not know (" +
                    FormatName(frame.format) + ")");
  }
  GamutOutcome outcome;
  outcome.pixels = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
  if (frame.pixels.size() < outcome.pixels * bytesPerPixel) {
    throw ToolError("the gamut stage was handed a frame without all of its pixels");
  }
  if (outcome.pixels == 0) {
    return outcome;
  }
  const std::vector<bool> outside = Outside(frame, limits, storage);
  std::vector<size_t> pending;
  for (size_t i = 0; i < outside.size(); ++i) {
    if (outside[i]) {
      pending.push_back(i);
    }
  }
  if (pending.empty()) {
    return outcome;
  }
  const std::vector<WorkingPixel> working = ToWorkingPixels(frame);
  const UnitWindows on = UnitWindowsOf(limits, 0.0);
  std::vector<WorkingPixel> tried;
  for (size_t attempt = 0; attempt <= std::size(kMargins) && !pending.empty(); ++attempt) {
    const bool last = attempt == std::size(kMargins);
    const UnitWindows windows = UnitWindowsOf(limits, last ? 1e-2 : kMargins[attempt]);
    tried.clear();
    for (const size_t i : pending) {
      WorkingPixel p = Corrected(working[i], on, windows);
      if (last) {
        p.u = 0.0f;
        p.v = 0.0f;
      }
      tried.push_back(p);
    }
    // Back in the frame's layout, then judged again.
    const Frame converted = FrameOf(tried, frame.format);
    for (size_t k = 0; k < pending.size(); ++k) {
      std::memcpy(frame.pixels.data() + pending[k] * bytesPerPixel,
                  converted.pixels.data() + k * bytesPerPixel, bytesPerPixel);
    }
    const std::vector<bool> still = Outside(converted, limits, storage);
    std::vector<size_t> next;
    for (size_t k = 0; k < pending.size(); ++k) {
      if (still[k]) {
        next.push_back(pending[k]);
      }
    }
    pending.swap(next);
  }
  outcome.pixelsLeftOutside = pending.size();
  for (size_t i = 0; i < outside.size(); ++i) {
    if (outside[i]) {
      // Every pixel found outside is written anew, through the conversion.
      const WorkingPixel brought = Corrected(working[i], on, on);
      ++outcome.pixelsChanged;
      outcome.lumaBrought += brought.y != working[i].y ? 1 : 0;
      outcome.chromaScaled += brought.u != working[i].u || brought.v != working[i].v ? 1 : 0;
    }
  }
  return outcome;
}

}  // namespace vltool
