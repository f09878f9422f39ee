// The host's rectangle copy: clipping to both images, signed strides, and the
// pixel size each format implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/PixelFormatCodes.h"
#include "simhost/RegionCopy.h"
#include "simhost/testing/TestHost.h"

namespace {

// Compares the host's rectangle copy with a slow per-pixel reference. GuardedImage surrounds and
// pads its pixels with a guard byte, so comparing whole memory blocks catches both wrong pixels
// and writes outside the image. The parameterised test crosses a table of rectangles with pixel
// sizes and row directions. The remaining tests check the size given for each format and the
// copyRegion callback, which has to work that size out from formats registered with the host.
constexpr uint8_t kGuard = 0xEE;

// An image inside a larger block of guard bytes, rows padded, stored top-down
// or bottom-up (then `pixels` is the last row in memory and rowBytes negative).
struct GuardedImage {
  // Fills the image with a running value per pixel, starting at firstValue. The record must be set
  // before the fill, because Pixel() addresses memory through it.
  GuardedImage(int32_t width, int32_t height, int32_t bytesPerPixel, bool bottomUp,
               uint8_t firstValue)
      : bytesPerPixel(bytesPerPixel) {
    const int32_t stride = width * bytesPerPixel + 3;  // padding that must stay untouched
    memory.assign(static_cast<size_t>(stride) * height + 2 * kMargin, kGuard);
    // Bottom-up images start at the last row in memory. With 6x5 pixels of 4 bytes the stride is
    // 27, so the top row lies 64 + 27 * 4 = 172 bytes into the block and each following row is 27
    // bytes earlier.
    uint8_t* first = memory.data() + kMargin + (bottomUp ? stride * (height - 1) : 0);
    record = {first, bottomUp ? -stride : stride, width, height};
    uint8_t value = firstValue;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x, ++value) {
        for (int32_t b = 0; b < bytesPerPixel; ++b) {
          // The step of 97 gives every byte of a pixel a different value, even with 16 bytes, so a
          // copy shifted by part of a pixel is noticed.
          Pixel(x, y)[b] = static_cast<uint8_t>(value + b * 97);
        }
      }
    }
  }

  // The 64-bit coordinates make the offset arithmetic 64-bit too, and a negative rowBytes then
  // walks upwards through memory.
  uint8_t* Pixel(int64_t x, int64_t y) {
    return static_cast<uint8_t*>(record.pixels) + y * record.rowBytes + x * bytesPerPixel;
  }

  static constexpr size_t kMargin = 64;
  std::vector<uint8_t> memory;
  // Points into this object's own memory, so after copying a GuardedImage the copy's pixels
  // pointer must be moved to its own block.
  ImageRecord record{};
  int32_t bytesPerPixel;
};

// Straightforward reference: each destination pixel inside the common size of
// the two rectangles takes the source pixel at the same offset, if there is one.
void ReferenceCopy(GuardedImage& src, GuardedImage& dst, const HostRect& s, const HostRect& d) {
  // Widened before subtracting, since INT32_MAX - INT32_MIN does not fit in 32 bits. A reversed
  // rectangle such as 3..1 gives a width of -2, which no offset satisfies, so nothing is copied.
  const int64_t width = std::min(int64_t{s.right} - s.left, int64_t{d.right} - d.left);
  const int64_t height = std::min(int64_t{s.bottom} - s.top, int64_t{d.bottom} - d.top);
  for (int64_t dy = 0; dy < dst.record.height; ++dy) {
    for (int64_t dx = 0; dx < dst.record.width; ++dx) {
      const int64_t i = dx - d.left;
      const int64_t j = dy - d.top;
      // With SourceOffTopLeft, destination pixel (2, 1) has offset (2, 1) and takes source pixel
      // (0, 0). Destination column 0 would need source column -2 and is left alone.
      const int64_t sx = s.left + i;
      const int64_t sy = s.top + j;
      if (i >= 0 && j >= 0 && i < width && j < height && sx >= 0 && sy >= 0 &&
          sx < src.record.width && sy < src.record.height) {
        std::copy_n(src.Pixel(sx, sy), src.bytesPerPixel, dst.Pixel(dx, dy));
      }
    }
  }
}

// The label becomes part of the generated test name, so it must be unique and hold only letters,
// digits or underscores.
struct CopyCase {
  const char* label;
  HostRect src;
  HostRect dst;
};

// The rectangles are meant for a 6x5 source and a 4x3 destination; "outside" depends on those
// sizes. EntirelyOutside, for example, starts at column 4, just past the destination's last
// column. BothWholeIntegerRange has equal offsets, so it copies the whole 4x3 area, whereas
// WholeIntegerRange maps destination 0 to source INT32_MIN and copies nothing.
const CopyCase kCopyCases[] = {
    {"Inside", {1, 1, 3, 3}, {0, 0, 2, 2}},
    {"SourceOffTopLeft", {-2, -1, 3, 2}, {0, 0, 5, 3}},
    {"DestinationOffBottomRight", {0, 0, 6, 5}, {2, 1, 8, 6}},
    {"DestinationOffTopLeft", {0, 0, 6, 5}, {-3, -2, 3, 3}},
    {"SmallerRectangleWins", {0, 0, 2, 4}, {1, 0, 4, 2}},
    {"EmptyRectangle", {3, 3, 1, 1}, {0, 0, 4, 3}},
    {"EntirelyOutside", {0, 0, 2, 2}, {4, 0, 6, 2}},
    {"WholeIntegerRange", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 4, 3}},
    {"BothWholeIntegerRange",
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
    {"FarCorners", {INT32_MAX - 1, 0, INT32_MAX, 1}, {0, 0, 1, 1}},
};

