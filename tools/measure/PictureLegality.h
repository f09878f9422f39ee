// How legal a picture is, measured on the samples as they are stored: each
// luma sample with the chroma sample that covers it, after quantisation. The
// same classification serves the figures, the verdicts and the highlight
// picture, so a picture marks exactly the pixels a report counts.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "isa/ChosenInstructionSet.h"
#include "limiter/ReductionChoices.h"
#include "params/ParameterTable.h"
#include "tools/frame/Frame.h"
#include "tools/frame/PlanarPicture.h"

namespace vltool {

struct Window {
  float minimum;
  float maximum;
};

constexpr float DefaultPercent(int32_t parameterIndex) {
  return ParameterEntryAt(parameterIndex).slider.defaultValue;
}

// The three windows the parameters set, in percent; the parameters' defaults
// unless told otherwise.
struct LimitWindows {
  Window luma{DefaultPercent(kParamLumaMin), DefaultPercent(kParamLumaMax)};
  // bounds the composite peaks through the chroma
  Window chroma{DefaultPercent(kParamChromaMin), DefaultPercent(kParamChromaMax)};
  // bounds the composite peaks
  Window signal{DefaultPercent(kParamSignalMin), DefaultPercent(kParamSignalMax)};
};

// The ways a pixel can be outside, one bit each.
enum OutsideKind : int {
  kOutsideLuma = 0,      // luma percent outside the luma window
  kOutsideChroma = 1,    // a composite peak outside the chroma window
  kOutsideSignal = 2,    // a composite peak outside the signal window
  kOutsideR103Luma = 3,  // Y' outside the delivery range (EBU R 103)
  kOutsideRgb = 4,       // R', G' or B' outside the delivery range
  kOutsideKindCount = 5,
};
inline constexpr uint32_t BitOf(OutsideKind kind) {
  return 1u << kind;
}
inline constexpr uint32_t kR103Bits = (1u << kOutsideR103Luma) | (1u << kOutsideRgb);

enum class VerdictRule { kWindows, kR103, kBoth };

// What a picture is judged against.
struct QualitySettings {
  LimitWindows windows;
  // The windows the reduction axis holds (bits of kOutsideLuma, kOutsideChroma,
  // kOutsideSignal); the windows verdict looks at these alone.
  uint32_t heldWindows = BitOf(kOutsideLuma) | BitOf(kOutsideChroma) | BitOf(kOutsideSignal);
  float toleranceCodes = 0.5f;    // a measure this many code values beyond a limit is on it
  float r103RangePercent = 5.0f;  // Y', R'G'B' within -range .. 100 + range
  float r103AreaPercent = 1.0f;   // share of the picture allowed outside that range
  VerdictRule verdict = VerdictRule::kBoth;
  YCbCrMatrix matrix = YCbCrMatrix::kRec601;  // turns Y'CbCr into R'G'B' and back
};

// The windows the reduction axis keeps its pixels inside; every window for a
// number outside the list.
uint32_t WindowsHeldByAxis(ReductionAxis reductionAxis);

// One pixel on the unit scale: Y' 0..1, Cb and Cr -0.5..0.5, R'G'B' 0..1.
struct UnitSample {
  float y, cb, cr;
  float r, g, b;
  float amplitude;  // the composite chroma amplitude in percent (MeasureSignal's)
};

// One pixel's measures in percent, taken as the limiter takes them.
struct PixelMeasures {
  float luma;
  float amplitude;  // of the composite colour subcarrier
  float high;       // luma + amplitude
  float low;        // luma - amplitude
  float r, g, b;
};
inline PixelMeasures MeasurePixel(const UnitSample& s) {
  const float luma = s.y * 100.0f;
  return {luma,         s.amplitude,  luma + s.amplitude, luma - s.amplitude,
          s.r * 100.0f, s.g * 100.0f, s.b * 100.0f};
}

// How far each measure may lie beyond a limit and still count as on it, in
// percent: as far as rounding every sample of the pixel by the tolerance's
// code values can move it.
struct MeasureTolerances {
  float luma;
  float peaks;  // the composite peaks: luma and chroma amplitude together
  float rgb;
};

// The limits a picture's pixels are judged by, with the tolerances of its samples.
struct PixelLimits {
  LimitWindows windows;
  Window r103;
  MeasureTolerances tolerance;
  uint32_t Classify(const PixelMeasures& m) const {  // bits of OutsideKind
    const MeasureTolerances& t = tolerance;
    auto outside = [](float value, const Window& w, float slack) {
      return value < w.minimum - slack || value > w.maximum + slack;
    };
    uint32_t bits = 0;
    bits |= outside(m.luma, windows.luma, t.luma) ? BitOf(kOutsideLuma) : 0u;
    bits |= outside(m.high, windows.chroma, t.peaks) || outside(m.low, windows.chroma, t.peaks)
                ? BitOf(kOutsideChroma)
                : 0u;
    bits |= outside(m.high, windows.signal, t.peaks) || outside(m.low, windows.signal, t.peaks)
                ? BitOf(kOutsideSignal)
                : 0u;
    bits |= outside(m.luma, r103, t.luma) ? BitOf(kOutsideR103Luma) : 0u;
    bits |= outside(m.r, r103, t.rgb) || outside(m.g, r103, t.rgb) || outside(m.b, r103, t.rgb)
                ? BitOf(kOutsideRgb)
                : 0u;
    return bits;
  }
};

// Which luma rows a chroma row covers: those of the frame (progressive
// pictures) or those of its own field (interlaced ones, tools/frame/FieldViews.h).
enum class ChromaSiting { kFrame, kField };

// A picture the quality control reads row by row, whatever holds it.
class PictureSamples {
 public:
  // Y'CbCr: the stream's own Y', Cb, Cr (R'G'B' through `matrix`); R'G'B':
  // the stored R'G'B' (Y'CbCr through `matrix`). Chroma sited by field pairs
  // by field where the shape PairsByField, by frame rows elsewhere.
  PictureSamples(const PlanarPicture& picture, YCbCrMatrix matrix,
                 ChromaSiting siting = ChromaSiting::kFrame);
  // The same for samples where a buffer holds them (8-bit ones read as they
  // lie, not widened first); the buffer outlives the samples, unless kept.
  PictureSamples(const PictureBytes& picture, YCbCrMatrix matrix,
                 ChromaSiting siting = ChromaSiting::kFrame);
  // A frame in a host layout, through the image-conversion library (Rec. 601).
  // `storedBits`: the depth a file keeps integer samples in when it is less
  // than the layout's (a 10-bit DPX read as 16 bits), 16 for half samples in
  // a float layout (an OpenEXR half file); 0 for the layout's own.
  explicit PictureSamples(const Frame& frame, int storedBits = 0);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The tolerances `codes` code values of the stored samples give.
  MeasureTolerances TolerancesFor(float codes) const;
  void Row(int32_t y, UnitSample* out) const;  // width() samples
  // A copy that holds its own samples, to outlive the picture it was made of.
  PictureSamples Keep() const;
  // Y'CbCr planes with chroma: their samples, whose pixels MeasurePicture
  // takes without a row of UnitSample; null for anything else.
  const PictureBytes* PlanarYCbCr() const;
  YCbCrMatrix matrix() const { return matrix_; }
  // Each luma row takes the chroma of its own field.
  bool pairedByField() const { return byField_; }

