// Known colour values, out-of-range values and non-finite values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/converter/ConverterTestSupport.h"

namespace vl::converter {
namespace {

using testing::ConvertRow;
using testing::FromWorking;
using testing::ToWorking;
using testing::Vuya;

// Checks the converter against known colour values by running short rows through ConvertRow,
// ToWorking and FromWorking. The bar tables share one order, so index i means the same colour in
// the RGB list and in each code table, and BarCase ties a target format and level to its table.
// Later tests look at single pixels in the float V, U, Y, A working layout: matrix weights,
// neutral greys, values outside the nominal range, and NaN or infinity. Samples are addressed by
// position within a pixel, B, G, R, A or V, U, Y, A, so the expected lists depend on that order.
struct Bar {
  const char* name;
  float r, g, b;
};
// The order is part of the contract: the code tables below are matched to these entries by index
// alone. Components are full-level values that FloatBars scales.
constexpr std::array<Bar, 8> kBars{{{"white", 1, 1, 1},
                                    {"yellow", 1, 1, 0},
                                    {"cyan", 0, 1, 1},
                                    {"green", 0, 1, 0},
                                    {"magenta", 1, 0, 1},
                                    {"red", 1, 0, 0},
                                    {"blue", 0, 0, 1},
                                    {"black", 0, 0, 0}}};

// Fields run y, cb, cr, while a pixel in memory runs Cr, Cb, Y, alpha. Tests therefore pick fields
// by name and never copy this struct over a row. The fields are int so that they compare and print
// as numbers.
struct YCbCrCodes {
  int y, cb, cr;
};
using BarCodes = std::array<YCbCrCodes, 8>;

// The published 8-bit studio-range values of the bars, in the order above.
constexpr BarCodes kBars601Full{{{235, 128, 128},
                                 {210, 16, 146},
                                 {170, 166, 16},
                                 {145, 54, 34},
                                 {106, 202, 222},
                                 {81, 90, 240},
                                 {41, 240, 110},
                                 {16, 128, 128}}};
// At 75 % only the excursion shrinks, not the offset: white is 16 + 0.75 x 219 = 180.25, so 180,
// and red's Cr is 128 + 0.75 x 112 = 212.
constexpr BarCodes kBars601Three4{{{180, 128, 128},
                                   {162, 44, 142},
                                   {131, 156, 44},
                                   {112, 72, 58},
                                   {84, 184, 198},
                                   {65, 100, 212},
                                   {35, 212, 114},
                                   {16, 128, 128}}};
// Rec. 709 weights move luma but not the chroma limits: red is 16 + 0.2126 x 219 = 62.56, so 63
// against 81 in Rec. 601, while its Cr still reaches 240.
constexpr BarCodes kBars709Full{{{235, 128, 128},
                                 {219, 16, 138},
                                 {188, 154, 16},
                                 {173, 42, 26},
                                 {78, 214, 230},
                                 {63, 102, 240},
                                 {32, 240, 118},
                                 {16, 128, 128}}};
constexpr BarCodes kBars709Three4{{{180, 128, 128},
                                   {168, 44, 136},
                                   {145, 147, 44},
                                   {133, 63, 52},
                                   {63, 193, 204},
                                   {51, 109, 212},
                                   {28, 212, 120},
                                   {16, 128, 128}}};

// The level and the code table must agree, because the level builds the RGB input and the table is
// what that input has to become.
struct BarCase {
  const char* what;
  uint32_t code;  // "vuya" or "VUYA"
  float level;
  const BarCodes* codes;
};
constexpr std::array<BarCase, 4> kBarCases{
    {{"601 100%", kPixelFormatVuya8, 1.0f, &kBars601Full},
     {"601 75%", kPixelFormatVuya8, 0.75f, &kBars601Three4},
     {"709 100%", kPixelFormatVuya709u8, 1.0f, &kBars709Full},
     {"709 75%", kPixelFormatVuya709u8, 0.75f, &kBars709Three4}}};

// Builds eight B, G, R, A pixels. The level multiplies alpha as well as colour, so at 0.75 a bar
// carries alpha 0.75 and not 1.
std::vector<float> FloatBars(float level) {
  std::vector<float> bgra;
  for (const Bar& bar : kBars) {
    for (float c : {bar.b, bar.g, bar.r, 1.0f}) {
      bgra.push_back(c * level);
    }
  }
  return bgra;
}

// Float RGB bars ("BGra") to 8-bit Y'CbCr give the published codes exactly.
TEST(ColourBars, FloatRgbGivesThePublishedYCbCrCodes) {
  for (const BarCase& c : kBarCases) {
    const std::vector<float> rgb = FloatBars(c.level);
    const std::vector<unsigned char> out = ConvertRow(kPixelFormatBgra32f, rgb.data(), c.code, 8);
    for (std::size_t i = 0; i < kBars.size(); ++i) {
      const YCbCrCodes& want = (*c.codes)[i];
      // Offsets 2, 1 and 0 are Y, Cb and Cr within each four-byte pixel.
      EXPECT_EQ(out[4 * i + 2], want.y) << c.what << " " << kBars[i].name;
      EXPECT_EQ(out[4 * i + 1], want.cb) << c.what << " " << kBars[i].name;
      EXPECT_EQ(out[4 * i + 0], want.cr) << c.what << " " << kBars[i].name;
      // Alpha spans the full 0 to 255 and not the studio range: 0.75 gives 191.25, rounded to 191.
      EXPECT_EQ(out[4 * i + 3], static_cast<int>(std::lround(255 * c.level))) << c.what << " alpha";
    }
  }
}

// 8-bit RGB bars ("bgra", 0 and 255) give the same codes: the 100% bars.
TEST(ColourBars, EightBitRgbGivesThePublishedYCbCrCodes) {
  std::vector<unsigned char> bgra;
  for (const Bar& bar : kBars) {
    for (float c : {bar.b, bar.g, bar.r, 1.0f}) {
      // The cast truncates, which is exact here because each component is 0 or 1 and so gives 0 or
      // 255.
      bgra.push_back(static_cast<unsigned char>(255 * c));
    }
  }
  for (const BarCase& c : kBarCases) {
    // The input row holds full-level bars only, so it can't be compared with the 75 % tables.
    if (c.level != 1.0f) {
      continue;
    }
    const std::vector<unsigned char> out = ConvertRow(kPixelFormatBgra8, bgra.data(), c.code, 8);
    for (std::size_t i = 0; i < kBars.size(); ++i) {
      const YCbCrCodes& want = (*c.codes)[i];
      // Comparing whole arrays puts all three codes in one failure message. The outer parentheses
      // are needed, or the preprocessor would split the macro arguments at the commas inside the
      // braces.
      EXPECT_EQ((std::array<int, 3>{out[4 * i + 2], out[4 * i + 1], out[4 * i]}),
                (std::array<int, 3>{want.y, want.cb, want.cr}))
          << c.what << " " << kBars[i].name;
    }
  }
}

// The published codes are themselves rounded, so back in 8-bit RGB each
// component lands within one code of 255 x level rounded (191 for 75 %) or 0.
TEST(ColourBars, PublishedYCbCrCodesGiveRgbWithinOneCode) {
  for (const BarCase& c : kBarCases) {
    std::vector<unsigned char> ycbcr;
    for (const YCbCrCodes& code : *c.codes) {
      // Written in memory order, Cr, Cb, Y, alpha, the reverse of the struct's field order.
      for (int v : {code.cr, code.cb, code.y, 255}) {
        ycbcr.push_back(static_cast<unsigned char>(v));
      }
    }
    const std::vector<unsigned char> out = ConvertRow(c.code, ycbcr.data(), kPixelFormatBgra8, 8);
    for (std::size_t i = 0; i < kBars.size(); ++i) {
      // B, G, R order matches the output bytes, so k indexes both.
      const float want[3] = {kBars[i].b, kBars[i].g, kBars[i].r};
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(out[4 * i + k], std::lround(255 * c.level * want[k]), 1)
            << c.what << " " << kBars[i].name;
      }
      EXPECT_EQ(out[4 * i + 3], 255);
    }
  }
}

// The divisors scale chroma to half a unit each way: 1.402 is 2 x (1 - 0.299) and 1.772 is 2 x (1
// - 0.114). Red therefore has v = 0.701 / 1.402 = 0.5, and blue has u = 0.886 / 1.772 = 0.5.
TEST(WorkingLayout, RgbPrimariesFollowTheRec601Matrix) {
  const std::array<float, 12> bgr = {0, 0, 1, 0.5f,   // red
                                     0, 1, 0, 0.25f,  // green
                                     1, 0, 0, 1};     // blue
  const std::vector<Vuya> p = ToWorking(kPixelFormatBgra32f, bgr.data(), 3);
  const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
  // Each row is one primary as v, u, y.
  const std::array<std::array<float, 3>, 3> want = {{{(1 - kr) / 1.402f, -kr / 1.772f, kr},
                                                     {-kg / 1.402f, -kg / 1.772f, kg},
                                                     {-kb / 1.402f, (1 - kb) / 1.772f, kb}}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(p[i].v, want[i][0], 1e-6f) << i;
    EXPECT_NEAR(p[i].u, want[i][1], 1e-6f) << i;
    EXPECT_NEAR(p[i].y, want[i][2], 1e-6f) << i;
  }
  // Alpha bypasses the matrix, so it is compared exactly. 0.5 and 0.25 differ from each other,
  // which would show alpha taken from the wrong pixel.
  EXPECT_EQ(p[0].a, 0.5f);
  EXPECT_EQ(p[1].a, 0.25f);
}

// Neutral greys have exactly zero chroma and the grey as luma, in every
// layout, so a limiter that leaves Y alone sees them untouched.
TEST(WorkingLayout, GreysAreExactlyNeutral) {
  // The integer greys are chosen to be one fifth of full scale: 51 / 255 and 13107 / 65535 are
  // both 0.2. Codes 16 and 235 below are studio black and white, 0 and 1.
  const std::array<unsigned char, 8> rgb8 = {0, 0, 0, 255, 51, 51, 51, 255};
  const std::array<uint16_t, 4> rgb16 = {13107, 13107, 13107, 65535};
  const std::array<float, 4> rgbf = {0.3f, 0.3f, 0.3f, 1};
  const std::array<float, 4> ycc709 = {0, 0, 0.3f, 1};
  const std::array<unsigned char, 8> ycc709u8 = {128, 128, 16, 255, 128, 128, 235, 255};

  const std::vector<Vuya> a = ToWorking(kPixelFormatBgra8, rgb8.data(), 2);
  const std::vector<Vuya> b = ToWorking(kPixelFormatBgra16, rgb16.data(), 1);
  const std::vector<Vuya> c = ToWorking(kPixelFormatBgra32f, rgbf.data(), 1);
  const std::vector<Vuya> d = ToWorking(kPixelFormatVuya709f32, ycc709.data(), 1);
  const std::vector<Vuya> e = ToWorking(kPixelFormatVuya709u8, ycc709u8.data(), 2);
  const struct {
    Vuya got;
    float y;
  } cases[] = {{a[0], 0.0f}, {a[1], 0.2f}, {b[0], 0.2f}, {c[0], 0.3f},
               {d[0], 0.3f}, {e[0], 0.0f}, {e[1], 1.0f}};
  // Equality is exact on purpose, since a tolerance would hide a tiny chroma residue from matrix
  // rounding. Negative zero still passes, because it compares equal to 0.
  for (const auto& k : cases) {
    EXPECT_EQ(k.got.y, k.y);
    EXPECT_EQ(k.got.u, 0.0f);
    EXPECT_EQ(k.got.v, 0.0f);
  }
}

// The same red has luma 0.2126 in Rec. 709 and 0.299 in Rec. 601, so passing the samples through
// unchanged would fail. Converting back must restore the four input values.
TEST(WorkingLayout, Rec709FloatGoesThroughRgbToRec601) {
  // Pure red written with the Rec. 709 weights.
  const std::array<float, 4> red709 = {0.5f, -0.2126f / 1.8556f, 0.2126f, 1};
  const std::vector<Vuya> p = ToWorking(kPixelFormatVuya709f32, red709.data(), 1);
  EXPECT_NEAR(p[0].y, 0.299f, 1e-6f);
  EXPECT_NEAR(p[0].u, -0.299f / 1.772f, 1e-6f);
  EXPECT_NEAR(p[0].v, 0.5f, 1e-6f);
  const std::vector<float> back = FromWorking<float>(p, kPixelFormatVuya709f32);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(back[k], red709[k], 1e-6f) << k;
  }
}

