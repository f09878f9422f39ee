#include "tools/effect/LimitPicture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "convert/PixelCodec.h"
#include "convert/PixelFormatTraits.h"
#include "limiter/SignalMeasures.h"
#include "tools/effect/ToolError.h"

namespace vltool {

namespace {

namespace cv = vl::converter;

constexpr std::size_t kBgra32f = *cv::FindFormatByCode(kPixelFormatBgra32f);

// How the samples lie in the frame the module renders.
enum class Storage { k8, k16, kFloat };

Storage StorageOf(const PlanarPicture& picture) {
  if (picture.bitDepth == 8) {
    return Storage::k8;
  }
  return picture.bitDepth == 16 ? Storage::k16 : Storage::kFloat;
}

// The converter's codes at the picture's own depth.
struct DepthScale {
  cv::CodeScale codes;
  uint16_t neutral;  // chroma zero: 2^(depth - 1)
};

DepthScale ScaleOf(int bitDepth) {
  return {cv::IntegerCodeScale(bitDepth), static_cast<uint16_t>(1u << (bitDepth - 1))};
}

// A unit value to its sample, rounded once with the converter's rounding.
uint16_t ToSample(float code, const DepthScale& s) {
  return cv::QuantizeSample<uint16_t>(code, s.codes.fullRange);
}

// Y'CbCr samples (memory order V, U, Y) as the Rec. 601 layouts read them:
// Y' as Y, Cb as U, Cr as V, no matrix.
WorkingPixel YCbCrToWorking(const std::array<uint16_t, 3>& c, const DepthScale& s) {
  return {cv::ChromaCodeToUnit(static_cast<float>(c[0]), s.codes),
          cv::ChromaCodeToUnit(static_cast<float>(c[1]), s.codes),
          cv::LumaCodeToUnit(static_cast<float>(c[2]), s.codes), 1.0f};
}

std::array<uint16_t, 3> WorkingToYCbCr(const WorkingPixel& w, const DepthScale& s) {
  return {ToSample(cv::UnitToChromaCode(cv::BoundForIntegerOutput(w.v), s.codes), s),
          ToSample(cv::UnitToChromaCode(cv::BoundForIntegerOutput(w.u), s.codes), s),
          ToSample(cv::UnitToLumaCode(cv::BoundForIntegerOutput(w.y), s.codes), s)};
}

// Pointers to one picture row's samples in the host layouts' memory order:
// V (Cr), U (Cb), Y for Y'CbCr, B, G, R for RGB. Chroma rows and columns are
// those of the samples that cover the pixels; absent chroma reads as neutral.
struct RowSamples {
  std::array<const uint16_t*, 3> row{};
  std::array<int, 3> shiftX{};
  uint16_t neutral = 0;

  uint16_t at(int k, int32_t x) const { return row[k] ? row[k][x >> shiftX[k]] : neutral; }
};

// Which plane holds each component of the host layout's memory order.
std::array<int, 3> LayoutPlanes(SampleFamily family) {
  return family == SampleFamily::kRgb ? std::array<int, 3>{1, 0, 2} : std::array<int, 3>{2, 1, 0};
}

RowSamples RowOf(const PlanarPicture& picture, int32_t y) {
  RowSamples r;
  r.neutral = ScaleOf(picture.bitDepth).neutral;
  const std::array<int, 3> planes = LayoutPlanes(picture.family);
  for (int k = 0; k < 3; ++k) {
    const int p = planes[k];
    if (p != 0 && !picture.hasChroma) {
      continue;
    }
    const bool chroma = p != 0 && picture.family == SampleFamily::kYCbCr;
    const int32_t row = chroma ? (y >> picture.chromaShiftY) : y;
    r.row[k] = picture.planes[p].data() +
               static_cast<size_t>(row) * static_cast<size_t>(picture.planeWidth(p));
    r.shiftX[k] = chroma ? picture.chromaShiftX : 0;
  }
  return r;
}

// One pixel into the frame the module renders, and its result back as samples
// of the picture's depth (memory order).
template <Storage kStorage, bool kRgb>
struct FrameCodec {
  static constexpr size_t kBytes = kStorage == Storage::k8 ? 4 : kStorage == Storage::k16 ? 8 : 16;

