#include "tools/effect/LimitPicture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "convert/PixelCodec.h"
#include "convert/PixelFormatTraits.h"
#include "convert/RowConversionSse2.h"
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
[[gnu::always_inline]] inline uint16_t ToSample(float code, const DepthScale& s) {
  return cv::QuantizeSample<uint16_t>(code, s.codes.fullRange);
}

// Y'CbCr samples (memory order V, U, Y) as the Rec. 601 layouts read them:
// Y' as Y, Cb as U, Cr as V, no matrix.
[[gnu::always_inline]] inline WorkingPixel YCbCrToWorking(const std::array<uint16_t, 3>& c,
                                                          const DepthScale& s) {
  return {cv::ChromaCodeToUnit(static_cast<float>(c[0]), s.codes),
          cv::ChromaCodeToUnit(static_cast<float>(c[1]), s.codes),
          cv::LumaCodeToUnit(static_cast<float>(c[2]), s.codes), 1.0f};
}

[[gnu::always_inline]] inline std::array<uint16_t, 3> WorkingToYCbCr(const WorkingPixel& w,
                                                                     const DepthScale& s) {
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

using detail::ChromaChoice;
// No sample has this value, so an empty choice equals no pixel's chroma.
constexpr uint32_t kNoSample = 0xFFFFFFFFu;
using detail::SampleTables;

// Every code's float, made by the straightforward conversions above, so that
// filling a frame by lookup gives the same bits without a division per sample.
// Codes beyond the depth (stray high bits) have entries too.
const SampleTables& TablesFor(const PlanarPicture& picture, SampleTables& tables) {
  if (tables.depth == picture.bitDepth && tables.family == picture.family) {
    return tables;
  }
  const DepthScale scale = ScaleOf(picture.bitDepth);
  tables.luma.resize(65536);
  tables.chroma.resize(65536);
  for (uint32_t code = 0; code < 65536; ++code) {
    const auto c = static_cast<uint16_t>(code);
    if (picture.family == SampleFamily::kRgb) {
      tables.luma[code] = static_cast<float>(c) / scale.codes.fullRange;
      tables.chroma[code] = tables.luma[code];
    } else {
      const WorkingPixel w = YCbCrToWorking({c, c, c}, scale);
      tables.luma[code] = w.y;
      tables.chroma[code] = w.v;
    }
  }
  tables.depth = picture.bitDepth;
  tables.family = picture.family;
  return tables;
}

// One row of samples (memory order, chroma from the covering samples) into
// the frame the module renders.
template <Storage kStorage, bool kRgb>
void EncodeRow(const std::array<const uint16_t*, 3>& row, const std::array<int, 3>& shiftX,
               int32_t width, const SampleTables& tables, unsigned char* out) {
  const uint16_t* c0 = row[0];
  const uint16_t* c1 = row[1];
  const uint16_t* c2 = row[2];
  const int s0 = shiftX[0];
  const int s1 = shiftX[1];
  if constexpr (kStorage == Storage::k8) {
    for (int32_t x = 0; x < width; ++x) {
      out[4 * x + 0] = static_cast<unsigned char>(c0[x >> s0]);
      out[4 * x + 1] = static_cast<unsigned char>(c1[x >> s1]);
      out[4 * x + 2] = static_cast<unsigned char>(c2[x]);
      out[4 * x + 3] = 255;
    }
  } else if constexpr (kStorage == Storage::k16) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t samples[4] = {c0[x >> s0], c1[x >> s1], c2[x], 65535};
      std::memcpy(out + 8 * static_cast<size_t>(x), samples, sizeof samples);
    }
  } else {
    // RGB: B, G, R all full size and on one scale; Y'CbCr: V, U on the
    // chroma scale, Y on the luma scale.
    const float* first = kRgb ? tables.luma.data() : tables.chroma.data();
    const float* third = tables.luma.data();
    auto* pixels = reinterpret_cast<float*>(out);
    for (int32_t x = 0; x < width; ++x) {
      pixels[4 * x + 0] = first[c0[x >> s0]];
      pixels[4 * x + 1] = first[c1[x >> s1]];
      pixels[4 * x + 2] = third[c2[x]];
      pixels[4 * x + 3] = 1.0f;
    }
  }
}