// Codes outside the nominal range arrive as they are: the limiter must see
// super-white, super-black and over-saturated chroma to correct them.
TEST(OutOfRange, StudioCodesBeyondNominalAreKeptOnInput) {
  // The first pixel has V, Y and alpha at the top and U at 0; the second is its opposite. Luma
  // decodes as (code - 16) / 219, so 255 gives 239 / 219, about 1.09. Chroma decodes as (code -
  // 128) / 224.
  const std::array<unsigned char, 8> vuya8 = {255, 0, 255, 255, 0, 255, 0, 0};
  const std::array<uint16_t, 8> vuya16 = {65535, 0, 65535, 65535, 0, 65535, 0, 0};
  const std::vector<Vuya> p8 = ToWorking(kPixelFormatVuya8, vuya8.data(), 2);
  const std::vector<Vuya> p16 = ToWorking(kPixelFormatVuya16, vuya16.data(), 2);
  EXPECT_FLOAT_EQ(p8[0].y, 239.0f / 219.0f);
  EXPECT_FLOAT_EQ(p8[0].v, 127.0f / 224.0f);
  EXPECT_FLOAT_EQ(p8[0].u, -128.0f / 224.0f);
  EXPECT_FLOAT_EQ(p8[1].y, -16.0f / 219.0f);
  EXPECT_FLOAT_EQ(p8[1].v, -128.0f / 224.0f);
  EXPECT_FLOAT_EQ(p8[1].u, 127.0f / 224.0f);
  // The 16-bit offsets and scales are the 8-bit ones times 256: 65535 - 4096 = 61439 over 219 x
  // 256 = 56064, and chroma uses 32768 and 57344.
  EXPECT_FLOAT_EQ(p16[0].y, 61439.0f / 56064.0f);
  EXPECT_FLOAT_EQ(p16[1].y, -4096.0f / 56064.0f);
  EXPECT_FLOAT_EQ(p16[0].v, 32767.0f / 57344.0f);
  EXPECT_FLOAT_EQ(p16[1].v, -32768.0f / 57344.0f);

  // Float RGB above 1 and below 0 is not clamped either.
  const std::array<float, 4> hot = {-0.25f, 1.5f, 2.0f, 1};
  const std::vector<Vuya> h = ToWorking(kPixelFormatBgra32f, hot.data(), 1);
  EXPECT_NEAR(h[0].y, 0.299f * 2.0f + 0.587f * 1.5f - 0.114f * 0.25f, 1e-6f);
  EXPECT_GT(h[0].y, 1.0f);
}