 private:
  template <typename Sample>  // uint8_t or uint16_t, as planes_ holds them
  void PlanarRowOf(const PictureBytes& picture, const Sample*, int32_t y, UnitSample* out) const;

  std::shared_ptr<const PlanarPicture> owned_;  // a kept copy's samples
  bool planar_ = false;
  PictureBytes planes_;  // when planar_: the samples, wherever they are
  bool byField_ = false;
  YCbCrMatrix matrix_ = YCbCrMatrix::kRec601;
  std::vector<WorkingPixel> working_;
  std::vector<float> lumaUnit_;  // Y'CbCr: each luma code on the unit scale
  int32_t width_ = 0;
  int32_t height_ = 0;
  SampleFamily family_ = SampleFamily::kYCbCr;
  int storedBits_ = 0;  // 0: float samples
  int significandBits_ = 23;  // float samples: 10 for half, 23 for float
};

PixelLimits LimitsFor(const QualitySettings& settings, const PictureSamples& picture);

// Counts and extremes over the pixels of one picture or of many. NaN pixels
// count as seen but set no extreme.
struct PictureFigures {
  uint64_t pixels = 0;
  std::array<uint64_t, kOutsideKindCount> outside{};
  uint64_t outsideHeldWindows = 0;  // outside a window the axis holds
  uint64_t outsideVerdict = 0;      // outside anything the verdict judges
  uint64_t outsideAny = 0;          // outside anything at all: what a highlight marks
  uint64_t outsideR103 = 0;         // Y' or R'G'B' outside the delivery range
  float lumaMin = std::numeric_limits<float>::infinity();
  float lumaMax = -std::numeric_limits<float>::infinity();
  float peakLow = std::numeric_limits<float>::infinity();
  float peakHigh = -std::numeric_limits<float>::infinity();
  float amplitudeMax = -std::numeric_limits<float>::infinity();
  float rgbMin = std::numeric_limits<float>::infinity();
  float rgbMax = -std::numeric_limits<float>::infinity();

  void Merge(const PictureFigures& other);
};

// The bits of OutsideKind the verdict judges a pixel by.
uint32_t VerdictBits(const QualitySettings& settings);

// Y'CbCr planes with chroma a vector of pixels at a time, on the row kernels
// of `set` (one the processor has), field by field when paired so; any other
// picture pixel by pixel through Row and Classify. The same figures either way
// and on every set.
PictureFigures MeasurePicture(const PictureSamples& picture, const QualitySettings& settings,
                              InstructionSet set = ChosenInstructionSet());

// Rows [first, first + count) of the picture alone, `first` a multiple of its
// chroma rows' height: the figures MeasurePicture gives of them as a picture
// of their own, so that the figures of a picture's bands, merged, are the
// whole picture's. The picture is measured where it lies, as its samples
// are now: a frame limited band by band in place is measured before and
// after each band is limited, through one PictureSamples of it.
PictureFigures MeasurePictureRows(const PictureSamples& picture, int32_t first, int32_t count,
                                  const QualitySettings& settings,
                                  InstructionSet set = ChosenInstructionSet());

// Per pixel (row after row) the bits of OutsideKind: what a highlight marks.
std::vector<uint8_t> OutsideMap(const PictureSamples& picture, const QualitySettings& settings);

struct Verdict {
  bool windows = true;  // no pixel outside a window the axis holds
  bool r103 = true;     // no more than the area allows outside the delivery range
  bool pass = true;     // what the rule asks of both
};
Verdict Judge(const PictureFigures& figures, const QualitySettings& settings);

double Percent(uint64_t part, uint64_t whole);

}  // namespace vltool
