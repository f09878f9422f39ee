#include "tools/planar/PlanarLimiter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/PixelCodec.h"
#include "convert/PixelFormatTraits.h"
#include "convert/RowConversionSse2.h"
#include "host/ParameterDefinition.h"
#include "limiter/SignalMeasures.h"
#include "tools/planar/BandState.h"
#include "tools/planar/WorkingSamples.h"
#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

namespace cv = vl::converter;

// How the samples lie in the frame the module renders.
enum class Storage { k8, k16, kFloat };

Storage StorageOf(const PictureShape& picture) {
  if (picture.bitDepth == 8) {
    return Storage::k8;
  }
  return picture.bitDepth == 16 ? Storage::k16 : Storage::kFloat;
}

// How a picture's samples lie in memory: one byte each, or a uint16_t in two
// bytes (loaded and stored through memcpy, so any buffer may hold them).
struct NarrowSamples {
  static constexpr size_t kBytes = 1;
  static uint16_t Load(const unsigned char* row, size_t x) { return row[x]; }
  static void Store(unsigned char* row, size_t x, uint16_t value) {
    row[x] = static_cast<unsigned char>(value);
  }
};
struct WideSamples {
  static constexpr size_t kBytes = 2;
  static uint16_t Load(const unsigned char* row, size_t x) {
    uint16_t value;
    std::memcpy(&value, row + 2 * x, sizeof value);
    return value;
  }
  static void Store(unsigned char* row, size_t x, uint16_t value) {
    std::memcpy(row + 2 * x, &value, sizeof value);
  }
};

// Which plane holds each component of the host layout's memory order.
std::array<int, 3> LayoutPlanes(SampleFamily family) {
  return family == SampleFamily::kRgb ? std::array<int, 3>{1, 0, 2} : std::array<int, 3>{2, 1, 0};
}

// Plane p's row y (for chroma: the chroma row that covers picture row y).
unsigned char* PlaneRow(const PictureBytes& picture, int p, int32_t y) {
  const bool chroma = p != 0 && p != 3 && picture.shape.family == SampleFamily::kYCbCr;
  const int32_t row = chroma ? (y >> picture.shape.chromaShiftY) : y;
  return picture.planes[p] + static_cast<size_t>(row) * picture.rowBytes[p];
}

// One picture row's samples in the host layouts' memory order: V (Cr), U (Cb),
// Y for Y'CbCr, B, G, R for RGB, with the column shift of the samples that
// cover the pixels; null for absent chroma.
struct RowBytes {
  std::array<const unsigned char*, 3> row{};
  std::array<int, 3> shiftX{};
};

RowBytes RowOf(const PictureBytes& picture, int32_t y) {
  RowBytes r;
  const std::array<int, 3> planes = LayoutPlanes(picture.shape.family);
  for (int k = 0; k < 3; ++k) {
    const int p = planes[k];
    if (p != 0 && !picture.shape.hasChroma) {
      continue;
    }
    const bool chroma = p != 0 && picture.shape.family == SampleFamily::kYCbCr;
    r.row[k] = PlaneRow(picture, p, y);
    r.shiftX[k] = chroma ? picture.shape.chromaShiftX : 0;
  }
  return r;
}

using detail::ChromaChoice;
// Above every pair's key: an empty choice equals no pixel's chroma.
constexpr uint64_t kNoChoice = ~uint64_t{0};
using detail::SampleTables;

// Every code's float, made by the straightforward conversions above, so that
// filling a frame by lookup gives the same bits without a division per sample.
// Codes beyond the depth (stray high bits) have entries too.
const SampleTables& TablesFor(const PictureShape& picture, SampleTables& tables) {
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

#if defined(__SSE2__)
// Sixteen or eight samples' low bytes in a vector, and bytes back as samples.
template <typename Samples>
__m128i Load16(const unsigned char* row, int32_t x) {
  if constexpr (std::is_same_v<Samples, NarrowSamples>) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
  } else {
    const auto* at = reinterpret_cast<const __m128i*>(row + 2 * static_cast<size_t>(x));
    const __m128i low = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(at), low),
                            _mm_and_si128(_mm_loadu_si128(at + 1), low));
  }
}
template <typename Samples>
void Store16(unsigned char* row, int32_t x, __m128i bytes) {
  if constexpr (std::is_same_v<Samples, NarrowSamples>) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), bytes);
  } else {
    auto* at = reinterpret_cast<__m128i*>(row + 2 * static_cast<size_t>(x));
    _mm_storeu_si128(at, _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
  }
}
template <typename Samples>
__m128i Load8(const unsigned char* row, int32_t x) {
  if constexpr (std::is_same_v<Samples, NarrowSamples>) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
  } else {
    const auto* at = reinterpret_cast<const __m128i*>(row + 2 * static_cast<size_t>(x));
    return _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(at), _mm_set1_epi16(0xFF)),
                            _mm_setzero_si128());
  }
}
template <typename Samples>
void Store8(unsigned char* row, int32_t x, __m128i bytes) {
  if constexpr (std::is_same_v<Samples, NarrowSamples>) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), bytes);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * static_cast<size_t>(x)),
                     _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
  }
}
#endif