struct Layout {
  int32_t bytesPerPixel;
  bool srcBottomUp;
  bool dstBottomUp;
};

class RegionCopyTest : public ::testing::TestWithParam<std::tuple<CopyCase, Layout>> {};

TEST_P(RegionCopyTest, MatchesReferenceAndStaysInsideBothImages) {
  const auto& [copy, layout] = GetParam();
  // Source pixels start at values 1 to 30 and destination pixels at 101 to 112, so the first byte
  // of a pixel shows which image it came from.
  GuardedImage src(6, 5, layout.bytesPerPixel, layout.srcBottomUp, 1);
  GuardedImage dst(4, 3, layout.bytesPerPixel, layout.dstBottomUp, 101);
  GuardedImage expected = dst;
  // The copied record still points into dst, so it is moved to the same offset in expected's
  // memory. Without this the reference would write into dst itself.
  expected.record.pixels =
      expected.memory.data() + (static_cast<uint8_t*>(dst.record.pixels) - dst.memory.data());
  const std::vector<uint8_t> srcBefore = src.memory;

  ReferenceCopy(src, expected, copy.src, copy.dst);
  simhost::CopyRegion(src.record, dst.record, copy.src, copy.dst, layout.bytesPerPixel);

  EXPECT_EQ(dst.memory, expected.memory);  // guards and padding included
  EXPECT_EQ(src.memory, srcBefore);
}

// Ten rectangles times four layouts make 40 tests. The layouts cover all four pairings of row
// direction.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionCopyTest,
    ::testing::Combine(::testing::ValuesIn(kCopyCases),
                       ::testing::Values(Layout{4, false, false}, Layout{8, true, false},
                                         Layout{16, false, true}, Layout{4, true, true})),
    [](const auto& info) {
      // Produces names such as Inside_8_srcUp; the pixel size and direction suffixes keep the four
      // layouts of one rectangle apart.
      const Layout& layout = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).label) + "_" +
             std::to_string(layout.bytesPerPixel) + (layout.srcBottomUp ? "_srcUp" : "") +
             (layout.dstBottomUp ? "_dstUp" : "");
    });

TEST(RegionCopyFormatTest, PixelSizeFollowsTheFormat) {
  const std::pair<uint32_t, int32_t> sizes[] = {
      {kPixelFormatBgra8, 4},    {kPixelFormatVuya8, 4},       {kPixelFormatVuya709u8, 4},
      {kPixelFormatBgra16, 8},   {kPixelFormatVuya16, 8},      {kPixelFormatBgra32f, 16},
      {kPixelFormatVuya32f, 16}, {kPixelFormatVuya709f32, 16},
  };
  for (const auto& [format, bytes] : sizes) {
    EXPECT_EQ(simhost::BytesPerPixel(format), bytes) << std::hex << format;
  }
  // A size of 0 is the answer for a format code that is not known.
  EXPECT_EQ(simhost::BytesPerPixel(VL_FOURCC('r', 'g', 'b', 'a')), 0);
}

// Through the host's callback the pixel size comes from each image's format;
// an image of unknown or different format is refused with nothing written.
TEST(RegionCopyFormatTest, CallbackUsesTheImagesFormats) {
  simhost::TestHost host([](int32_t, InputRecord*, OutputRecord*, ParameterDefinition**,
                            ImageRecord*) { return HostError{0}; });
  GuardedImage src(6, 5, 16, false, 1);
  GuardedImage dst(4, 3, 16, true, 101);
  GuardedImage other(4, 3, 16, false, 7);
  // Formats are registered against the record's address, so these same record objects must be
  // passed to copyRegion. Source and destination have different formats here but both use 16 bytes
  // a pixel, and that copy is accepted.
  host.SetImageFormat(&src.record, kPixelFormatVuya32f);
  host.SetImageFormat(&dst.record, kPixelFormatBgra32f);
  host.SetImageFormat(&other.record, kPixelFormatBgra8);
  const HostRect rect{0, 0, 4, 3};
  const UtilityCallbacks* utilities = host.input().utilities;
  const EffectRef ref = host.input().effectRef;

  GuardedImage expected = dst;
  expected.record.pixels =
      expected.memory.data() + (static_cast<uint8_t*>(dst.record.pixels) - dst.memory.data());
  ReferenceCopy(src, expected, rect, rect);
  EXPECT_EQ(utilities->copyRegion(ref, &src.record, &dst.record, &rect, &rect), kHostErrNone);
  EXPECT_EQ(dst.memory, expected.memory);

  const std::vector<uint8_t> otherBefore = other.memory;
  // Refused because the source takes 16 bytes a pixel and the other image's format only 4.
  EXPECT_EQ(utilities->copyRegion(ref, &src.record, &other.record, &rect, &rect), kHostErrBadInput);
  // Once forgotten, the source has no known format, so the same copy that succeeded above must now
  // fail.
  host.ForgetImage(&src.record);
  EXPECT_EQ(utilities->copyRegion(ref, &src.record, &dst.record, &rect, &rect), kHostErrBadInput);
  EXPECT_EQ(other.memory, otherBefore);
  // Refused copies are logged as well: one success and two failures make three calls.
  EXPECT_EQ(host.calls().size(), 3u);
  EXPECT_EQ(host.calls()[0].name, "copyRegion");
}

}  // namespace
