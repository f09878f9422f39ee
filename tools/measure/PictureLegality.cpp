#include "tools/measure/PictureLegality.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "convert/ColourMatrices.h"
#include "tools/frame/FieldViews.h"
#include "tools/frame/MatrixWeights.h"
#include "convert/PixelFormatTraits.h"
#include "isa/InstructionSet.h"
#include "limiter/SignalMeasures.h"
#include "tools/measure/PlanarMeasureRow.h"

namespace vltool {

namespace {

// The module's single-precision arithmetic lands a limited pixel on its
// limit only to within its rounding, however precise the samples.
constexpr float kFloatTolerancePercent = 0.001f;

// A unit in the last place of a float sample at 100 % (the unit scale's 1.0),
// as a code value is of an integer one: 2^-10 for half, 2^-23 for float.
float FloatUnit(int significandBits) {
  return std::ldexp(1.0f, -significandBits);
}

void CompleteRgb(UnitSample& s, const vl::converter::LumaWeights& w) {
  s.r = s.y + w.crFactor * s.cr;
  s.b = s.y + w.cbFactor * s.cb;
  // Times the reciprocal rather than a division per pixel: the same for
  // every build, as everything here.
  s.g = (s.y - w.kr * s.r - w.kb * s.b) * (1.0f / w.kg);
}

void CompleteYCbCr(UnitSample& s, const vl::converter::LumaWeights& w) {
  s.y = w.kr * s.r + w.kg * s.g + w.kb * s.b;
  s.cb = (s.b - s.y) / w.cbFactor;
  s.cr = (s.r - s.y) / w.crFactor;
}

// Independent of Y': one square root per chroma sample, however many pixels share it.
float AmplitudeOf(float cb, float cr) {
  return MeasureSignal(0.0f, cb, cr).chromaAmplitude;
}

}  // namespace

uint32_t WindowsHeldByAxis(ReductionAxis reductionAxis) {
  switch (reductionAxis) {
    case ReductionAxis::kLuma:
      return BitOf(kOutsideLuma);
    case ReductionAxis::kChroma:
      return BitOf(kOutsideChroma);
    case ReductionAxis::kChromaAndLuma:
      return BitOf(kOutsideLuma) | BitOf(kOutsideChroma);
    case ReductionAxis::kSmartLimit:
      return BitOf(kOutsideSignal);
    default:
      return BitOf(kOutsideLuma) | BitOf(kOutsideChroma) | BitOf(kOutsideSignal);
  }
}

PictureSamples::PictureSamples(const PlanarPicture& picture, YCbCrMatrix matrix,
                               ChromaSiting siting)
    : PictureSamples(BytesOf(picture), matrix, siting) {}

PictureSamples::PictureSamples(const PictureBytes& picture, YCbCrMatrix matrix,
                               ChromaSiting siting)
    : planar_(true),
      planes_(picture),
      byField_(siting == ChromaSiting::kField && PairsByField(picture.shape)),
      matrix_(matrix),
      width_(picture.shape.width),
      height_(picture.shape.height),
      family_(picture.shape.family),
      storedBits_(picture.shape.bitDepth) {
  if (family_ == SampleFamily::kYCbCr) {
    // Every luma code's unit value, once per picture instead of once per pixel.
    const float scale = static_cast<float>(1 << (storedBits_ - 8));
    const float lumaOffset = 16.0f * scale;
    const float lumaRange = 219.0f * scale;
    lumaUnit_.resize(size_t{1} << storedBits_);
    for (size_t code = 0; code < lumaUnit_.size(); ++code) {
      lumaUnit_[code] = (static_cast<float>(code) - lumaOffset) / lumaRange;
    }
  }
}

PictureSamples::PictureSamples(const Frame& frame, int storedBits)
    : width_(frame.width), height_(frame.height) {
  const WorkingPixel* pixels = WorkingPixelsOf(frame, working_);
  if (pixels != working_.data()) {
    working_.assign(pixels, pixels + static_cast<size_t>(frame.width) * frame.height);
  }
  const auto index = vl::converter::FindFormatByCode(frame.format);
  if (index) {
    const vl::converter::PixelFormatTraits& traits = vl::converter::kPixelFormats[*index];
    family_ = traits.matrix == vl::converter::ColourMatrix::kRgb ? SampleFamily::kRgb
                                                                 : SampleFamily::kYCbCr;
    switch (traits.sample) {
      case vl::converter::SampleType::kUint8:
        storedBits_ = storedBits > 0 ? storedBits : 8;
        break;
      case vl::converter::SampleType::kUint16:
        storedBits_ = storedBits > 0 ? storedBits : 16;
        break;
      case vl::converter::SampleType::kFloat32:
        storedBits_ = 0;
        significandBits_ = storedBits == 16 ? 10 : 23;
        break;
    }
  }
}

void PictureSamples::Row(int32_t y, UnitSample* out) const {
  if (!planar_) {
    const WorkingPixel* row = working_.data() + static_cast<size_t>(y) * width_;
    for (int32_t x = 0; x < width_; ++x) {
      out[x] = {row[x].y, row[x].u, row[x].v, 0.0f, 0.0f, 0.0f, AmplitudeOf(row[x].u, row[x].v)};
      CompleteRgb(out[x], vl::converter::kRec601);
    }
    return;
  }
  if (planes_.sampleBytes == 1) {
    PlanarRowOf(planes_, static_cast<const uint8_t*>(nullptr), y, out);
  } else {
    PlanarRowOf(planes_, static_cast<const uint16_t*>(nullptr), y, out);
  }
}

template <typename Sample>
void PictureSamples::PlanarRowOf(const PictureBytes& picture, const Sample*, int32_t y,
                                 UnitSample* out) const {
  const PictureShape& p = picture.shape;
  auto rowOf = [&](int plane, int32_t row) {
    return reinterpret_cast<const Sample*>(picture.planes[plane] +
                                           static_cast<size_t>(row) * picture.rowBytes[plane]);
  };
  const vl::converter::LumaWeights& w = WeightsOf(matrix_);
  const float scale = static_cast<float>(1 << (p.bitDepth - 8));
  if (p.family == SampleFamily::kRgb) {
    const float full = static_cast<float>((1 << p.bitDepth) - 1);
    const Sample* green = rowOf(0, y);
    const Sample* blue = rowOf(1, y);
    const Sample* red = rowOf(2, y);
    for (int32_t x = 0; x < width_; ++x) {
      UnitSample& s = out[x];
      s.g = static_cast<float>(green[x]) / full;
      s.b = static_cast<float>(blue[x]) / full;
      s.r = static_cast<float>(red[x]) / full;
      CompleteYCbCr(s, w);
      s.amplitude = AmplitudeOf(s.cb, s.cr);
    }
    return;
  }
  const float chromaOffset = 128.0f * scale;
  const float chromaRange = 224.0f * scale;
  const Sample* luma = rowOf(0, y);
  const Sample* cbRow = nullptr;
  const Sample* crRow = nullptr;
  if (p.hasChroma) {
    const int32_t chromaRow = byField_ ? FieldChromaRow(y, p.chromaShiftY) : y >> p.chromaShiftY;
    cbRow = rowOf(1, chromaRow);
    crRow = rowOf(2, chromaRow);
  }
  int32_t lastColumn = -1;
  float cb = 0.0f;
  float cr = 0.0f;
  float amplitude = 0.0f;
  for (int32_t x = 0; x < width_; ++x) {
    UnitSample& s = out[x];
    s.y = lumaUnit_[luma[x]];
    const int32_t cx = x >> p.chromaShiftX;
    if (cbRow != nullptr && cx != lastColumn) {
      lastColumn = cx;
      cb = (static_cast<float>(cbRow[cx]) - chromaOffset) / chromaRange;
      cr = (static_cast<float>(crRow[cx]) - chromaOffset) / chromaRange;
      amplitude = AmplitudeOf(cb, cr);
    }
    s.cb = cb;
    s.cr = cr;
    s.amplitude = amplitude;
    CompleteRgb(s, w);
  }
}

MeasureTolerances PictureSamples::TolerancesFor(float codes) const {
  MeasureTolerances t{0.0f, 0.0f, 0.0f};
  const vl::converter::LumaWeights& w = WeightsOf(planar_ ? matrix_ : YCbCrMatrix::kRec601);
  // Half and float samples: `codes` units in their last place, as for integers.
  const float floatStep = codes * FloatUnit(significandBits_);
  if (family_ == SampleFamily::kYCbCr) {
    // Y' and Cb, Cr each off by `codes`: the amplitude moves by at most
    // the composite length of one such step in both.
    const float scale = static_cast<float>(1 << std::max(storedBits_ - 8, 0));
    const float luma = storedBits_ > 0 ? codes / (219.0f * scale) : floatStep;
    const float chroma = storedBits_ > 0 ? codes / (224.0f * scale) : floatStep;
    t.luma = 100.0f * luma;
    t.peaks = 100.0f * (luma + chroma * std::hypot(kCompositeV, kCompositeU));
    t.rgb = 100.0f * (luma + chroma * std::max(w.crFactor, w.cbFactor));
  } else {
    // R', G', B' each off by `codes`: Y' by as much, Cb and Cr by twice
    // that over their factors.
    const float step =
        storedBits_ > 0 ? codes / static_cast<float>((1 << storedBits_) - 1) : floatStep;
    t.luma = 100.0f * step;
    t.rgb = t.luma;
    t.peaks =
        100.0f * step *
        (1.0f + std::hypot(2.0f * kCompositeV / w.crFactor, 2.0f * kCompositeU / w.cbFactor));
  }
  t.luma = std::max(kFloatTolerancePercent, t.luma);
  t.peaks = std::max(kFloatTolerancePercent, t.peaks);
  t.rgb = std::max(kFloatTolerancePercent, t.rgb);
  return t;
}

const PictureBytes* PictureSamples::PlanarYCbCr() const {
  return planar_ && family_ == SampleFamily::kYCbCr && planes_.shape.hasChroma ? &planes_ : nullptr;
}

PictureSamples PictureSamples::Keep() const {
  PictureSamples copy = *this;
  if (planar_ && owned_ == nullptr) {
    copy.owned_ = std::make_shared<const PlanarPicture>(PictureOf(planes_));
    copy.planes_ = BytesOf(*copy.owned_);
  }
  return copy;
}

PixelLimits LimitsFor(const QualitySettings& settings, const PictureSamples& picture) {
  PixelLimits limits;
  limits.windows = settings.windows;
  limits.r103 = {-settings.r103RangePercent, 100.0f + settings.r103RangePercent};
  limits.tolerance = picture.TolerancesFor(settings.toleranceCodes);
  return limits;
}

void PictureFigures::Merge(const PictureFigures& other) {
  pixels += other.pixels;
  for (size_t k = 0; k < outside.size(); ++k) {
    outside[k] += other.outside[k];
  }
  outsideHeldWindows += other.outsideHeldWindows;
  outsideVerdict += other.outsideVerdict;
  outsideAny += other.outsideAny;
  outsideR103 += other.outsideR103;
  lumaMin = std::fmin(lumaMin, other.lumaMin);
  lumaMax = std::fmax(lumaMax, other.lumaMax);
  peakLow = std::fmin(peakLow, other.peakLow);
  peakHigh = std::fmax(peakHigh, other.peakHigh);
  amplitudeMax = std::fmax(amplitudeMax, other.amplitudeMax);
  rgbMin = std::fmin(rgbMin, other.rgbMin);
  rgbMax = std::fmax(rgbMax, other.rgbMax);
}

uint32_t VerdictBits(const QualitySettings& settings) {
  switch (settings.verdict) {
    case VerdictRule::kWindows:
      return settings.heldWindows;
    case VerdictRule::kR103:
      return kR103Bits;
    case VerdictRule::kBoth:
      break;
  }
  return settings.heldWindows | kR103Bits;
}

namespace {

// Pixels counted by their combination of kinds; the shares come from that.
using Combinations = std::array<uint64_t, size_t{1} << kOutsideKindCount>;

void AddCombinations(PictureFigures& f, const Combinations& combinations,
                     const QualitySettings& settings) {
  const uint32_t verdictBits = VerdictBits(settings);
  for (uint32_t bits = 1; bits < combinations.size(); ++bits) {
    const uint64_t n = combinations[bits];
    for (int k = 0; k < kOutsideKindCount; ++k) {
      f.outside[static_cast<size_t>(k)] += (bits >> k) & 1u ? n : 0;
    }
    f.outsideHeldWindows += (bits & settings.heldWindows) != 0 ? n : 0;
    f.outsideVerdict += (bits & verdictBits) != 0 ? n : 0;
    f.outsideAny += n;
    f.outsideR103 += (bits & kR103Bits) != 0 ? n : 0;
  }
}

static_assert(kRowLumaBit == BitOf(kOutsideLuma) && kRowChromaBit == BitOf(kOutsideChroma) &&
              kRowSignalBit == BitOf(kOutsideSignal) &&
              kRowR103LumaBit == BitOf(kOutsideR103Luma) && kRowRgbBit == BitOf(kOutsideRgb));
static_assert(int{kCountLuma} == int{kOutsideLuma} && int{kCountChroma} == int{kOutsideChroma} &&
              int{kCountSignal} == int{kOutsideSignal} &&
              int{kCountR103Luma} == int{kOutsideR103Luma} && int{kCountRgb} == int{kOutsideRgb});

// What the row measure counted, as the figures hold it.
void AddCounts(PictureFigures& f, const std::array<uint64_t, kRowCounts>& counts) {
  for (int k = 0; k < kOutsideKindCount; ++k) {
    f.outside[static_cast<size_t>(k)] += counts[static_cast<size_t>(k)];
  }
  f.outsideHeldWindows += counts[kCountHeld];
  f.outsideVerdict += counts[kCountVerdict];
  f.outsideAny += counts[kCountAny];
  f.outsideR103 += counts[kCountR103];
}

LaneExtremes NoExtremes() {
  LaneExtremes e;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (float* lanes : {e.lumaMin, e.peakLow, e.rgbMin}) std::fill_n(lanes, kMeasureLanes, kInf);
  for (float* lanes : {e.lumaMax, e.peakHigh, e.amplitudeMax, e.rgbMax}) {
    std::fill_n(lanes, kMeasureLanes, -kInf);
  }
  return e;
}

void AddExtremes(PictureFigures& f, const LaneExtremes& e) {
  for (size_t i = 0; i < kMeasureLanes; ++i) {
    f.lumaMin = std::min(f.lumaMin, e.lumaMin[i]);
    f.lumaMax = std::max(f.lumaMax, e.lumaMax[i]);
    f.peakLow = std::min(f.peakLow, e.peakLow[i]);
    f.peakHigh = std::max(f.peakHigh, e.peakHigh[i]);
    f.amplitudeMax = std::max(f.amplitudeMax, e.amplitudeMax[i]);
    f.rgbMin = std::min(f.rgbMin, e.rgbMin[i]);
    f.rgbMax = std::max(f.rgbMax, e.rgbMax[i]);
  }
}

// Each pixel of a row gets the value of its chroma sample, and the pixels
// past `width` that of the last: for chroma a quarter as wide or narrower,
// which the row measure does not take as it lies.
void ExpandChromaRow(const float* samples, int shift, size_t width, std::vector<float>& pixels) {
  for (size_t x = 0; x < pixels.size(); ++x) {
    pixels[x] = samples[std::min(x, width - 1) >> shift];
  }
}

// The row measures for codes of one width, by instruction set: the baseline
// build (SSE2) stands for the scalar set too, which MeasurePictureByRows is.
template <typename Code>
using RowMeasure = bool (*)(const PlanarLimits&, const PlanarRowOf<Code>&, uint64_t*,
                            LaneExtremes&, bool);
template <typename Code>
constexpr KernelsBySet<RowMeasure<Code>> kRowMeasures{
    MeasurePlanarRowBaseline, MeasurePlanarRowBaseline, MeasurePlanarRowAvx2,
    MeasurePlanarRowAvx512};

template <typename Code>
using ChromaMeasure = void (*)(const ChromaConstants&, const Code*, const Code*, size_t, float*,
                               float*, float*);
template <typename Code>
constexpr KernelsBySet<ChromaMeasure<Code>> kChromaMeasures{
    MeasureChromaRowBaseline, MeasureChromaRowBaseline, MeasureChromaRowAvx2,
    MeasureChromaRowAvx512};

// Y'CbCr planes: the measures Row and MeasurePixel give, in the same single
// precision operations, but the chroma ones once per chroma sample, no row
// of UnitSample between, and kMeasureLanes pixels at a time. Integer samples give
// no NaN and no negative zero, so the extremes may be taken in any order.
PictureFigures MeasurePlanarYCbCr(const PictureSamples& picture, const PictureBytes& samples,
                                  const QualitySettings& settings, InstructionSet set) {
  const PictureShape& p = samples.shape;
  const PixelLimits limits = LimitsFor(settings, picture);
  const MeasureTolerances& t = limits.tolerance;
  const vl::converter::LumaWeights& w = WeightsOf(picture.matrix());
  const float scale = static_cast<float>(1 << (p.bitDepth - 8));
  const PlanarLimits l{limits.windows.luma.minimum - t.luma,
                       limits.windows.luma.maximum + t.luma,
                       limits.r103.minimum - t.luma,
                       limits.r103.maximum + t.luma,
                       limits.windows.chroma.minimum - t.peaks,
                       limits.windows.chroma.maximum + t.peaks,
                       limits.windows.signal.minimum - t.peaks,
                       limits.windows.signal.maximum + t.peaks,
                       limits.r103.minimum - t.rgb,
                       limits.r103.maximum + t.rgb,
                       16.0f * scale,
                       219.0f * scale,
                       w.kr,
                       w.kb,
                       1.0f / w.kg,
                       settings.heldWindows,
                       VerdictBits(settings)};
  const ChromaConstants chroma{128.0f * scale, 224.0f * scale, kCompositeU,
                               kCompositeV,    w.crFactor,     w.cbFactor};
  const size_t chromaWidth = static_cast<size_t>(p.planeWidth(1));

  const size_t width = static_cast<size_t>(p.width);
  auto padded = [](size_t n) { return (n + kMeasureLanes - 1) / kMeasureLanes * kMeasureLanes; };
  // Per chroma sample of a row: its amplitude and what its Cr and Cb add to
  // R' and B'. The row measure takes them as they lie for chroma as wide as
  // luma or half as wide, and per pixel otherwise.
  std::vector<float> sampleAmplitude(padded(chromaWidth));
  std::vector<float> sampleRed(sampleAmplitude.size());
  std::vector<float> sampleBlue(sampleAmplitude.size());
  const size_t paddedWidth = padded(width);
  const bool asTheyLie = p.chromaShiftX <= 1;
  const size_t perPixel = asTheyLie ? 0 : paddedWidth;
  std::vector<float> amplitude(perPixel);
  std::vector<float> redOffset(perPixel);
  std::vector<float> blueOffset(perPixel);
  const float* rowAmplitude = asTheyLie ? sampleAmplitude.data() : amplitude.data();
  const float* rowRed = asTheyLie ? sampleRed.data() : redOffset.data();
  const float* rowBlue = asTheyLie ? sampleBlue.data() : blueOffset.data();
  const bool pairs = p.chromaShiftX == 1;

  PictureFigures f;
  std::array<uint64_t, kRowCounts> counts{};
  LaneExtremes extremes = NoExtremes();
  auto rowOf = [&](int plane, int32_t y) {
    return samples.planes[plane] + static_cast<size_t>(y) * samples.rowBytes[plane];
  };
  // The rows' codes as they lie (8-bit ones a byte each).
  auto measureRows = [&](auto code) {
    using Code = decltype(code);
    const RowMeasure<Code> measureRow = kRowMeasures<Code>.For(set);
    const ChromaMeasure<Code> measureChroma = kChromaMeasures<Code>.For(set);
    // A row of codes where it lies when it fills whole vectors, else copied
    // with its last sample repeated to a whole number of lanes (a repeated
    // pixel moves no extreme and is not counted).
    std::vector<Code> lumaCodes(paddedWidth);
    std::vector<Code> cbCodes(sampleAmplitude.size());
    std::vector<Code> crCodes(sampleAmplitude.size());
    auto whole = [](const unsigned char* row, size_t count, std::vector<Code>& room) {
      const Code* codes = reinterpret_cast<const Code*>(row);
      if (count % kMeasureLanes == 0) {
        return codes;
      }
      std::copy(codes, codes + count, room.begin());
      std::fill(room.begin() + static_cast<std::ptrdiff_t>(count), room.end(), codes[count - 1]);
      return static_cast<const Code*>(room.data());
    };
    bool inside = true;
    for (int32_t y = 0; y < p.height; ++y) {
      if (y == 0 || (y >> p.chromaShiftY) != ((y - 1) >> p.chromaShiftY)) {
        measureChroma(chroma, whole(rowOf(1, y >> p.chromaShiftY), chromaWidth, cbCodes),
                      whole(rowOf(2, y >> p.chromaShiftY), chromaWidth, crCodes),
                      sampleAmplitude.size(), sampleAmplitude.data(), sampleRed.data(),
                      sampleBlue.data());
        if (!asTheyLie) {
          ExpandChromaRow(sampleAmplitude.data(), p.chromaShiftX, width, amplitude);
          ExpandChromaRow(sampleRed.data(), p.chromaShiftX, width, redOffset);
          ExpandChromaRow(sampleBlue.data(), p.chromaShiftX, width, blueOffset);
        }
      }
      // A row's first block is first taken to be inside everything when the
      // first block of the row before was.
      inside = measureRow(l,
                          {whole(rowOf(0, y), width, lumaCodes), rowAmplitude, rowRed, rowBlue,
                           paddedWidth, width, pairs},
                          counts.data(), extremes, inside);
      f.pixels += width;
    }
  };
  if (samples.sampleBytes == 1) {
    measureRows(uint8_t{});
  } else {
    measureRows(uint16_t{});
  }
  AddExtremes(f, extremes);
  AddCounts(f, counts);
  return f;
}

// Any picture, pixel by pixel through Row and Classify: rows [first, end).
PictureFigures MeasureByRows(const PictureSamples& picture, const QualitySettings& settings,
                             int32_t first, int32_t end) {
  const PixelLimits limits = LimitsFor(settings, picture);
  PictureFigures f;
  Combinations combinations{};
  std::vector<UnitSample> row(static_cast<size_t>(picture.width()));
  for (int32_t y = first; y < end; ++y) {
    picture.Row(y, row.data());
    for (const UnitSample& s : row) {
      const PixelMeasures m = MeasurePixel(s);
      ++combinations[limits.Classify(m)];
      // A comparison with NaN is false, so a NaN pixel leaves the extremes as they are.
      f.lumaMin = m.luma < f.lumaMin ? m.luma : f.lumaMin;
      f.lumaMax = m.luma > f.lumaMax ? m.luma : f.lumaMax;
      f.peakLow = m.low < f.peakLow ? m.low : f.peakLow;
      f.peakHigh = m.high > f.peakHigh ? m.high : f.peakHigh;
      f.amplitudeMax = m.amplitude > f.amplitudeMax ? m.amplitude : f.amplitudeMax;
      for (float c : {m.r, m.g, m.b}) {
        f.rgbMin = c < f.rgbMin ? c : f.rgbMin;
        f.rgbMax = c > f.rgbMax ? c : f.rgbMax;
      }
    }
    f.pixels += row.size();
  }
  AddCombinations(f, combinations, settings);
  return f;
}

}  // namespace

PictureFigures MeasurePicture(const PictureSamples& picture, const QualitySettings& settings,
                              InstructionSet set) {
  const PictureBytes* planar = picture.PlanarYCbCr();
  if (planar == nullptr || planar->shape.width == 0) {
    return MeasureByRows(picture, settings, 0, picture.height());
  }
  if (!picture.pairedByField()) {
    return MeasurePlanarYCbCr(picture, *planar, settings, set);
  }
  // Each field is a progressive picture of its own.
  PictureFigures f = MeasurePlanarYCbCr(picture, FieldOf(*planar, 0), settings, set);
  f.Merge(MeasurePlanarYCbCr(picture, FieldOf(*planar, 1), settings, set));
  return f;
}

PictureFigures MeasurePictureRows(const PictureSamples& picture, int32_t first, int32_t count,
                                  const QualitySettings& settings, InstructionSet set) {
  const PictureBytes* planar = picture.PlanarYCbCr();
  if (planar == nullptr || planar->shape.width == 0 || picture.pairedByField()) {
    return MeasureByRows(picture, settings, first, first + count);
  }
  return MeasurePlanarYCbCr(picture, RowsOf(*planar, first, count), settings, set);
}

std::vector<uint8_t> OutsideMap(const PictureSamples& picture, const QualitySettings& settings) {
  const PixelLimits limits = LimitsFor(settings, picture);
  const size_t width = static_cast<size_t>(picture.width());
  std::vector<uint8_t> map(width * static_cast<size_t>(picture.height()));
  std::vector<UnitSample> row(width);
  for (int32_t y = 0; y < picture.height(); ++y) {
    picture.Row(y, row.data());
    for (size_t x = 0; x < width; ++x) {
      map[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(limits.Classify(MeasurePixel(row[x])));
    }
  }
  return map;
}

Verdict Judge(const PictureFigures& figures, const QualitySettings& settings) {
  Verdict v;
  v.windows = figures.outsideHeldWindows == 0;
  v.r103 =
      Percent(figures.outsideR103, figures.pixels) <= static_cast<double>(settings.r103AreaPercent);
  switch (settings.verdict) {
    case VerdictRule::kWindows:
      v.pass = v.windows;
      break;
    case VerdictRule::kR103:
      v.pass = v.r103;
      break;
    case VerdictRule::kBoth:
      v.pass = v.windows && v.r103;
      break;
  }
  return v;
}

double Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace vltool