// One row of samples (memory order, chroma from the covering samples) into
// the frame the module renders.
template <Storage kStorage, bool kRgb, typename Samples>
void EncodeRow(const std::array<const unsigned char*, 3>& row, const std::array<int, 3>& shiftX,
               int32_t width, const SampleTables& tables, unsigned char* out) {
  const unsigned char* c0 = row[0];
  const unsigned char* c1 = row[1];
  const unsigned char* c2 = row[2];
  const int s0 = shiftX[0];
  const int s1 = shiftX[1];
  auto at = [](const unsigned char* samples, int32_t x) {
    return Samples::Load(samples, static_cast<size_t>(x));
  };
  if constexpr (kStorage == Storage::k8) {
    int32_t x = 0;
#if defined(__SSE2__)
    {
      // Sixteen pixels at a time: chroma of full width or of every second
      // pixel, each sample's low byte where the scalar loop puts it.
      if (s0 == s1 && s0 <= 1) {
        const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
        for (; x + 16 <= width; x += 16) {
          __m128i v;
          __m128i u;
          if (s0 == 0) {
            v = Load16<Samples>(c0, x);
            u = Load16<Samples>(c1, x);
          } else {
            const __m128i halfV = Load8<Samples>(c0, x / 2);
            const __m128i halfU = Load8<Samples>(c1, x / 2);
            v = _mm_unpacklo_epi8(halfV, halfV);
            u = _mm_unpacklo_epi8(halfU, halfU);
          }
          const __m128i y = Load16<Samples>(c2, x);
          const __m128i vuLow = _mm_unpacklo_epi8(v, u);
          const __m128i vuHigh = _mm_unpackhi_epi8(v, u);
          const __m128i yaLow = _mm_unpacklo_epi8(y, opaque);
          const __m128i yaHigh = _mm_unpackhi_epi8(y, opaque);
          auto* to = reinterpret_cast<__m128i*>(out + 4 * static_cast<size_t>(x));
          _mm_storeu_si128(to + 0, _mm_unpacklo_epi16(vuLow, yaLow));
          _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(vuLow, yaLow));
          _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(vuHigh, yaHigh));
          _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(vuHigh, yaHigh));
        }
      }
    }
#endif
    for (; x < width; ++x) {
      out[4 * x + 0] = static_cast<unsigned char>(at(c0, x >> s0));
      out[4 * x + 1] = static_cast<unsigned char>(at(c1, x >> s1));
      out[4 * x + 2] = static_cast<unsigned char>(at(c2, x));
      out[4 * x + 3] = 255;
    }
  } else if constexpr (kStorage == Storage::k16) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t samples[4] = {at(c0, x >> s0), at(c1, x >> s1), at(c2, x), 65535};
      std::memcpy(out + 8 * static_cast<size_t>(x), samples, sizeof samples);
    }
  } else {
    // RGB: B, G, R all full size and on one scale; Y'CbCr: V, U on the
    // chroma scale, Y on the luma scale.
    const float* first = kRgb ? tables.luma.data() : tables.chroma.data();
    const float* third = tables.luma.data();
    auto* pixels = reinterpret_cast<float*>(out);
    int32_t x = 0;
#if defined(__SSE2__)
    if (s0 == s1) {
      // A chroma sample's two values looked up once for the pixels it
      // covers, each pixel stored whole.
      const int32_t group = int32_t{1} << s0;
      const __m128 opaque = _mm_set_ss(1.0f);
      for (int32_t cx = 0; x + group <= width; ++cx) {
        const __m128 vu =
            _mm_unpacklo_ps(_mm_set_ss(first[at(c0, cx)]), _mm_set_ss(first[at(c1, cx)]));
        for (const int32_t end = x + group; x < end; ++x) {
          const __m128 ya = _mm_unpacklo_ps(_mm_set_ss(third[at(c2, x)]), opaque);
          _mm_storeu_ps(pixels + 4 * static_cast<size_t>(x), _mm_movelh_ps(vu, ya));
        }
      }
    }
#endif
    for (; x < width; ++x) {
      pixels[4 * x + 0] = first[at(c0, x >> s0)];
      pixels[4 * x + 1] = first[at(c1, x >> s1)];
      pixels[4 * x + 2] = third[at(c2, x)];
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

// Rows first .. first + rows - 1 of the picture into the band's input frame.
template <Storage kStorage, bool kRgb, typename Samples>
void FillBand(const PictureBytes& picture, int32_t first, int32_t rows, LimitScratch& scratch) {
  const SampleTables& tables = TablesFor(picture.shape, scratch.state->tables);
  const auto width = static_cast<size_t>(picture.shape.width);
  if (!picture.shape.hasChroma) {
    // Mono: the chroma the module sees is neutral.
    scratch.state->neutral.resize(width * Samples::kBytes);
    const uint16_t neutral = ScaleOf(picture.shape.bitDepth).neutral;
    for (size_t x = 0; x < width; ++x) {
      Samples::Store(scratch.state->neutral.data(), x, neutral);
    }
  }
  unsigned char* out = scratch.state->input.pixels.data();
  const size_t rowBytes = scratch.state->input.rowBytes();
  for (int32_t y = first; y < first + rows; ++y, out += rowBytes) {
    RowBytes row = RowOf(picture, y);
    for (int k = 0; k < 3; ++k) {
      if (row.row[k] == nullptr) {
        row.row[k] = scratch.state->neutral.data();
        row.shiftX[k] = 0;
      }
    }
    EncodeRow<kStorage, kRgb, Samples>(row.row, row.shiftX, picture.shape.width, tables, out);
  }
}

constexpr size_t PixelBytes(Storage storage) {
  return storage == Storage::k8 ? 4 : storage == Storage::k16 ? 8 : 16;
}

// Marks (one byte a pixel, 0 or 1) are passed over a run at a time where none is set.
constexpr size_t kRun = 8;
inline bool NoneMarked(const uint8_t* marks) {
  uint64_t run;
  std::memcpy(&run, marks, sizeof run);
  return run == 0;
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
  int32_t x = 0;
#if defined(__SSE2__)
  if constexpr (kBytes == 16) {
    // Four pixels at a time; where one of them differs, each on its own.
    for (; x + 4 <= width; x += 4) {
      __m128i same[4];
      for (int k = 0; k < 4; ++k) {
        const size_t at = static_cast<size_t>(x + k) * kBytes;
        same[k] = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(before + at)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(after + at)));
      }
      const __m128i all =
          _mm_and_si128(_mm_and_si128(same[0], same[1]), _mm_and_si128(same[2], same[3]));
      if (_mm_movemask_epi8(all) == 0xFFFF) {
        std::memset(changed + x, 0, 4);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        changed[x + k] = _mm_movemask_epi8(same[k]) != 0xFFFF ? 1 : 0;
        count += changed[x + k];
      }
    }
  }
#endif
  for (; x < width; ++x) {
    const size_t at = static_cast<size_t>(x) * kBytes;
    changed[x] = std::memcmp(before + at, after + at, kBytes) != 0 ? 1 : 0;
    count += changed[x];
  }
  if (count > width / 8) {
    DecodeRow<kStorage, kRgb>(after, width, s, c0, c1, c2);
  } else if (count > 0) {
    constexpr auto kMarks = static_cast<int32_t>(kRun);
    for (int32_t from = 0; from < width; from += kMarks) {
      const int32_t to = std::min(from + kMarks, width);
      if (to - from == kMarks && NoneMarked(changed + from)) {
        continue;
      }
      for (int32_t i = from; i < to; ++i) {
        if (changed[i] != 0) {
          DecodeRow<kStorage, kRgb>(after + static_cast<size_t>(i) * kBytes, 1, s, c0 + i, c1 + i,
                                    c2 + i);
        }
      }
    }
  }
  return count;
}