TEST(OutOfRange, IntegerOutputsClampToTheirType) {
  // Each value overshoots the type and not just the studio range: v = 0.9 gives 128 + 201.6,
  // beyond 255, and y = -0.5 gives 16 - 109.5, below 0. The limits are thus 0 and 255, not 16 and
  // 235.
  const std::vector<Vuya> p = {{0.9f, -0.9f, 1.5f, 2.0f}, {-0.9f, 0.9f, -0.5f, -1.0f}};
  const std::vector<uint8_t> v8 = FromWorking<uint8_t>(p, kPixelFormatVuya8);
  EXPECT_EQ(v8, (std::vector<uint8_t>{255, 0, 255, 255, 0, 255, 0, 0}));
  const std::vector<uint16_t> v16 = FromWorking<uint16_t>(p, kPixelFormatVuya16);
  EXPECT_EQ(v16, (std::vector<uint16_t>{65535, 0, 65535, 65535, 0, 65535, 0, 0}));
  const std::vector<uint8_t> rgb = FromWorking<uint8_t>(p, kPixelFormatBgra8);
  EXPECT_EQ(rgb[3], 255);
  EXPECT_EQ(rgb[7], 0);
}

// A conversion into a float layout writes every NaN as the one quiet NaN,
// whatever NaNs it met (sign, payload), so every build writes the same bits.
TEST(NonFinite, FloatLayoutsWriteOneQuietNan) {
  constexpr uint32_t kQuietNan = 0x7fc00000u;
  // NaNs of both signs and different payloads, meeting each other in the
  // matrices; 0 x infinity makes a NaN of its own.
  const std::array<uint32_t, 12> nans = {0xffc00000u, 0x7fc01234u, 0xffc54321u, 0x3f000000u,
                                         0x7fc00001u, 0x00000000u, 0xffd00000u, 0x3f800000u,
                                         0x7f800000u, 0x00000000u, 0xff800000u, 0x3f800000u};
  for (uint32_t from : {kPixelFormatVuya32f, kPixelFormatBgra32f, kPixelFormatVuya709f32}) {
    for (uint32_t to : {kPixelFormatVuya32f, kPixelFormatBgra32f, kPixelFormatVuya709f32}) {
      if (from == to) {
        continue;  // a byte copy, which keeps every bit
      }
      for (int32_t width : {3, 8}) {  // the scalar tail and whole groups of four
        std::vector<uint32_t> src;
        for (int32_t i = 0; i < width; ++i) {
          // Appends whole pixels in rotation, so at width 8 the same pixel falls at different
          // places in the groups of four.
          src.insert(src.end(), nans.begin() + 4 * (i % 3), nans.begin() + 4 * (i % 3) + 4);
        }
        const std::vector<unsigned char> out = testing::ConvertRow(from, src.data(), to, width);
        for (std::size_t i = 0; i < out.size(); i += 4) {
          uint32_t bits;
          std::memcpy(&bits, out.data() + i, 4);
          float value;
          std::memcpy(&value, &bits, 4);
          // The bits are compared because a NaN is unequal even to itself. Samples that are
          // ordinary numbers, such as alpha, are not constrained here.
          if (std::isnan(value)) {
            EXPECT_EQ(bits, kQuietNan) << std::hex << from << " to " << to << " sample " << i / 4;
          }
        }
      }
    }
  }
}

