// The frame kernels of BandKernels.h (FrameKernels, takeChanged), written
// once for lanes `L` with the members of Sse2SampleLanes.h, or for none (`L`
// void): the reference, whose scalar steps also finish every row the lanes
// leave. The float frames' fill and read step by the lanes' width, so the
// wider sets (Avx2SampleLanes.h, Avx512SampleLanes.h) build them too. The
// lanes compute what the reference computes with the same IEEE operations
// in the same order (a sample's float is its code less the offset, over the
// range; a float's code is the bounded value times the range plus the
// offset, rounded as QuantizeSample rounds), so every set gives the
// reference's bits. Included once per set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/CodecLanes.h"
#include "convert/SampleCodec.h"
#include "tools/planar/BandKernels.h"
#include "tools/planar/BandLayout.h"

namespace vltool::detail {
namespace {

template <typename L>
constexpr bool kHasFrameLanes = !std::is_void_v<L>;

namespace cv = vl::converter;

// Eight 16-bit samples covering pixels x .. x + 7 of a row whose samples
// lie `shift` columns apart, one per pixel.
template <typename L>
typename L::I LoadCovering(const unsigned char* row, int32_t x, int shift) {
  using I = typename L::I;
  if (shift == 0) {
    return L::LoadBytes(row + 2 * static_cast<size_t>(x));
  }
  const unsigned char* at = row + 2 * static_cast<size_t>(x >> shift);
  if (shift == 1) {
    const I half = L::LoadHalfBytes(at);
    return L::LowWords(half, half);
  }
  const I quarter = L::LoadQuarterBytes(at);
  const I pairs = L::LowWords(quarter, quarter);
  return L::Low32(pairs, pairs);
}

template <typename L>
void EncodeRow16(const std::array<const unsigned char*, 3>& row, const std::array<int, 3>& shiftX,
                 int32_t width, unsigned char* out) {
  auto at = [](const unsigned char* samples, int32_t x) {
    return WideSamples::Load(samples, static_cast<size_t>(x));
  };
  int32_t x = 0;
  if constexpr (kHasFrameLanes<L>) {
    using I = typename L::I;
    if (shiftX[0] == shiftX[1] && shiftX[2] == 0) {
      const I opaque = L::SetWords(0xFFFF);
      for (; x + 8 <= width; x += 8) {
        const I v = LoadCovering<L>(row[0], x, shiftX[0]);
        const I u = LoadCovering<L>(row[1], x, shiftX[1]);
        const I y = L::LoadBytes(row[2] + 2 * static_cast<size_t>(x));
        const I vuLow = L::LowWords(v, u);
        const I vuHigh = L::HighWords(v, u);
        const I yaLow = L::LowWords(y, opaque);
        const I yaHigh = L::HighWords(y, opaque);
        unsigned char* to = out + 8 * static_cast<size_t>(x);
        L::StoreBytes(to, L::Low32(vuLow, yaLow));
        L::StoreBytes(to + 16, L::High32(vuLow, yaLow));
        L::StoreBytes(to + 32, L::Low32(vuHigh, yaHigh));
        L::StoreBytes(to + 48, L::High32(vuHigh, yaHigh));
      }
    }
  }
  for (; x < width; ++x) {
    const uint16_t samples[4] = {at(row[0], x >> shiftX[0]), at(row[1], x >> shiftX[1]),
                                 at(row[2], x), 65535};
    std::memcpy(out + 8 * static_cast<size_t>(x), samples, sizeof samples);
  }
}

// RGB: B, G, R all full size and on one scale, `first` the table of each;
// Y'CbCr: V, U on the chroma scale (`first`), Y on the luma scale (`third`).
template <typename L, bool kRgb>
void EncodeFloatRow(const std::array<const unsigned char*, 3>& row,
                    const std::array<int, 3>& shiftX, int32_t width, const float* first,
                    const float* third, const FloatCodes& codes, unsigned char* out) {
  const unsigned char* c0 = row[0];
  const unsigned char* c1 = row[1];
  const unsigned char* c2 = row[2];
  const int s0 = shiftX[0];
  const int s1 = shiftX[1];
  auto at = [](const unsigned char* samples, int32_t x) {
    return WideSamples::Load(samples, static_cast<size_t>(x));
  };
  auto* pixels = reinterpret_cast<float*>(out);
  int32_t x = 0;
  if constexpr (kHasFrameLanes<L>) {
    using F = typename L::F;
    if (s0 == s1 && s0 <= 2 && shiftX[2] == 0) {
      // The tables' own arithmetic: (code - offset) / range, each lane; a
      // lane's sample is the one covering the pixel StorePixels puts there.
      auto unit = [&](typename L::I words, int k) {
        F code = L::Int32ToFloats(words);
        if constexpr (!kRgb) {
          code = L::Sub(code, L::Set(codes.offset[static_cast<size_t>(k)]));
        }
        return L::Div(code, L::Set(codes.range[static_cast<size_t>(k)]));
      };
      const F opaque = L::Set(1.0f);
      constexpr int32_t kStep = L::kLanes;
      for (; x + kStep <= width; x += kStep) {
        const size_t chroma = 2 * static_cast<size_t>(x >> s0);
        const F v = unit(L::CoveringWords32(c0 + chroma, s0), 0);
        const F u = unit(L::CoveringWords32(c1 + chroma, s1), 1);
        const F y = unit(L::CoveringWords32(c2 + 2 * static_cast<size_t>(x), 0), 2);
        L::StorePixels(pixels + 4 * static_cast<size_t>(x), v, u, y, opaque);
      }
    }
  } else if (s0 == s1) {
    // A chroma sample's two values looked up once for the pixels it
    // covers, each pixel stored whole.
    const int32_t group = int32_t{1} << s0;
    for (int32_t cx = 0; x + group <= width; ++cx) {
      const float v = first[at(c0, cx)];
      const float u = first[at(c1, cx)];
      for (const int32_t end = x + group; x < end; ++x) {
        const float pixel[4] = {v, u, third[at(c2, x)], 1.0f};
        std::memcpy(pixels + 4 * static_cast<size_t>(x), pixel, sizeof pixel);
      }
    }
  }
  for (; x < width; ++x) {
    pixels[4 * x + 0] = first[at(c0, x >> s0)];
    pixels[4 * x + 1] = first[at(c1, x >> s1)];
    pixels[4 * x + 2] = third[at(c2, x)];
    pixels[4 * x + 3] = 1.0f;
  }
}

template <typename L>
void DecodeRow8(const unsigned char* in, int32_t width, uint16_t* c0, uint16_t* c1, uint16_t* c2) {
  int32_t x = 0;
  if constexpr (kHasFrameLanes<L>) {
    using I = typename L::I;
    const I low = L::SetWords32(0xFF);
    for (; x + 8 <= width; x += 8) {
      const I a = L::LoadBytes(in + 4 * static_cast<size_t>(x));
      const I b = L::LoadBytes(in + 4 * static_cast<size_t>(x) + 16);
      L::StoreBytes(c0 + x, L::Narrow32To16(L::AndBits(a, low), L::AndBits(b, low)));
      L::StoreBytes(c1 + x, L::Narrow32To16(L::AndBits(L::template ShiftRight32<8>(a), low),
                                            L::AndBits(L::template ShiftRight32<8>(b), low)));
      L::StoreBytes(c2 + x, L::Narrow32To16(L::AndBits(L::template ShiftRight32<16>(a), low),
                                            L::AndBits(L::template ShiftRight32<16>(b), low)));
    }
  }
  for (; x < width; ++x) {
    c0[x] = in[4 * x + 0];
    c1[x] = in[4 * x + 1];
    c2[x] = in[4 * x + 2];
  }
}

template <typename L>
void DecodeRow16(const unsigned char* in, int32_t width, uint16_t* c0, uint16_t* c1, uint16_t* c2) {
  int32_t x = 0;
  if constexpr (kHasFrameLanes<L>) {
    using I = typename L::I;
    for (; x + 8 <= width; x += 8) {
      // Two pixels a register; words sorted by component in two rounds.
      const unsigned char* from = in + 8 * static_cast<size_t>(x);
      const I p0 = L::LoadBytes(from);
      const I p1 = L::LoadBytes(from + 16);
      const I p2 = L::LoadBytes(from + 32);
      const I p3 = L::LoadBytes(from + 48);
      const I t0 = L::LowWords(p0, p1);   // v0 v2 u0 u2 y0 y2 a0 a2
      const I t1 = L::HighWords(p0, p1);  // v1 v3 u1 u3 y1 y3 a1 a3
      const I t2 = L::LowWords(p2, p3);
      const I t3 = L::HighWords(p2, p3);
      const I vu0 = L::LowWords(t0, t1);  // v0 v1 v2 v3 u0 u1 u2 u3
      const I ya0 = L::HighWords(t0, t1);
      const I vu1 = L::LowWords(t2, t3);
      const I ya1 = L::HighWords(t2, t3);
      L::StoreBytes(c0 + x, L::Low64(vu0, vu1));
      L::StoreBytes(c1 + x, L::High64(vu0, vu1));
      L::StoreBytes(c2 + x, L::Low64(ya0, ya1));
    }
  }
  for (; x < width; ++x) {
    uint16_t samples[4];
    std::memcpy(samples, in + 8 * static_cast<size_t>(x), sizeof samples);
    c0[x] = samples[0];
    c1[x] = samples[1];
    c2[x] = samples[2];
  }
}

template <typename L, bool kRgb>
void DecodeFloatRow(const unsigned char* in, int32_t width, const FloatCodes& codes, uint16_t* c0,
                    uint16_t* c1, uint16_t* c2) {
  const auto* pixels = reinterpret_cast<const float*>(in);
  int32_t x = 0;
  if constexpr (kHasFrameLanes<L>) {
    using F = typename L::F;
    // The bounded value times the range plus the offset, rounded as
    // QuantizeSample rounds (RoundForQuantizing), then truncated.
    auto code = [&](F value, int k) {
      const cv::CodecLanes<L> bounded = cv::BoundForIntegerOutput(cv::CodecLanes<L>{value});
      F c = L::Mul(bounded.value, L::Set(codes.range[static_cast<size_t>(k)]));
      if constexpr (!kRgb) {
        c = L::Add(c, L::Set(codes.offset[static_cast<size_t>(k)]));
      }
      F r = L::Add(c, L::Set(cv::kRoundingBias));
      r = L::Max(r, L::Set(0.0f));
      return L::Truncate(L::Min(r, L::Set(codes.maximum)));
    };
    // Two registers of pixels a step, each component's codes put back in
    // pixel order and stored as words.
    constexpr int32_t kStep = 2 * L::kLanes;
    for (; x + kStep <= width; x += kStep) {
      F a[4];
      F b[4];
      L::LoadPixels(pixels + 4 * static_cast<size_t>(x), a[0], a[1], a[2], a[3]);
      L::LoadPixels(pixels + 4 * static_cast<size_t>(x + L::kLanes), b[0], b[1], b[2], b[3]);
      uint16_t* to[3] = {c0, c1, c2};
      for (int k = 0; k < 3; ++k) {
        L::StoreAsWords(to[k] + x, L::InPixelOrder(code(a[k], k)), L::InPixelOrder(code(b[k], k)));
      }
    }
  }
  // The reference: WorkingToYCbCr's steps (for RGB the bounded value times
  // the full range, no offset), one sample at a time.
  auto sample = [&](float value, int k) {
    float c = cv::BoundForIntegerOutput(value) * codes.range[static_cast<size_t>(k)];
    if constexpr (!kRgb) {
      c = c + codes.offset[static_cast<size_t>(k)];
    }
    return cv::QuantizeSample<uint16_t>(c, codes.maximum);
  };
  for (; x < width; ++x) {
    c0[x] = sample(pixels[4 * x + 0], 0);
    c1[x] = sample(pixels[4 * x + 1], 1);
    c2[x] = sample(pixels[4 * x + 2], 2);
  }
}

// Pixels of kBytes (4 or 8) bytes: which differ.
template <typename L, size_t kBytes>
int32_t MarkChangedPixels(const unsigned char* before, const unsigned char* after, int32_t width,
                          uint8_t* changed) {
  int32_t count = 0;
  int32_t x = 0;
  if constexpr (requires { L::template ChangedPixelFlags<kBytes>(before, after); }) {
    // Lanes that compare whole pixels into mask bits: a flag a lane, four
    // registers of them a step.
    using I = typename L::I;
    constexpr int32_t kLanes = L::kLanes;
    I total = L::Zero();
    for (; x + 4 * kLanes <= width; x += 4 * kLanes) {
      I flags[4];
      for (int q = 0; q < 4; ++q) {
        const size_t at = static_cast<size_t>(x + kLanes * q) * kBytes;
        flags[q] = L::template ChangedPixelFlags<kBytes>(before + at, after + at);
        total = L::Add32(total, flags[q]);
      }
      L::StoreAsBytes(changed + x, flags[0], flags[1], flags[2], flags[3]);
    }
    count = static_cast<int32_t>(L::Total32(total));
  } else if constexpr (kHasFrameLanes<L>) {
    using I = typename L::I;
    const I one = L::SetWords32(1);
    I total = L::Zero();
    // One 32-bit lane of flags a pixel, sixteen (or eight) pixels a step.
    auto sameAt = [&](size_t at) {
      return L::Eq32(L::LoadBytes(before + at), L::LoadBytes(after + at));
    };
    if constexpr (kBytes == 4) {
      for (; x + 16 <= width; x += 16) {
        I f[4];
        for (int k = 0; k < 4; ++k) {
          f[k] = L::AndNotBits(sameAt(4 * static_cast<size_t>(x) + 16 * k), one);
        }
        const I flags = L::Narrow16To8(L::Narrow32To16(f[0], f[1]), L::Narrow32To16(f[2], f[3]));
        L::StoreBytes(changed + x, flags);
        total = L::AddByteSums(total, flags);
      }
    } else {
      for (; x + 8 <= width; x += 8) {
        I f[4];
        for (int k = 0; k < 4; ++k) {
          const I same = sameAt(8 * static_cast<size_t>(x) + 16 * k);
          f[k] = L::EvenFirst32(L::AndBits(same, L::SwapPairs32(same)));  // p0 p1 p0 p1
        }
        const I first = L::AndNotBits(L::Low64(f[0], f[1]), one);
        const I second = L::AndNotBits(L::Low64(f[2], f[3]), one);
        const I flags = L::Narrow16To8(L::Narrow32To16(first, second), L::Zero());
        L::StoreHalfBytes(changed + x, flags);
        total = L::AddByteSums(total, flags);
      }
    }
    count = static_cast<int32_t>(L::Total64(total));
  }
  for (; x < width; ++x) {
    const size_t at = static_cast<size_t>(x) * kBytes;
    changed[x] = std::memcmp(before + at, after + at, kBytes) != 0 ? 1 : 0;
    count += changed[x];
  }
  return count;
}

template <typename L, typename Samples>
void TakeChanged(const uint8_t* changed, const uint16_t* decoded, int32_t width,
                 unsigned char* plane, uint8_t* differs) {
  int32_t x = 0;
  if constexpr (kHasFrameLanes<L>) {
    using I = typename L::I;
    // A word a pixel, a register of them a step.
    constexpr int32_t kStep = L::kBytes / 2;
    const I one = L::SetWords(1);
    for (; x + kStep <= width; x += kStep) {
      const I keep = L::Eq16(L::LoadBytesAs16(changed + x), L::Zero());
      I old;
      if constexpr (Samples::kBytes == 1) {
        old = L::LoadBytesAs16(plane + x);
      } else {
        old = L::LoadBytes(plane + 2 * static_cast<size_t>(x));
      }
      const I taken = L::SelectBits(keep, old, L::LoadBytes(decoded + x));
      if constexpr (Samples::kBytes == 1) {
        L::StoreWordsAsBytes(plane + x, taken);
      } else {
        L::StoreBytes(plane + 2 * static_cast<size_t>(x), taken);
      }
      const I moved = L::AndNotBits(L::Eq16(taken, old), one);
      L::StoreWordsAsBytes(differs + x, L::OrBits(L::LoadBytesAs16(differs + x), moved));
    }
  }
  for (; x < width; ++x) {
    const auto at = static_cast<size_t>(x);
    const uint16_t before = Samples::Load(plane, at);
    const uint16_t after = changed[x] != 0 ? decoded[x] : before;
    Samples::Store(plane, at, after);
    differs[x] = static_cast<uint8_t>(differs[x] | (after != before ? 1 : 0));
  }
}

template <typename L>
constexpr FrameKernels FrameKernelsOn() {
  return {EncodeRow16<L>,
          {EncodeFloatRow<L, false>, EncodeFloatRow<L, true>},
          DecodeRow8<L>,
          DecodeRow16<L>,
          {DecodeFloatRow<L, false>, DecodeFloatRow<L, true>},
          MarkChangedPixels<L, 4>,
          MarkChangedPixels<L, 8>};
}

}  // namespace
}  // namespace vltool::detail