// The square of a Cr, Cb pair's composite amplitude, by which a shared
// chroma sample is chosen (never negative).
inline float CompositeMagnitude(uint32_t cr, uint32_t cb, float neutral) {
  const float v = (static_cast<float>(cr) - neutral) * kCompositeV;
  const float u = (static_cast<float>(cb) - neutral) * kCompositeU;
  return v * v + u * u;
}

// A candidate for a shared chroma sample: the smallest composite amplitude
// wins, equal amplitudes go to the smaller Cr, then the smaller Cb, so the
// choice does not depend on the order the candidates come in. The order is
// one number's: the amplitude is never negative, so its bits order as it does.
inline uint64_t ChoiceKey(uint16_t cr, uint16_t cb, float neutral) {
  const float magnitude = CompositeMagnitude(cr, cb, neutral);
  uint32_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  return (uint64_t{bits} << 32) | (uint32_t{cr} << 16) | cb;
}
inline void Consider(ChromaChoice& choice, uint16_t cr, uint16_t cb, float neutral) {
  choice.key = std::min(choice.key, ChoiceKey(cr, cb, neutral));
}
inline uint16_t ChosenCr(const ChromaChoice& choice) {
  return static_cast<uint16_t>(choice.key >> 16);
}
inline uint16_t ChosenCb(const ChromaChoice& choice) {
  return static_cast<uint16_t>(choice.key);
}

// Every 8-bit Cr, Cb pair's place in the order Consider chooses by (index
// Cr + 256 Cb): composite amplitude, then Cr, then Cb. Made once for the run.
const std::vector<uint16_t>& ChromaRanks() {
  static const std::vector<uint16_t> ranks = [] {
    const float neutral = static_cast<float>(ScaleOf(8).neutral);
    std::vector<uint64_t> order(65536);
    for (uint32_t cr = 0; cr < 256; ++cr) {
      for (uint32_t cb = 0; cb < 256; ++cb) {
        order[cr * 256 + cb] =
            ChoiceKey(static_cast<uint16_t>(cr), static_cast<uint16_t>(cb), neutral);
      }
    }
    std::sort(order.begin(), order.end());
    std::vector<uint16_t> rank(65536);
    for (uint32_t place = 0; place < 65536; ++place) {
      const auto cr = static_cast<uint32_t>((order[place] >> 16) & 0xFFFF);
      const auto cb = static_cast<uint32_t>(order[place] & 0xFFFF);
      rank[cr + 256 * cb] = static_cast<uint16_t>(place);
    }
    return rank;
  }();
  return ranks;
}