// One rendered row back to samples of the picture's depth, memory order.
template <Storage kStorage, bool kRgb>
void DecodeRow(const unsigned char* in, int32_t width, const DepthScale& s, uint16_t* c0,
               uint16_t* c1, uint16_t* c2) {
  if constexpr (kStorage == Storage::k8) {
    for (int32_t x = 0; x < width; ++x) {
      c0[x] = in[4 * x + 0];
      c1[x] = in[4 * x + 1];
      c2[x] = in[4 * x + 2];
    }
  } else if constexpr (kStorage == Storage::k16) {
    for (int32_t x = 0; x < width; ++x) {
      uint16_t samples[4];
      std::memcpy(samples, in + 8 * static_cast<size_t>(x), sizeof samples);
      c0[x] = samples[0];
      c1[x] = samples[1];
      c2[x] = samples[2];
    }
  } else {
    const auto* pixels = reinterpret_cast<const float*>(in);
    int32_t x = 0;
#if defined(VL_CONVERTER_HAS_SSE2)
    // Four pixels at a time through the same operations per lane.
    for (; x + 4 <= width; x += 4) {
      cv::SimdLanes plane[4];
      cv::sse2::LoadPlanes<cv::SampleType::kFloat32>(in + 16 * static_cast<size_t>(x), plane);
      uint16_t* out[3] = {c0 + x, c1 + x, c2 + x};
      for (int k = 0; k < 3; ++k) {
        const cv::SimdLanes bounded = cv::BoundForIntegerOutput(plane[k]);
        cv::SimdLanes code;
        if constexpr (kRgb) {
          code = bounded * s.codes.fullRange;
        } else {
          code = k == 2 ? cv::UnitToLumaCode(bounded, s.codes)
                        : cv::UnitToChromaCode(bounded, s.codes);
        }
        alignas(16) int32_t samples[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(samples),
                        cv::sse2::QuantizeLanes(code, s.codes.fullRange));
        for (int lane = 0; lane < 4; ++lane) {
          out[k][lane] = static_cast<uint16_t>(samples[lane]);
        }
      }
    }
#endif
    for (; x < width; ++x) {
      if constexpr (kRgb) {
        c0[x] = ToSample(cv::BoundForIntegerOutput(pixels[4 * x + 0]) * s.codes.fullRange, s);
        c1[x] = ToSample(cv::BoundForIntegerOutput(pixels[4 * x + 1]) * s.codes.fullRange, s);
        c2[x] = ToSample(cv::BoundForIntegerOutput(pixels[4 * x + 2]) * s.codes.fullRange, s);
      } else {
        const WorkingPixel w{pixels[4 * x + 0], pixels[4 * x + 1], pixels[4 * x + 2], 1.0f};
        const std::array<uint16_t, 3> c = WorkingToYCbCr(w, s);
        c0[x] = c[0];
        c1[x] = c[1];
        c2[x] = c[2];
      }
    }
  }
}

template <Storage kStorage, bool kRgb>
void FillFrame(const PlanarPicture& picture, LimitScratch& scratch) {
  const SampleTables& tables = TablesFor(picture, scratch.tables);
  // Mono: the chroma the module sees is neutral.
  const std::vector<uint16_t> neutral(picture.hasChroma ? 0 : static_cast<size_t>(picture.width),
                                      ScaleOf(picture.bitDepth).neutral);
  unsigned char* out = scratch.input.pixels.data();
  const size_t rowBytes = scratch.input.rowBytes();
  for (int32_t y = 0; y < picture.height; ++y, out += rowBytes) {
    RowSamples row = RowOf(picture, y);
    for (int k = 0; k < 3; ++k) {
      if (row.row[k] == nullptr) {
        row.row[k] = neutral.data();
        row.shiftX[k] = 0;
      }
    }
    EncodeRow<kStorage, kRgb>(row.row, row.shiftX, picture.width, tables, out);
  }
}

constexpr size_t PixelBytes(Storage storage) {
  return storage == Storage::k8 ? 4 : storage == Storage::k16 ? 8 : 16;
}