  static void Put(unsigned char* pixel, const std::array<uint16_t, 3>& c, const DepthScale& s) {
    if constexpr (kStorage == Storage::k8) {
      const unsigned char bytes[4] = {static_cast<unsigned char>(c[0]),
                                      static_cast<unsigned char>(c[1]),
                                      static_cast<unsigned char>(c[2]), 255};
      std::memcpy(pixel, bytes, sizeof bytes);
    } else if constexpr (kStorage == Storage::k16) {
      const uint16_t samples[4] = {c[0], c[1], c[2], 65535};
      std::memcpy(pixel, samples, sizeof samples);
    } else if constexpr (kRgb) {
      const float unit[4] = {static_cast<float>(c[0]) / s.codes.fullRange,
                             static_cast<float>(c[1]) / s.codes.fullRange,
                             static_cast<float>(c[2]) / s.codes.fullRange, 1.0f};
      std::memcpy(pixel, unit, sizeof unit);
    } else {
      const WorkingPixel w = YCbCrToWorking(c, s);
      std::memcpy(pixel, &w, sizeof w);
    }
  }

  static std::array<uint16_t, 3> Get(const unsigned char* pixel, const DepthScale& s) {
    if constexpr (kStorage == Storage::k8) {
      return {pixel[0], pixel[1], pixel[2]};
    } else if constexpr (kStorage == Storage::k16) {
      uint16_t samples[3];
      std::memcpy(samples, pixel, sizeof samples);
      return {samples[0], samples[1], samples[2]};
    } else if constexpr (kRgb) {
      float unit[3];
      std::memcpy(unit, pixel, sizeof unit);
      return {ToSample(cv::BoundForIntegerOutput(unit[0]) * s.codes.fullRange, s),
              ToSample(cv::BoundForIntegerOutput(unit[1]) * s.codes.fullRange, s),
              ToSample(cv::BoundForIntegerOutput(unit[2]) * s.codes.fullRange, s)};
    } else {
      WorkingPixel w;
      std::memcpy(&w, pixel, sizeof w);
      return WorkingToYCbCr(w, s);
    }
  }
};

template <Storage kStorage, bool kRgb>
void FillFrame(const PlanarPicture& picture, Frame& frame) {
  using Codec = FrameCodec<kStorage, kRgb>;
  const DepthScale scale = ScaleOf(picture.bitDepth);
  unsigned char* out = frame.pixels.data();
  for (int32_t y = 0; y < picture.height; ++y) {
    const RowSamples row = RowOf(picture, y);
    for (int32_t x = 0; x < picture.width; ++x, out += Codec::kBytes) {
      Codec::Put(out, {row.at(0, x), row.at(1, x), row.at(2, x)}, scale);
    }
  }
}

using detail::ChromaChoice;

template <Storage kStorage, bool kRgb>
void ReadFrame(const Frame& frame, PlanarPicture& picture, std::vector<ChromaChoice>& choices) {
  using Codec = FrameCodec<kStorage, kRgb>;
  const DepthScale scale = ScaleOf(picture.bitDepth);
  const int32_t width = picture.width;
  const unsigned char* pixels = frame.pixels.data();
  auto pixelAt = [&](int32_t x, int32_t y) {
    return pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * Codec::kBytes;
  };
  if constexpr (kRgb) {
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const std::array<uint16_t, 3> c = Codec::Get(pixelAt(x, y), scale);
        picture.at(1, x, y) = c[0];
        picture.at(0, x, y) = c[1];
        picture.at(2, x, y) = c[2];
      }
    }
    return;
  }
  if (!picture.hasChroma) {
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        picture.at(0, x, y) = Codec::Get(pixelAt(x, y), scale)[2];
      }
    }
    return;
  }
  const int32_t chromaWidth = picture.planeWidth(1);
  const int32_t groupHeight = 1 << picture.chromaShiftY;
  choices.resize(static_cast<size_t>(chromaWidth));
  const float neutral = static_cast<float>(scale.neutral);
  for (int32_t cy = 0; cy < picture.planeHeight(1); ++cy) {
    std::fill(choices.begin(), choices.end(),
              ChromaChoice{std::numeric_limits<float>::infinity(), 0, 0});
    const int32_t yEnd = std::min(picture.height, (cy + 1) * groupHeight);
    for (int32_t y = cy * groupHeight; y < yEnd; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const std::array<uint16_t, 3> c = Codec::Get(pixelAt(x, y), scale);
        picture.at(0, x, y) = c[2];
        const float v = (static_cast<float>(c[0]) - neutral) * kCompositeV;
        const float u = (static_cast<float>(c[1]) - neutral) * kCompositeU;
        const float magnitude = v * v + u * u;
        ChromaChoice& choice = choices[static_cast<size_t>(x >> picture.chromaShiftX)];
        // The first of equals wins, so a group the limiter left alone keeps its samples.
        if (magnitude < choice.magnitude) {
          choice = {magnitude, c[0], c[1]};
        }
      }
    }
    for (int32_t cx = 0; cx < chromaWidth; ++cx) {
      picture.at(2, cx, cy) = choices[static_cast<size_t>(cx)].cr;
      picture.at(1, cx, cy) = choices[static_cast<size_t>(cx)].cb;
    }
  }
}