// Whether every luma and chroma sample of the rows first .. first + rows - 1
// is below 256, as an 8-bit picture's are unless a sample carries stray bits.
template <typename Samples>
bool SamplesFitAByte(const PictureBytes& picture, int32_t first, int32_t rows) {
  if constexpr (std::is_same_v<Samples, NarrowSamples>) {
    return true;
  } else {
    const PictureShape& shape = picture.shape;
    const int32_t groupHeight = shape.hasChroma ? 1 << shape.chromaShiftY : 1;
    for (int p = 0; p < 3; ++p) {
      if (!shape.hasPlane(p)) {
        continue;
      }
      const int32_t begin = p == 0 ? first : first / groupHeight;
      const int32_t end = p == 0 ? first + rows : (first + rows + groupHeight - 1) / groupHeight;
      const auto count = static_cast<size_t>(shape.planeWidth(p));
      for (int32_t row = begin; row < end; ++row) {
        const unsigned char* samples =
            picture.planes[p] + static_cast<size_t>(row) * picture.rowBytes[p];
        uint16_t high = 0;
        size_t x = 0;
#if defined(__SSE2__)
        __m128i any = _mm_setzero_si128();
        for (; x + 8 <= count; x += 8) {
          any =
              _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * x)));
        }
        alignas(16) uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), any);
        for (const uint16_t lane : lanes) {
          high = static_cast<uint16_t>(high | lane);
        }
#endif
        for (; x < count; ++x) {
          high = static_cast<uint16_t>(high | Samples::Load(samples, x));
        }
        if (high > 255) {
          return false;
        }
      }
    }
    return true;
  }
}

#if defined(__SSE2__)
// The sum of a vector's two 64-bit lanes.
uint64_t LaneSum(__m128i sums) {
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  return lanes[0] + lanes[1];
}
#endif

// One rendered 8-bit row's luma (byte 2 of each pixel) into `luma`, marking
// in `moved` the samples that took a new value; returns how many did.
template <typename Samples>
uint64_t TakeLuma8(const unsigned char* after, int32_t width, unsigned char* luma, uint8_t* moved) {
  uint64_t count = 0;
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i one = _mm_set1_epi8(1);
  __m128i total = _mm_setzero_si128();
  for (; x + 16 <= width; x += 16) {
    __m128i y[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i pixels =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(after + 4 * x + 16 * k));
      y[k] = _mm_and_si128(_mm_srli_epi32(pixels, 16), low);
    }
    const __m128i result =
        _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
    const __m128i same = _mm_cmpeq_epi8(result, Load16<Samples>(luma, x));
    const __m128i flags = _mm_andnot_si128(same, one);
    Store16<Samples>(luma, x, result);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(moved + x), flags);
    total = _mm_add_epi64(total, _mm_sad_epu8(flags, _mm_setzero_si128()));
  }
  count = LaneSum(total);
#endif
  for (; x < width; ++x) {
    const uint16_t result = after[4 * x + 2];
    const auto at = static_cast<size_t>(x);
    moved[x] = result != Samples::Load(luma, at) ? 1 : 0;
    count += moved[x];
    Samples::Store(luma, at, result);
  }
  return count;
}