// The pixels of one row that the module changed (`changed` marks them),
// decoded into c0, c1, c2; the others are left undefined there. A row with
// many changes is decoded whole, four pixels at a time; a few are decoded one
// by one with the same operations. Returns how many changed.
template <Storage kStorage, bool kRgb>
int32_t DecodeChangedPixels(const unsigned char* before, const unsigned char* after, int32_t width,
                            const DepthScale& s, uint16_t* c0, uint16_t* c1, uint16_t* c2,
                            uint8_t* changed) {
  constexpr size_t kBytes = PixelBytes(kStorage);
  if (std::memcmp(before, after, static_cast<size_t>(width) * kBytes) == 0) {
    return 0;  // legal footage: most rows come back as they went
  }
  int32_t count = 0;
  for (int32_t x = 0; x < width; ++x) {
    const size_t at = static_cast<size_t>(x) * kBytes;
    changed[x] = std::memcmp(before + at, after + at, kBytes) != 0 ? 1 : 0;
    count += changed[x];
  }
  if (count > width / 8) {
    DecodeRow<kStorage, kRgb>(after, width, s, c0, c1, c2);
  } else if (count > 0) {
    for (int32_t x = 0; x < width; ++x) {
      if (changed[x] != 0) {
        DecodeRow<kStorage, kRgb>(after + static_cast<size_t>(x) * kBytes, 1, s, c0 + x, c1 + x,
                                  c2 + x);
      }
    }
  }
  return count;
}

// A candidate for a shared chroma sample: the smallest composite amplitude
// wins, equal amplitudes go to the smaller samples, so the choice does not
// depend on the order the candidates come in.
inline void Consider(ChromaChoice& choice, uint16_t cr, uint16_t cb, float neutral) {
  if (cr == choice.cr && cb == choice.cb) {
    return;
  }
  const float v = (static_cast<float>(cr) - neutral) * kCompositeV;
  const float u = (static_cast<float>(cb) - neutral) * kCompositeU;
  const float magnitude = v * v + u * u;
  if (magnitude < choice.magnitude ||
      (magnitude == choice.magnitude && (cr < choice.cr || (cr == choice.cr && cb < choice.cb)))) {
    choice.magnitude = magnitude;
    choice.cr = cr;
    choice.cb = cb;
  }
}

