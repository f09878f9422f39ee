// The two translation calls and what ConvertImage accepts and refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "host/HostImageConverter.h"
#include "tests/converter/ConverterTestSupport.h"

namespace vl::converter {
namespace {

using testing::FormatNumber;

// Checks the two steps a host takes to convert pixels: turning a pixel format code into the
// converter's own number, then passing such numbers to ConvertImage with strides, counts and a
// mode. The translation tests walk this table of codes and also try codes that must be turned
// away. The conversion tests obtain their numbers through the same translation, so a broken
// translation fails them as well. They fill destinations with a known byte beforehand, which makes
// a stray write visible.
constexpr std::array<uint32_t, 8> kHostCodes{
    kPixelFormatBgra8,  kPixelFormatVuya32f, kPixelFormatVuya709f32, kPixelFormatBgra16,
    kPixelFormatVuya16, kPixelFormatBgra32f, kPixelFormatVuya8,      kPixelFormatVuya709u8};

TEST(FormatTranslation, EveryHostCodeHasItsOwnNumberAndTheWorkingLayoutIs2309) {
  std::set<int32_t> numbers;
  for (uint32_t code : kHostCodes) {
    const int32_t number = FormatNumber(code);
    // One code giving -1 would still be a distinct member of the set and pass the size check
    // below, so the sign is checked per code.
    EXPECT_GE(number, 0) << std::hex << code;
    numbers.insert(number);
  }
  // The set drops duplicates, so two codes sharing a number would leave fewer entries than codes.
  EXPECT_EQ(numbers.size(), kHostCodes.size());
  EXPECT_EQ(FormatNumber(VL_FOURCC('V', 'U', 'y', 'a')), 2309);
}

TEST(FormatTranslation, RecordIsWrittenIntoCallerStorage) {
  // Both fields start as non-zero junk, so a reserved field left unwritten would fail the last
  // check.
  HostPixelFormatRecord storage{0xdeadbeef, 0xdeadbeef};
  EXPECT_EQ(HostPixelFormatRecordFromCode(kPixelFormatVuya8, &storage), &storage);
  EXPECT_EQ(storage.code, static_cast<uint32_t>(kPixelFormatVuya8));
  EXPECT_EQ(storage.reserved, 0u);
}

TEST(FormatTranslation, UnknownCodesGiveMinusOne) {
  // Matching is exact: letters in another case are refused, and so is 2309, which is a translated
  // number and not a code.
  for (uint32_t code :
       {0u, VL_FOURCC('B', 'G', 'R', 'A'), VL_FOURCC('v', 'u', 'y', 'A'), 2309u, 0xffffffffu}) {
    EXPECT_EQ(FormatNumber(code), -1) << std::hex << code;
  }
}

TEST(ConvertImage, RefusesBadArgumentsAndWritesNothing) {
  const int32_t bgra = FormatNumber(kPixelFormatBgra8);
  std::vector<unsigned char> src(64, 0x40);
  struct Case {
    const char* what;
    const void* src;
    int32_t srcFormat;
    int32_t dstFormat;
    bool nullDst;
    int32_t pixels;
    int32_t rows;
    int32_t mode;
  };
  constexpr int32_t kMode = kConvertModeWithAlpha;
  // Each entry spoils a single argument and keeps the others valid, so a refusal can be traced to
  // that argument.
  const Case cases[] = {
      {"unknown source format", src.data(), 1234, kConverterFloatVUYA, false, 4, 1, kMode},
      {"unknown destination format", src.data(), bgra, -1, false, 4, 1, kMode},
      {"untranslated code as number", src.data(), static_cast<int32_t>(kPixelFormatBgra8),
       kConverterFloatVUYA, false, 4, 1, kMode},
      {"negative pixel count", src.data(), bgra, kConverterFloatVUYA, false, -1, 1, kMode},
      {"negative row count", src.data(), bgra, kConverterFloatVUYA, false, 4, -1, kMode},
      {"another mode", src.data(), bgra, kConverterFloatVUYA, false, 4, 1, 3},
      {"null source", nullptr, bgra, kConverterFloatVUYA, false, 4, 1, kMode},
      {"null destination", src.data(), bgra, kConverterFloatVUYA, true, 4, 1, kMode},
  };
  for (const Case& c : cases) {
    // Four working pixels of four floats take 4 * 16 = 64 bytes, so even a conversion that wrongly
    // went ahead would stay inside the buffer.
    std::vector<unsigned char> dst(64, 0xAB);
    EXPECT_EQ(ConvertImage(c.src, 0, c.srcFormat, c.nullDst ? nullptr : dst.data(), 0, c.dstFormat,
                           c.pixels, c.rows, c.mode),
              kHostErrBadInput)
        << c.what;
    EXPECT_EQ(dst, std::vector<unsigned char>(64, 0xAB)) << c.what;
  }
}

TEST(ConvertImage, EmptyConversionsSucceedWithoutTouchingAnything) {
  const int32_t bgra = FormatNumber(kPixelFormatBgra8);
  std::vector<unsigned char> dst(64, 0xAB);
  // A null source is accepted here because there are no pixels to read; with four pixels in one
  // row the test above expects it to be refused.
  EXPECT_EQ(ConvertImage(nullptr, 0, bgra, dst.data(), 0, kConverterFloatVUYA, 0, 1,
                         kConvertModeWithAlpha),
            0);
  EXPECT_EQ(ConvertImage(nullptr, 0, bgra, dst.data(), 0, kConverterFloatVUYA, 4, 0,
                         kConvertModeWithAlpha),
            0);
  EXPECT_EQ(dst, std::vector<unsigned char>(64, 0xAB));
}

// Three rows of two "bgra" pixels through working rows with padded, and in
// one direction negative, strides: each row lands at its own start, padding
// bytes stay untouched, and the rows come back in their order.
TEST(ConvertImage, HonoursRowStridesBothWays) {
  const int32_t bgra = FormatNumber(kPixelFormatBgra8);
  const std::vector<unsigned char> packed = {10,  20,  30,  40,  50,  60,  70,  80,
                                             90,  100, 110, 120, 130, 140, 150, 160,
                                             170, 180, 190, 200, 210, 220, 230, 240};
  constexpr int32_t kStride = 40;  // two working pixels and 8 bytes of padding
  std::vector<unsigned char> padded(std::size_t{3} * kStride, 0xAB);
  // With a stride of -40 the rows start at bytes 80, 40 and 0, so the pointer passed in is that of
  // the first row, which lies last in memory.
  unsigned char* lastRow = padded.data() + std::ptrdiff_t{2} * kStride;
  // Packed source (stride 0) into a bottom-up destination.
  ASSERT_EQ(ConvertImage(packed.data(), 0, bgra, lastRow, -kStride, kConverterFloatVUYA, 2, 3,
                         kConvertModeWithAlpha),
            0);
  for (std::size_t row = 0; row < 3; ++row) {
    // Two working pixels fill bytes 0 to 31 of a row, leaving 32 to 39 as padding.
    for (std::size_t gap = 32; gap < kStride; ++gap) {
      EXPECT_EQ(padded[row * kStride + gap], 0xAB);
    }
  }
  // Converting the first row alone gives the bytes expected at lastRow; the other two rows are
  // checked by the trip back.
  const std::vector<unsigned char> row0 =
      testing::ConvertRow(kPixelFormatBgra8, packed.data(), kPixelFormatVuya32f, 2);
  EXPECT_TRUE(std::equal(row0.begin(), row0.end(), lastRow));

  // No byte of the packed input is zero, so one that is never written back shows up in the
  // comparison.
  std::vector<unsigned char> back(24, 0);
  ASSERT_EQ(ConvertImage(lastRow, -kStride, kConverterFloatVUYA, back.data(), 8, bgra, 2, 3,
                         kConvertModeWithAlpha),
            0);
  EXPECT_EQ(back, packed);
}

TEST(ConvertImage, SameLayoutIsAByteCopyEvenForFloats) {
  // A NaN payload and a negative zero survive: nothing goes through a matrix.
  const uint32_t nanBits = 0x7fc01234u;
  // Held as integers because a float comparison would find NaN unequal to itself and negative zero
  // equal to zero. The rest are 1.0, infinity and four denormals, which arithmetic could flush to
  // zero.
  std::array<uint32_t, 8> src{nanBits, 0x80000000u, 0x3f800000u, 0x7f800000u, 1u, 2u, 3u, 4u};
  for (uint32_t code : {kPixelFormatVuya32f, kPixelFormatVuya709f32, kPixelFormatBgra32f}) {
    std::array<uint32_t, 8> dst{};
    ASSERT_EQ(ConvertImage(src.data(), 0, FormatNumber(code), dst.data(), 0, FormatNumber(code), 2,
                           1, kConvertModeWithAlpha),
              0);
    EXPECT_EQ(dst, src);
  }
}

}  // namespace
}  // namespace vl::converter