// ReadBand for 8-bit Y'CbCr samples that all fit a byte. The frame holds the
// samples exactly, so a pixel the module left alone comes back with its own:
// each luma sample is its pixel's result, and each shared chroma sample the
// smallest (by Consider's order) of its group's pixels' results, which is
// what the general way chooses, found by rank.
template <typename Samples>
uint64_t ReadBand8(const PictureBytes& picture, int32_t first, int32_t rows,
                   LimitScratch& scratch) {
  const PictureShape& shape = picture.shape;
  const int32_t width = shape.width;
  const unsigned char* before = scratch.state->input.pixels.data();
  const unsigned char* after = scratch.state->output.pixels.data();
  const size_t rowBytes = scratch.state->output.rowBytes();
  const int32_t end = first + rows;
  const int shiftX = shape.chromaShiftX;
  const int32_t groupWidth = 1 << shiftX;
  const int32_t groupHeight = shape.hasChroma ? 1 << shape.chromaShiftY : 1;
  const uint16_t* rank = shape.hasChroma ? ChromaRanks().data() : nullptr;
  scratch.state->moved.resize(4 * static_cast<size_t>(width));
  uint64_t moved = 0;
  for (int32_t yBegin = first; yBegin < end; yBegin += groupHeight) {
    const int32_t yEnd = std::min(end, yBegin + groupHeight);
    const int32_t groupRows = yEnd - yBegin;
    // Each row's luma, and which of its samples moved (none in a row that
    // came back as it went).
    std::array<const unsigned char*, 4> rendered{};
    std::array<uint8_t*, 4> lumaMoved{};
    bool any = false;
    for (int32_t r = 0; r < groupRows; ++r) {
      const size_t at = static_cast<size_t>(yBegin + r - first) * rowBytes;
      rendered[static_cast<size_t>(r)] = after + at;
      uint8_t* flags = scratch.state->moved.data() + static_cast<size_t>(r) * static_cast<size_t>(width);
      lumaMoved[static_cast<size_t>(r)] = flags;
      if (std::memcmp(before + at, after + at, static_cast<size_t>(width) * 4) == 0) {
        std::fill(flags, flags + width, uint8_t{0});
        continue;
      }
      any = true;
      moved += TakeLuma8<Samples>(after + at, width, PlaneRow(picture, 0, yBegin + r), flags);
    }
    if (!any || !shape.hasChroma) {
      continue;  // legal footage: most rows come back as they went
    }
    unsigned char* cr = PlaneRow(picture, 2, yBegin);
    unsigned char* cb = PlaneRow(picture, 1, yBegin);
    // One group the general way: the smallest of its pixels' pairs by rank.
    auto chooseGroup = [&](int32_t xBegin, int32_t cx) {
      const int32_t xEnd = std::min(width, xBegin + groupWidth);
      // The group's results; mostly one and the same pair.
      uint32_t pair = 0;
      std::memcpy(&pair, rendered[0] + 4 * static_cast<size_t>(xBegin), 2);
      uint32_t best = 0xFFFFFFFFu;  // rank << 16 | Cr + 256 Cb
      bool one = true;
      for (int32_t r = 0; r < groupRows && one; ++r) {
        for (int32_t x = xBegin; x < xEnd; ++x) {
          uint32_t other = 0;
          std::memcpy(&other, rendered[static_cast<size_t>(r)] + 4 * static_cast<size_t>(x), 2);
          one = one && other == pair;
        }
      }
      if (one) {
        best = pair;
      } else {
        for (int32_t r = 0; r < groupRows; ++r) {
          for (int32_t x = xBegin; x < xEnd; ++x) {
            uint32_t other = 0;
            std::memcpy(&other, rendered[static_cast<size_t>(r)] + 4 * static_cast<size_t>(x), 2);
            best = std::min(best, (uint32_t{rank[other]} << 16) | other);
          }
        }
      }
      const auto newCr = static_cast<uint16_t>(best & 0xFF);
      const auto newCb = static_cast<uint16_t>((best >> 8) & 0xFF);
      const auto at = static_cast<size_t>(cx);
      if (newCr == Samples::Load(cr, at) && newCb == Samples::Load(cb, at)) {
        return;
      }
      Samples::Store(cr, at, newCr);
      Samples::Store(cb, at, newCb);
      // Every pixel of the group changed now; those whose luma moved are counted already.
      for (int32_t r = 0; r < groupRows; ++r) {
        for (int32_t x = xBegin; x < xEnd; ++x) {
          moved += lumaMoved[static_cast<size_t>(r)][x] == 0 ? 1 : 0;
        }
      }
    };
    int32_t xBegin = 0;
    int32_t cx = 0;
#if defined(__SSE2__)
    if (shiftX == 1) {
      // Sixteen pixels, eight groups at a time, where each group's pixels
      // all came back with one Cr, Cb pair: that pair is the choice.
      const __m128i pairMask = _mm_set1_epi32(0xFFFF);
      const __m128i byteMask = _mm_set1_epi32(0xFF);
      const __m128i one = _mm_set1_epi8(1);
      __m128i total = _mm_setzero_si128();  // pixels counted for their chroma
      for (; xBegin + 16 <= width; xBegin += 16, cx += 8) {
        __m128i pairs[4][4];
        __m128i same = _mm_set1_epi32(-1);
        for (int32_t r = 0; r < groupRows; ++r) {
          for (int k = 0; k < 4; ++k) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                rendered[static_cast<size_t>(r)] + 4 * static_cast<size_t>(xBegin) + 16 * k));
            pairs[r][k] = _mm_and_si128(pixels, pairMask);
            const __m128i neighbour = _mm_shuffle_epi32(pairs[r][k], _MM_SHUFFLE(2, 3, 0, 1));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(pairs[r][k], neighbour));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(pairs[r][k], pairs[0][k]));
          }
        }
        if (_mm_movemask_epi8(same) != 0xFFFF) {
          for (int32_t g = 0; g < 8; ++g) {
            chooseGroup(xBegin + 2 * g, cx + g);
          }
          continue;
        }
        __m128i even[4];
        for (int k = 0; k < 4; ++k) {
          even[k] = _mm_shuffle_epi32(pairs[0][k], _MM_SHUFFLE(3, 1, 2, 0));
        }
        const __m128i low = _mm_unpacklo_epi64(even[0], even[1]);   // groups 0..3
        const __m128i high = _mm_unpacklo_epi64(even[2], even[3]);  // groups 4..7
        const __m128i newCr = _mm_packus_epi16(
            _mm_packs_epi32(_mm_and_si128(low, byteMask), _mm_and_si128(high, byteMask)),
            _mm_setzero_si128());
        const __m128i newCb = _mm_packus_epi16(
            _mm_packs_epi32(_mm_srli_epi32(low, 8), _mm_srli_epi32(high, 8)), _mm_setzero_si128());
        const __m128i kept = _mm_and_si128(_mm_cmpeq_epi8(newCr, Load8<Samples>(cr, cx)),
                                           _mm_cmpeq_epi8(newCb, Load8<Samples>(cb, cx)));
        Store8<Samples>(cr, cx, newCr);
        Store8<Samples>(cb, cx, newCb);
        // A pixel of a group whose chroma moved counts unless its luma did.
        const __m128i chromaMoved = _mm_andnot_si128(kept, _mm_set1_epi8(-1));
        const __m128i perPixel = _mm_and_si128(_mm_unpacklo_epi8(chromaMoved, chromaMoved), one);
        for (int32_t r = 0; r < groupRows; ++r) {
          const __m128i lumaFlags = _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(lumaMoved[static_cast<size_t>(r)] + xBegin));
          total = _mm_add_epi64(
              total, _mm_sad_epu8(_mm_andnot_si128(lumaFlags, perPixel), _mm_setzero_si128()));
        }
      }
      moved += LaneSum(total);
    }