// `picture` holds the input's samples; the pixels the module changed get
// their results. A pixel it left alone keeps its samples as they are.
template <Storage kStorage, bool kRgb>
void ReadFrame(PlanarPicture& picture, LimitScratch& scratch) {
  const DepthScale scale = ScaleOf(picture.bitDepth);
  const auto width = static_cast<size_t>(picture.width);
  const unsigned char* before = scratch.input.pixels.data();
  const unsigned char* after = scratch.output.pixels.data();
  const size_t rowBytes = scratch.output.rowBytes();
  scratch.row.resize(3 * width);
  uint16_t* c0 = scratch.row.data();
  uint16_t* c1 = c0 + width;
  uint16_t* c2 = c1 + width;
  scratch.changed.resize(width);
  uint8_t* changed = scratch.changed.data();
  auto rowOf = [&](int plane, int32_t y) {
    return picture.planes[plane].data() + static_cast<size_t>(y) * picture.planeWidth(plane);
  };
  auto decode = [&](int32_t y) {
    const size_t at = static_cast<size_t>(y) * rowBytes;
    return DecodeChangedPixels<kStorage, kRgb>(before + at, after + at, picture.width, scale, c0,
                                               c1, c2, changed);
  };
  const std::array<int, 3> planes = LayoutPlanes(picture.family);
  const bool shared = picture.hasChroma && (picture.chromaShiftX != 0 || picture.chromaShiftY != 0);
  if (kRgb || !shared) {
    const int count = picture.hasChroma ? 3 : 1;
    for (int32_t y = 0; y < picture.height; ++y) {
      if (decode(y) == 0) {
        continue;
      }
      const std::array<const uint16_t*, 3> samples{c0, c1, c2};
      for (int k = 3 - count; k < 3; ++k) {
        uint16_t* plane = rowOf(planes[k], y);
        for (size_t x = 0; x < width; ++x) {
          if (changed[x] != 0) {
            plane[x] = samples[k][x];
          }
        }
      }
    }
    return;
  }
  const int32_t chromaWidth = picture.planeWidth(1);
  const int32_t groupHeight = 1 << picture.chromaShiftY;
  const int shiftX = picture.chromaShiftX;
  std::vector<ChromaChoice>& choices = scratch.chroma;
  choices.resize(static_cast<size_t>(chromaWidth));
  const float neutral = static_cast<float>(scale.neutral);
  for (int32_t cy = 0; cy < picture.planeHeight(1); ++cy) {
    std::fill(choices.begin(), choices.end(),
              ChromaChoice{std::numeric_limits<float>::infinity(), kNoSample, kNoSample, 0, 0});
    bool bandChanged = false;
    const int32_t yEnd = std::min(picture.height, (cy + 1) * groupHeight);
    for (int32_t y = cy * groupHeight; y < yEnd; ++y) {
      if (decode(y) == 0) {
        for (ChromaChoice& choice : choices) {
          choice.keptPixel = 1;
        }
        continue;
      }
      bandChanged = true;
      uint16_t* luma = rowOf(0, y);
      for (size_t x = 0; x < width; ++x) {
        ChromaChoice& choice = choices[x >> shiftX];
        if (changed[x] == 0) {
          choice.keptPixel = 1;
          continue;
        }
        luma[x] = c2[x];  // each pixel its own result
        choice.changedPixel = 1;
        Consider(choice, c0[x], c1[x], neutral);
      }
    }
    if (!bandChanged) {
      continue;  // every group keeps its samples
    }
    uint16_t* cr = rowOf(2, cy);
    uint16_t* cb = rowOf(1, cy);
    for (int32_t cx = 0; cx < chromaWidth; ++cx) {
      ChromaChoice& choice = choices[static_cast<size_t>(cx)];
      if (choice.changedPixel == 0) {
        continue;  // a group none of whose pixels changed keeps its samples
      }
      if (choice.keptPixel != 0) {
        Consider(choice, cr[cx], cb[cx], neutral);  // what the unchanged pixels hold
      }
      cr[cx] = static_cast<uint16_t>(choice.cr);
      cb[cx] = static_cast<uint16_t>(choice.cb);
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
  static void Run(const PlanarPicture& picture, LimitScratch& scratch) {
    FillFrame<kStorage, kRgb>(picture, scratch);
  }
};

template <Storage kStorage, bool kRgb>
struct Read {
  static void Run(PlanarPicture& picture, LimitScratch& scratch) {
    ReadFrame<kStorage, kRgb>(picture, scratch);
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
  Dispatch<Fill>(in, in, scratch);
  session.Render(scratch.input, scratch.output);
  // Every sample starts as the input's; the pixels the module changed get
  // their results. The limiter returns alpha as it came: the plane is kept.
  Describe(in, out);
  if (&in != &out) {
    out.planes = in.planes;
  }
  Dispatch<Read>(out, out, scratch);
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
  if (a.width == 0) {
    return 0;
  }
  // Row by row, plane by plane: a plane row equal in both changes no pixel,
  // which is most rows of ordinary material.
  const size_t width = static_cast<size_t>(a.width);
  std::vector<uint8_t> differs(width);
  std::vector<uint8_t> sampleDiffers(width);
  uint64_t changed = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    const RowSamples ra = RowOf(a, y);
    const RowSamples rb = RowOf(b, y);
    std::array<const uint16_t*, 4> rowA{ra.row[0], ra.row[1], ra.row[2], nullptr};
    std::array<const uint16_t*, 4> rowB{rb.row[0], rb.row[1], rb.row[2], nullptr};
    std::array<int, 4> shift{ra.shiftX[0], ra.shiftX[1], ra.shiftX[2], 0};
    if (a.hasAlpha) {
      rowA[3] = a.planes[3].data() + static_cast<size_t>(y) * width;
      rowB[3] = b.planes[3].data() + static_cast<size_t>(y) * width;
    }
    bool any = false;
    for (size_t k = 0; k < rowA.size(); ++k) {
      if (rowA[k] == nullptr) {
        continue;  // the neutral value in both
      }
      const size_t samples = ((width - 1) >> shift[k]) + 1;
      if (std::equal(rowA[k], rowA[k] + samples, rowB[k])) {
        continue;
      }
      if (!any) {
        std::fill(differs.begin(), differs.end(), uint8_t{0});
        any = true;
      }
      for (size_t i = 0; i < samples; ++i) {
        sampleDiffers[i] = rowA[k][i] != rowB[k][i] ? 1 : 0;
      }
      for (size_t x = 0; x < width; ++x) {
        differs[x] |= sampleDiffers[x >> shift[k]];
      }
    }
    if (any) {
      for (uint8_t d : differs) {
        changed += d;
      }
    }
  }
  return changed;
}

}  // namespace vltool
