// The conversions ConvertImage runs (SSE2, AVX2, AVX-512) and the plain block
// conversion against the pixel-at-a-time one, byte for byte, for every pair
// of layouts, and the rounding they rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/RowConversion.h"
#include "convert/RowConversionKernels.h"
#include "convert/SampleQuantize.h"
#include "isa/InstructionSet.h"

namespace vl::converter {
namespace {

// Random samples; for float layouts a mix of ordinary values, values far out
// of range and the special ones, those last two kinds with the probability
// `specialShare`.
std::vector<unsigned char> RandomRow(const PixelFormatTraits& f, std::size_t pixels,
                                     std::mt19937& random, double specialShare) {
  std::vector<unsigned char> row(pixels * f.bytesPerPixel);
  if (f.sample != SampleType::kFloat32) {
    for (unsigned char& b : row) {
      b = static_cast<unsigned char>(random());
    }
    return row;
  }
  const float specials[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -0.5f,
                            1e-40f,
                            3e38f,
                            -3e38f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::bit_cast<float>(0xffc01234u),   // a NaN with a payload
                            std::bit_cast<float>(0x7f80faffu)};  // a signalling NaN
  std::uniform_real_distribution<float> ordinary(-0.75f, 1.25f);
  std::bernoulli_distribution special(specialShare);
  for (std::size_t i = 0; i < row.size(); i += 4) {
    const float v = special(random) ? specials[random() % std::size(specials)] : ordinary(random);
    std::memcpy(&row[i], &v, 4);
  }
  return row;
}

ConvertRowFunction Selected(std::size_t s, std::size_t d) {
  return kConvertRowFunctions[s][d];
}
ConvertRowFunction InBlocks(std::size_t s, std::size_t d) {
  return kConvertRowInBlocksFunctions[s][d];
}

// Every faster conversion, each on the instruction set it needs.
struct Fast {
  const char* name;
  InstructionSet needs;
  ConvertRowFunction (*function)(std::size_t src, std::size_t dst);
};
const Fast kFastConversions[] = {
    {"the SSE2 conversion", InstructionSet::kSse2, Selected},
    {"the plain block conversion", InstructionSet::kScalar, InBlocks},
    {"the AVX2 conversion", InstructionSet::kAvx2, ConvertRowAvx2For},
    {"the AVX-512F conversion", InstructionSet::kAvx512, ConvertRowAvx512FFor},
    // AVX-512BW's where the processor has it and the pair one.
    {"the AVX-512 conversion", InstructionSet::kAvx512, ConvertRowAvx512For}};

// `pixels` pixels of `src` in layout s into layout d by `conversion` and pixel
// at a time: whether the two gave the same bytes.
bool ConvertsAsPixelAtATime(const Fast& conversion, std::size_t s, std::size_t d,
                            const unsigned char* src, std::size_t pixels) {
  const std::size_t dstBytes = pixels * kPixelFormats[d].bytesPerPixel;
  std::vector<unsigned char> fast(dstBytes, 0xAB);
  std::vector<unsigned char> reference(dstBytes, 0xCD);
  conversion.function(s, d)(src, fast.data(), pixels);
  kConvertRowByPixelsFunctions[s][d](src, reference.data(), pixels);
  return std::memcmp(fast.data(), reference.data(), dstBytes) == 0;
}

// Pairs of (share of special samples, row width): rows mostly of special
// values, and rows of ordinary ones with a special one in a few groups.
std::vector<std::pair<double, std::size_t>> WidthsAndSpecialShares() {
  std::vector<std::pair<double, std::size_t>> cases;
  for (double specialShare : {2.0 / 3.0, 1.0 / 300.0}) {
    for (std::size_t width :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{9},
          std::size_t{15}, std::size_t{17}, std::size_t{31}, kConvertBlockPixels - 1,
          kConvertBlockPixels, kConvertBlockPixels + 1, std::size_t{1000}}) {
      cases.emplace_back(specialShare, width);
    }
  }
  return cases;
}

TEST(BlockConversion, MatchesPixelAtATimeForEveryPairOfLayouts) {
  for (const Fast& conversion : kFastConversions) {
    if (!ProcessorSupports(conversion.needs)) {
      continue;
    }
    std::mt19937 random(4711);
    // Widths around the block size, and every remainder of the groups of
    // four, eight and sixteen; rows start at odd addresses.
    for (const auto& [specialShare, width] : WidthsAndSpecialShares()) {
      for (std::size_t s = 0; s < kPixelFormatCount; ++s) {
        for (std::size_t d = 0; d < kPixelFormatCount; ++d) {
          if (s == d) {
            continue;  // a byte copy, not a conversion
          }
          const PixelFormatTraits& dst = kPixelFormats[d];
          std::vector<unsigned char> src = RandomRow(kPixelFormats[s], width, random, specialShare);
          src.insert(src.begin(), 0);
          const std::size_t dstBytes = width * dst.bytesPerPixel;
          std::vector<unsigned char> fast(dstBytes + 2, 0xAB);
          std::vector<unsigned char> reference(dstBytes + 1, 0xCD);
          conversion.function(s, d)(src.data() + 1, fast.data() + 1, width);
          kConvertRowByPixelsFunctions[s][d](src.data() + 1, reference.data() + 1, width);
          // Bit for bit, NaNs included: float layouts write every NaN as one quiet NaN.
          EXPECT_EQ(std::memcmp(fast.data() + 1, reference.data() + 1, dstBytes), 0)
              << conversion.name << " from " << s << " to " << d << ", width " << width
              << ", special values " << specialShare;
          EXPECT_EQ(fast[0], 0xAB);
          EXPECT_EQ(fast[dstBytes + 1], 0xAB);
        }
      }
    }
  }
}

// Every code of every integer layout, in every component at once, through
// every path: decoding may compute the code's unit value another way than
// the division (QuotientByConstant), and must give the same single for each.
TEST(BlockConversion, EveryIntegerCodeDecodesAsTheDivisionGivesIt) {
  for (const Fast& conversion : kFastConversions) {
    if (!ProcessorSupports(conversion.needs)) {
      continue;
    }
    for (std::size_t s = 0; s < kPixelFormatCount; ++s) {
      const PixelFormatTraits& src = kPixelFormats[s];
      if (src.sample == SampleType::kFloat32) {
        continue;
      }
      const std::size_t codes = src.sample == SampleType::kUint8 ? 256 : 65536;
      const std::size_t sampleBytes = src.bytesPerPixel / 4;
      std::vector<unsigned char> row(codes * src.bytesPerPixel);
      for (std::size_t code = 0; code < codes; ++code) {
        for (std::size_t k = 0; k < 4; ++k) {
          // Each component a different code, so every code meets every matrix.
          const std::size_t c = (code + 61 * k) % codes;
          std::memcpy(&row[(4 * code + k) * sampleBytes], &c, sampleBytes);
        }
      }
      for (std::size_t d = 0; d < kPixelFormatCount; ++d) {
        if (s == d) {
          continue;
        }
        EXPECT_TRUE(ConvertsAsPixelAtATime(conversion, s, d, row.data(), codes))
            << conversion.name << " from " << s << " to " << d;
      }
    }
  }
}

// Every colour of "bgra" (2^24, each with another alpha) into the working
// layout through every path: decoding integer RGB takes its quotients by the
// matrix's factors in a way that is exact for all but tiny operands, which
// those colours cannot give (RowConversionLanes.h).
TEST(BlockConversion, EveryEightBitColourDecodesAsPixelAtATime) {
  const std::size_t bgra = *FindFormatByCode(kPixelFormatBgra8);
  const std::size_t working = *FindFormatByCode(kPixelFormatVuya32f);
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<unsigned char> row(4 * kChunk);
  std::vector<unsigned char> fast(16 * kChunk);
  std::vector<unsigned char> reference(16 * kChunk);
  for (uint32_t first = 0; first < (1u << 24); first += kChunk) {
    for (uint32_t i = 0; i < kChunk; ++i) {
      const uint32_t colour = first + i;
      const uint32_t pixel = colour | ((colour * 37u) & 0xffu) << 24;
      std::memcpy(&row[4 * i], &pixel, 4);
    }
    kConvertRowByPixelsFunctions[bgra][working](row.data(), reference.data(), kChunk);
    for (const Fast& conversion : kFastConversions) {
      if (!ProcessorSupports(conversion.needs)) {
        continue;
      }
      conversion.function(bgra, working)(row.data(), fast.data(), kChunk);
      ASSERT_EQ(std::memcmp(fast.data(), reference.data(), fast.size()), 0)
          << conversion.name << ", colours from " << first;
    }
  }
}

// Working pixels whose chroma gives the quotients tiny operands, or none,
// next to lumas either side of where they stop mattering, into every layout
// through every path: encoding integer RGB leaves tiny operands' quotients
// unchecked (RowConversionLanes.h), since no written code can tell.
TEST(BlockConversion, TinyChromaEncodesAsPixelAtATime) {
  const float chromas[] = {0.0f,     -0.0f,     1e-45f,   -1e-45f,   1e-40f,   -1e-40f,
                           0x1p-90f, -0x1p-90f, 0x1p-87f, -0x1p-87f, 0x1p-80f, -0x1p-80f,
                           0x1p-37f, -0x1p-37f, 1e-30f,   0.25f,     -0.25f};
  const float lumas[] = {0.0f,      -0.0f,    1e-40f, -1e-40f, 0x1p-61f, 0x1p-60f,
                         -0x1p-60f, 0x1p-59f, 1e-20f, 0.5f,    1.0f};
  std::vector<float> row;
  for (float v : chromas) {
    for (float u : chromas) {
      for (float y : lumas) {
        row.insert(row.end(), {v, u, y, 1.0f});
      }
    }
  }
  // And random chroma of magnitudes 2^-126 to 2^-82, and subnormal.
  std::mt19937 random(87);
  for (int i = 0; i < 4000; ++i) {
    uint32_t bits[2];
    for (uint32_t& b : bits) {
      const uint32_t exponent = random() % 46;
      b = (random() & 0x807fffffu) | exponent << 23;
    }
    row.insert(row.end(), {std::bit_cast<float>(bits[0]), std::bit_cast<float>(bits[1]),
                           lumas[random() % std::size(lumas)], 1.0f});
  }
  const std::size_t pixels = row.size() / 4;
  const std::size_t working = *FindFormatByCode(kPixelFormatVuya32f);
  const auto* src = reinterpret_cast<const unsigned char*>(row.data());
  for (const Fast& conversion : kFastConversions) {
    if (!ProcessorSupports(conversion.needs)) {
      continue;
    }
    for (std::size_t d = 0; d < kPixelFormatCount; ++d) {
      if (d == working) {
        continue;
      }
      EXPECT_TRUE(ConvertsAsPixelAtATime(conversion, working, d, src, pixels))
          << conversion.name << " to " << d;
    }
  }
}

// Every float x as the working pixel (0, 0, x, x), whose R, G, B and alpha
// are all x, into the full-range integer layouts through every path:
// encoding there may fuse a unit value's scaling with the rounding of the
// code (RowConversionAvx512Bw.cpp), and must give every code as the pixel
// at a time conversion does.
TEST(BlockConversion, EveryFloatEncodesToFullRangeCodesAsPixelAtATime) {
#if !defined(__OPTIMIZE__)
  // Unoptimised (the sanitizer build) the 2^32 pixels take many minutes of
  // every core; the optimised builds check them all.
  GTEST_SKIP() << "every float is checked in the optimised builds";
#endif
  const std::size_t working = *FindFormatByCode(kPixelFormatVuya32f);
  constexpr std::size_t kChunk = 1 << 14;
  constexpr uint64_t kAll = uint64_t{1} << 32;
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  for (const uint32_t code : {kPixelFormatBgra8, kPixelFormatBgra16}) {
    const std::size_t d = *FindFormatByCode(code);
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        std::vector<float> row(4 * kChunk, 0.0f);
        const std::size_t dstBytes = kChunk * kPixelFormats[d].bytesPerPixel;
        std::vector<unsigned char> fast(dstBytes);
        std::vector<unsigned char> reference(dstBytes);
        const auto* src = reinterpret_cast<const unsigned char*>(row.data());
        for (uint64_t first = kAll / threads * t / kChunk * kChunk;
             first < (t + 1 == threads ? kAll : kAll / threads * (t + 1) / kChunk * kChunk) &&
             failures[t].empty();
             first += kChunk) {
          for (std::size_t i = 0; i < kChunk; ++i) {
            const auto bits = static_cast<uint32_t>(first + i);
            std::memcpy(&row[4 * i + 2], &bits, 4);
            std::memcpy(&row[4 * i + 3], &bits, 4);
          }
          kConvertRowByPixelsFunctions[working][d](src, reference.data(), kChunk);
          for (const Fast& conversion : kFastConversions) {
            if (!ProcessorSupports(conversion.needs)) {
              continue;
            }
            conversion.function(working, d)(src, fast.data(), kChunk);
            if (std::memcmp(fast.data(), reference.data(), dstBytes) != 0) {
              failures[t] = std::string(conversion.name) + ", floats from " + std::to_string(first);
            }
          }
        }
      });
    }
    for (std::thread& w : workers) {
      w.join();
    }
    for (const std::string& failure : failures) {
      EXPECT_TRUE(failure.empty()) << "into " << d << ": " << failure;
    }
  }
}