#endif
    for (; xBegin < width; xBegin += groupWidth, ++cx) {
      chooseGroup(xBegin, cx);
    }
  }
  return moved;
}

// Rows first .. first + rows - 1 (whole chroma rows) of `picture`, which holds
// the input's samples, take the band's results: the pixels the module changed
// get theirs, a pixel it left alone keeps its samples as they are. Returns the
// pixels whose luma or covering chroma now differ.
template <Storage kStorage, bool kRgb, typename Samples>
uint64_t ReadBand(const PictureBytes& picture, int32_t first, int32_t rows, LimitScratch& scratch) {
  if constexpr (kStorage == Storage::k8 && !kRgb) {
    if (scratch.quickBytes && SamplesFitAByte<Samples>(picture, first, rows)) {
      return ReadBand8<Samples>(picture, first, rows, scratch);
    }
  }
  const PictureShape& shape = picture.shape;
  const DepthScale scale = ScaleOf(shape.bitDepth);
  const auto width = static_cast<size_t>(shape.width);
  const unsigned char* before = scratch.state->input.pixels.data();
  const unsigned char* after = scratch.state->output.pixels.data();
  const size_t rowBytes = scratch.state->output.rowBytes();
  scratch.state->row.resize(3 * width);
  uint16_t* c0 = scratch.state->row.data();
  uint16_t* c1 = c0 + width;
  uint16_t* c2 = c1 + width;
  scratch.state->changed.resize(width);
  uint8_t* changed = scratch.state->changed.data();
  auto decode = [&](int32_t y) {
    const size_t at = static_cast<size_t>(y - first) * rowBytes;
    return DecodeChangedPixels<kStorage, kRgb>(before + at, after + at, shape.width, scale, c0, c1,
                                               c2, changed);
  };
  auto load = [](const unsigned char* row, size_t x) { return Samples::Load(row, x); };
  auto store = [](unsigned char* row, size_t x, uint16_t value) { Samples::Store(row, x, value); };
  const std::array<int, 3> planes = LayoutPlanes(shape.family);
  const bool shared = shape.hasChroma && (shape.chromaShiftX != 0 || shape.chromaShiftY != 0);
  const int32_t end = first + rows;
  uint64_t moved = 0;
  if (kRgb || !shared) {
    scratch.state->moved.resize(width);
    uint8_t* differs = scratch.state->moved.data();
    const int count = shape.hasChroma ? 3 : 1;
    for (int32_t y = first; y < end; ++y) {
      if (decode(y) == 0) {
        continue;
      }
      std::fill(differs, differs + width, uint8_t{0});
      const std::array<const uint16_t*, 3> samples{c0, c1, c2};
      for (int k = 3 - count; k < 3; ++k) {
        unsigned char* plane = PlaneRow(picture, planes[k], y);
        for (size_t x = 0; x < width; ++x) {
          const uint16_t before = load(plane, x);
          const uint16_t after = changed[x] != 0 ? samples[k][x] : before;
          store(plane, x, after);
          differs[x] = static_cast<uint8_t>(differs[x] | (after != before ? 1 : 0));
        }
      }
      for (size_t x = 0; x < width; ++x) {
        moved += differs[x];
      }
    }
    return moved;
  }
  const int32_t chromaWidth = shape.planeWidth(1);
  const int32_t groupHeight = 1 << shape.chromaShiftY;
  const int shiftX = shape.chromaShiftX;
  std::vector<ChromaChoice>& choices = scratch.state->chroma;
  choices.resize(static_cast<size_t>(chromaWidth));
  // Per group: which luma samples took a new value, row by row, then which
  // chroma samples did.
  scratch.state->moved.resize(static_cast<size_t>(groupHeight + 1) * width +
                       static_cast<size_t>(chromaWidth));
  uint8_t* chromaMoved = scratch.state->moved.data() + static_cast<size_t>(groupHeight) * width;
  const float neutral = static_cast<float>(scale.neutral);
  for (int32_t cy = first >> shape.chromaShiftY; cy * groupHeight < end; ++cy) {
    // The choices are made ready at the group's first changed row: a group
    // of rows that all came back as they went costs nothing more.
    bool started = false;
    bool keptRow = false;  // a row before that came back as it went
    const int32_t yBegin = cy * groupHeight;
    const int32_t yEnd = std::min(end, yBegin + groupHeight);
    for (int32_t y = yBegin; y < yEnd; ++y) {
      uint8_t* lumaMoved = scratch.state->moved.data() + static_cast<size_t>(y - yBegin) * width;
      std::fill(lumaMoved, lumaMoved + width, uint8_t{0});
      if (decode(y) == 0) {
        if (started) {
          for (ChromaChoice& choice : choices) {
            choice.keptPixel = 1;
          }
        }
        keptRow = true;
        continue;
      }
      if (!started) {
        std::fill(choices.begin(), choices.end(),
                  ChromaChoice{kNoChoice, 0, static_cast<uint8_t>(keptRow ? 1 : 0)});
        started = true;
      }
      unsigned char* luma = PlaneRow(picture, 0, y);
      for (size_t from = 0; from < width; from += kRun) {
        const size_t to = std::min(from + kRun, width);
        if (to - from == kRun && NoneMarked(changed + from)) {
          for (size_t g = from >> shiftX; g <= (to - 1) >> shiftX; ++g) {
            choices[g].keptPixel = 1;
          }
          continue;
        }
        for (size_t x = from; x < to; ++x) {
          ChromaChoice& choice = choices[x >> shiftX];
          if (changed[x] == 0) {
            choice.keptPixel = 1;
            continue;
          }
          const uint16_t before = load(luma, x);
          store(luma, x, c2[x]);  // each pixel its own result
          lumaMoved[x] = c2[x] != before ? 1 : 0;
          choice.changedPixel = 1;
          Consider(choice, c0[x], c1[x], neutral);
        }
      }
    }
    if (!started) {
      continue;  // every group keeps its samples
    }
    unsigned char* cr = PlaneRow(picture, 2, yBegin);
    unsigned char* cb = PlaneRow(picture, 1, yBegin);
    for (int32_t cx = 0; cx < chromaWidth; ++cx) {
      const auto at = static_cast<size_t>(cx);
      ChromaChoice& choice = choices[at];
      chromaMoved[at] = 0;
      if (choice.changedPixel == 0) {
        continue;  // a group none of whose pixels changed keeps its samples
      }
      const uint16_t oldCr = load(cr, at);
      const uint16_t oldCb = load(cb, at);
      if (choice.keptPixel != 0) {
        Consider(choice, oldCr, oldCb, neutral);  // what the unchanged pixels hold
      }
      const uint16_t newCr = ChosenCr(choice);
      const uint16_t newCb = ChosenCb(choice);
      store(cr, at, newCr);
      store(cb, at, newCb);
      chromaMoved[at] = newCr != oldCr || newCb != oldCb ? 1 : 0;
    }
    // The chroma verdicts once at each pixel, then every row of the group
    // counted beside them.
    uint8_t* chromaAtPixel = chromaMoved + chromaWidth;
    for (size_t x = 0; x < width; ++x) {
      chromaAtPixel[x] = chromaMoved[x >> shiftX];
    }
    for (int32_t y = yBegin; y < yEnd; ++y) {
      const uint8_t* lumaMoved = scratch.state->moved.data() + static_cast<size_t>(y - yBegin) * width;
      uint32_t row = 0;
      for (size_t x = 0; x < width; ++x) {
        row += static_cast<uint32_t>(lumaMoved[x] | chromaAtPixel[x]);
      }
      moved += row;
    }
  }
  return moved;
}