// NaN written to an integer layout gives 0 and infinities clamp, in every
// integer layout; the asan preset's float-cast-overflow check would stop on
// any undefined conversion on the way.
TEST(NonFinite, NanGivesZeroAndInfinitiesClampInIntegerLayouts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The infinite pixels have zero chroma, so they are infinite greys and each RGB component should
  // clamp the same way.
  const std::vector<Vuya> p = {{nan, nan, nan, nan}, {0, 0, inf, inf}, {0, 0, -inf, -inf}};
  // Samples are listed in the layout's own order. NaN chroma becomes 0, not the neutral 128 or
  // 32768, whereas an infinite grey must keep neutral chroma, even in Rec. 709, so no infinity
  // minus infinity may reach it.
  struct Case {
    uint32_t code;
    std::vector<int> want;  // 12 samples
  };
  const Case cases[] = {
      {kPixelFormatBgra8, {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}},
      {kPixelFormatBgra16, {0, 0, 0, 0, 65535, 65535, 65535, 65535, 0, 0, 0, 0}},
      {kPixelFormatVuya8, {0, 0, 0, 0, 128, 128, 255, 255, 128, 128, 0, 0}},
      {kPixelFormatVuya16, {0, 0, 0, 0, 32768, 32768, 65535, 65535, 32768, 32768, 0, 0}},
      {kPixelFormatVuya709u8, {0, 0, 0, 0, 128, 128, 255, 255, 128, 128, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    // The sample type must match the layout, since FromWorking copies raw bytes into it. The other
    // branch assumes 16 bits, so a float layout added to the table would need a branch of its own.
    if (testing::TraitsOf(c.code).sample == SampleType::kUint8) {
      for (uint8_t s : FromWorking<uint8_t>(p, c.code)) {
        got.push_back(s);
      }
    } else {
      for (uint16_t s : FromWorking<uint16_t>(p, c.code)) {
        got.push_back(s);
      }
    }
    EXPECT_EQ(got, c.want) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace vl::converter