// Round half up and clamp, worked out in double.
int ReferenceQuantize(float x, int max) {
  if (std::isnan(x)) {
    return 0;
  }
  const double r = std::floor(static_cast<double>(x) + 0.5);
  return r < 0 ? 0 : (r > max ? max : static_cast<int>(r));
}

// Every code k and k + 0.5, four floats either side of each: where rounding
// to nearest goes wrong if it is going to.
TEST(QuantizeSample, RoundsHalfUpAndClampsAroundEveryCode) {
  for (int k = -2; k <= 65537; ++k) {
    for (float centre : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
      float x = centre;
      for (int step = 0; step < 4; ++step) {
        x = std::nextafter(x, -1e9f);
      }
      for (int step = 0; step < 9; ++step, x = std::nextafter(x, 1e9f)) {
        ASSERT_EQ(QuantizeSample<uint16_t>(x), ReferenceQuantize(x, 65535)) << x;
        if (k < 260) {
          ASSERT_EQ(QuantizeSample<uint8_t>(x), ReferenceQuantize(x, 255)) << x;
        }
      }
    }
  }
  // The tie-breaking bias would fail here if it were exactly one half.
  EXPECT_EQ(QuantizeSample<uint8_t>(std::nextafter(0.5f, 0.0f)), 0);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(QuantizeSample<uint8_t>(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(QuantizeSample<uint8_t>(inf), 255);
  EXPECT_EQ(QuantizeSample<uint16_t>(inf), 65535);
  EXPECT_EQ(QuantizeSample<uint16_t>(-inf), 0);
  EXPECT_EQ(QuantizeSample<uint16_t>(3e38f), 65535);
  EXPECT_EQ(QuantizeSample<uint16_t>(std::numeric_limits<float>::denorm_min()), 0);
}

}  // namespace
}  // namespace vl::converter