// Runs `run.template operator()<storage, rgb, samples>()` for the picture's
// own storage, family and sample size.
template <typename Run>
uint64_t Dispatch(const PictureBytes& picture, Run&& run) {
  const bool rgb = picture.shape.family == SampleFamily::kRgb;
  switch (StorageOf(picture.shape)) {
    case Storage::k8:
      if (picture.sampleBytes == 1) {
        return rgb ? run.template operator()<Storage::k8, true, NarrowSamples>()
                   : run.template operator()<Storage::k8, false, NarrowSamples>();
      }
      return rgb ? run.template operator()<Storage::k8, true, WideSamples>()
                 : run.template operator()<Storage::k8, false, WideSamples>();
    case Storage::k16:
      return rgb ? run.template operator()<Storage::k16, true, WideSamples>()
                 : run.template operator()<Storage::k16, false, WideSamples>();
    case Storage::kFloat:
      return rgb ? run.template operator()<Storage::kFloat, true, WideSamples>()
                 : run.template operator()<Storage::kFloat, false, WideSamples>();
  }
  return 0;
}

void PrepareFrame(Frame& frame, uint32_t format, int32_t width, int32_t height) {
  if (frame.format != format || frame.width != width || frame.height != height) {
    frame = MakeFrame(format, width, height);
  }
}

// Rows per render command: whole chroma rows (a group's pixels decide its
// chroma together), the whole picture with the split view on.
int32_t BandRowsOf(EffectSession& session, const PictureShape& shape, uint32_t format,
                   int32_t asked) {
  if (session.parameter(kParamShowSplitView).valueArea.checkbox.value != 0) {
    return shape.height;
  }
  int64_t rows = asked;
  if (rows <= 0) {
    const size_t rowBytes = static_cast<size_t>(shape.width) * BytesPerPixel(format);
    rows = static_cast<int64_t>(std::max<size_t>(kBandBytes / rowBytes, 1));
  }
  const int64_t group = int64_t{1} << shape.chromaShiftY;
  rows = (rows + group - 1) / group * group;
  return static_cast<int32_t>(std::min<int64_t>(rows, shape.height));
}