// Runs `F<storage, rgb>` for the picture's own storage and family.
template <template <Storage, bool> class F, typename... Args>
void Dispatch(const PlanarPicture& picture, Args&&... args) {
  const bool rgb = picture.family == SampleFamily::kRgb;
  switch (StorageOf(picture)) {
    case Storage::k8:
      return rgb ? F<Storage::k8, true>::Run(args...) : F<Storage::k8, false>::Run(args...);
    case Storage::k16:
      return rgb ? F<Storage::k16, true>::Run(args...) : F<Storage::k16, false>::Run(args...);
    case Storage::kFloat:
      return rgb ? F<Storage::kFloat, true>::Run(args...) : F<Storage::kFloat, false>::Run(args...);
  }
}

template <Storage kStorage, bool kRgb>
struct Fill {
  static void Run(const PlanarPicture& picture, Frame& frame) {
    FillFrame<kStorage, kRgb>(picture, frame);
  }
};

template <Storage kStorage, bool kRgb>
struct Read {
  static void Run(const Frame& frame, PlanarPicture& picture, std::vector<ChromaChoice>& choices) {
    ReadFrame<kStorage, kRgb>(frame, picture, choices);
  }
};

void PrepareFrame(Frame& frame, uint32_t format, int32_t width, int32_t height) {
  if (frame.format != format || frame.width != width || frame.height != height) {
    frame = MakeFrame(format, width, height);
  }
}

// `out` takes `in`'s description with every plane sized (contents left to the caller).
void Describe(const PlanarPicture& in, PlanarPicture& out) {
  if (&in == &out) {
    return;
  }
  out.family = in.family;
  out.width = in.width;
  out.height = in.height;
  out.bitDepth = in.bitDepth;
  out.chromaShiftX = in.chromaShiftX;
  out.chromaShiftY = in.chromaShiftY;
  out.hasChroma = in.hasChroma;
  out.hasAlpha = in.hasAlpha;
  for (int p = 0; p < 4; ++p) {
    out.planes[p].resize(in.planes[p].size());
  }
}

}  // namespace

void CheckPicture(const PlanarPicture& picture) {
  auto fail = [](const std::string& why) { throw ToolError("cannot limit the picture: " + why); };
  if (picture.width <= 0 || picture.height <= 0) {
    fail("it has no pixels");
  }
  if (picture.bitDepth < 8 || picture.bitDepth > 16) {
    fail(std::to_string(picture.bitDepth) + "-bit samples (8 to 16 bits are handled)");
  }
  if (picture.chromaShiftX < 0 || picture.chromaShiftX > 2 || picture.chromaShiftY < 0 ||
      picture.chromaShiftY > 2) {
    fail("its chroma subsampling is not 1, 2 or 4 either way");
  }
  if (picture.family == SampleFamily::kRgb &&
      (!picture.hasChroma || picture.chromaShiftX != 0 || picture.chromaShiftY != 0)) {
    fail("RGB needs all three planes at full size");
  }
  for (int p = 0; p < 4; ++p) {
    const bool present = p == 0 || (p < 3 && picture.hasChroma) || (p == 3 && picture.hasAlpha);
    if (present && picture.planes[p].size() != picture.planeSamples(p)) {
      fail("plane " + std::to_string(p) + " holds " + std::to_string(picture.planes[p].size()) +
           " samples, not " + std::to_string(picture.planeSamples(p)));
    }
  }
}