// The band's first `rows` rows through the module. The frames keep the band's
// size, so the last, shorter band allocates nothing.
void RenderBand(EffectSession& session, LimitScratch& scratch, int32_t rows) {
  const int32_t full = scratch.state->input.height;
  scratch.state->input.height = rows;
  scratch.state->output.height = rows;
  try {
    session.Render(scratch.state->input, scratch.state->output);
  } catch (...) {
    scratch.state->input.height = full;
    scratch.state->output.height = full;
    throw;
  }
  scratch.state->input.height = full;
  scratch.state->output.height = full;
}

uint64_t LimitBands(EffectSession& session, const PictureBytes& picture, LimitScratch& scratch) {
  if (!scratch.state) {
    scratch.state = std::make_unique<detail::BandState>();  // a scratch moved from
  }
  const PictureShape& shape = picture.shape;
  const uint32_t format = RenderFormatOf(shape);
  const int32_t bandRows = BandRowsOf(session, shape, format, scratch.bandRows);
  PrepareFrame(scratch.state->input, format, shape.width, bandRows);
  PrepareFrame(scratch.state->output, format, shape.width, bandRows);
  return Dispatch(picture, [&]<Storage kStorage, bool kRgb, typename Samples>() {
    uint64_t moved = 0;
    for (int32_t first = 0; first < shape.height; first += bandRows) {
      const int32_t rows = std::min(bandRows, shape.height - first);
      FillBand<kStorage, kRgb, Samples>(picture, first, rows, scratch);
      RenderBand(session, scratch, rows);
      moved += ReadBand<kStorage, kRgb, Samples>(picture, first, rows, scratch);
    }
    return moved;
  });
}

// `out` takes `in`'s description with every plane sized (contents left to the caller).
void Describe(const PlanarPicture& in, PlanarPicture& out) {
  if (&in == &out) {
    return;
  }
  static_cast<PictureShape&>(out) = in;
  for (int p = 0; p < 4; ++p) {
    out.planes[p].resize(in.planes[p].size());
  }
}

// The description's own limits, whatever holds the samples.
void CheckShape(const PictureShape& picture) {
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
}

}  // namespace

void CheckPicture(const PlanarPicture& picture) {
  CheckShape(picture);
  for (int p = 0; p < 4; ++p) {
    if (picture.hasPlane(p) && picture.planes[p].size() != picture.planeSamples(p)) {
      throw ToolError("cannot limit the picture: plane " + std::to_string(p) + " holds " +
                      std::to_string(picture.planes[p].size()) + " samples, not " +
                      std::to_string(picture.planeSamples(p)));
    }
  }
}

void CheckPicture(const PictureBytes& picture) {
  CheckShape(picture.shape);
  const size_t wanted = picture.shape.bitDepth > 8 ? 2 : 1;
  if (picture.sampleBytes != 2 && static_cast<size_t>(picture.sampleBytes) != wanted) {
    throw ToolError("cannot limit the picture: " + std::to_string(picture.shape.bitDepth) +
                    "-bit samples in " + std::to_string(picture.sampleBytes) + " bytes");
  }
  for (int p = 0; p < 4; ++p) {
    if (picture.shape.hasPlane(p) &&
        (picture.planes[p] == nullptr ||
         picture.rowBytes[p] < static_cast<size_t>(picture.shape.planeWidth(p)) *
                                   static_cast<size_t>(picture.sampleBytes))) {
      throw ToolError("cannot limit the picture: plane " + std::to_string(p) +
                      " does not hold its rows");
    }
  }
}

uint32_t RenderFormatOf(const PictureShape& picture) {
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

LimitScratch::LimitScratch() : state(std::make_unique<detail::BandState>()) {}
LimitScratch::~LimitScratch() = default;
LimitScratch::LimitScratch(LimitScratch&&) noexcept = default;
LimitScratch& LimitScratch::operator=(LimitScratch&&) noexcept = default;

const Frame& LimitScratch::bandInput() const {
  static const Frame kNone;
  return state ? state->input : kNone;
}
const Frame& LimitScratch::bandOutput() const {
  static const Frame kNone;
  return state ? state->output : kNone;
}

uint64_t LimitPicture(EffectSession& session, const PlanarPicture& in, PlanarPicture& out,
                      LimitScratch& scratch) {
  CheckPicture(in);
  // Every sample starts as the input's; the pixels the module changed get
  // their results. The limiter returns alpha as it came: the plane is kept.
  Describe(in, out);
  if (&in != &out) {
    out.planes = in.planes;
  }
  return LimitBands(session, BytesOf(out), scratch);
}

uint64_t LimitPictureInPlace(EffectSession& session, const PictureBytes& picture,
                             LimitScratch& scratch) {
  CheckPicture(picture);
  return LimitBands(session, picture, scratch);
}

}  // namespace vltool