uint32_t RenderFormatOf(const PlanarPicture& picture) {
  const bool rgb = picture.family == SampleFamily::kRgb;
  switch (StorageOf(picture)) {
    case Storage::k8:
      return rgb ? kPixelFormatBgra8 : kPixelFormatVuya8;
    case Storage::k16:
      return rgb ? kPixelFormatBgra16 : kPixelFormatVuya16;
    case Storage::kFloat:
      return rgb ? kPixelFormatBgra32f : kPixelFormatVuya32f;
  }
  return kPixelFormatVuya32f;
}

void LimitPicture(EffectSession& session, const PlanarPicture& in, PlanarPicture& out,
                  LimitScratch& scratch) {
  CheckPicture(in);
  const uint32_t format = RenderFormatOf(in);
  PrepareFrame(scratch.input, format, in.width, in.height);
  PrepareFrame(scratch.output, format, in.width, in.height);
  Dispatch<Fill>(in, in, scratch.input);
  session.Render(scratch.input, scratch.output);
  // The limiter returns alpha as it came; the picture's own plane is kept.
  Describe(in, out);
  if (&in != &out && in.hasAlpha) {
    out.planes[3] = in.planes[3];
  }
  Dispatch<Read>(in, scratch.output, out, scratch.chroma);
}

WorkingPixel YCbCrSamplesToWorking(const std::array<uint16_t, 3>& crCbY, int bitDepth) {
  return YCbCrToWorking(crCbY, ScaleOf(bitDepth));
}

std::array<uint16_t, 3> WorkingToYCbCrSamples(const WorkingPixel& pixel, int bitDepth) {
  return WorkingToYCbCr(pixel, ScaleOf(bitDepth));
}

void PictureToWorkingPixels(const PlanarPicture& picture, std::vector<WorkingPixel>& pixels) {
  CheckPicture(picture);
  const DepthScale scale = ScaleOf(picture.bitDepth);
  const bool rgb = picture.family == SampleFamily::kRgb;
  pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  WorkingPixel* out = pixels.data();
  for (int32_t y = 0; y < picture.height; ++y) {
    const RowSamples row = RowOf(picture, y);
    const uint16_t* alpha = picture.hasAlpha
                                ? picture.planes[3].data() + static_cast<size_t>(y) * picture.width
                                : nullptr;
    for (int32_t x = 0; x < picture.width; ++x, ++out) {
      const std::array<uint16_t, 3> c{row.at(0, x), row.at(1, x), row.at(2, x)};
      const float full = scale.codes.fullRange;
      if (rgb) {
        const cv::WorkingSample w = cv::DecodeSamples<kBgra32f>(
            static_cast<float>(c[0]) / full, static_cast<float>(c[1]) / full,
            static_cast<float>(c[2]) / full, 1.0f);
        *out = {w.v, w.u, w.y, 1.0f};
      } else {
        *out = YCbCrToWorking(c, scale);
      }
      out->a = alpha ? static_cast<float>(alpha[x]) / full : 1.0f;
    }
  }
}

uint64_t CountChangedPicturePixels(const PlanarPicture& a, const PlanarPicture& b) {
  CheckPicture(a);
  CheckPicture(b);
  if (a.family != b.family || a.width != b.width || a.height != b.height ||
      a.bitDepth != b.bitDepth || a.chromaShiftX != b.chromaShiftX ||
      a.chromaShiftY != b.chromaShiftY || a.hasChroma != b.hasChroma || a.hasAlpha != b.hasAlpha) {
    throw ToolError("cannot compare pictures of different kinds");
  }
  uint64_t changed = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    const RowSamples ra = RowOf(a, y);
    const RowSamples rb = RowOf(b, y);
    for (int32_t x = 0; x < a.width; ++x) {
      bool differs =
          ra.at(0, x) != rb.at(0, x) || ra.at(1, x) != rb.at(1, x) || ra.at(2, x) != rb.at(2, x);
      if (a.hasAlpha) {
        differs = differs || a.at(3, x, y) != b.at(3, x, y);
      }
      changed += differs ? 1 : 0;
    }
  }
  return changed;
}

}  // namespace vltool
