#include "tools/media/GroupClosing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vltool {
namespace {

// A sequence header's start, then a group header (time code 00:00:00:12,
// closed_gop as given), then a picture start.
std::vector<uint8_t> MpegKeyPicture(bool closed) {
  return {0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0, 0, 1, 0xB8, 0x00, 0x08, 0x00,
          static_cast<uint8_t>(0x80U | (closed ? 0x40U : 0U)), 0, 0, 1, 0x00, 0x00, 0x0F};
}

TEST(GroupClosing, TheMpegGroupHeadersClosedGopFlag) {
  const std::vector<uint8_t> closed = MpegKeyPicture(true);
  const std::vector<uint8_t> open = MpegKeyPicture(false);
  EXPECT_EQ(MpegGroupClosed(closed.data(), closed.size()), std::optional<bool>(true));
  EXPECT_EQ(MpegGroupClosed(open.data(), open.size()), std::optional<bool>(false));
  const std::vector<uint8_t> cut(closed.begin(), closed.begin() + 14);  // header cut short
  EXPECT_EQ(MpegGroupClosed(cut.data(), cut.size()), std::nullopt);
  EXPECT_EQ(MpegGroupClosed(nullptr, 0), std::nullopt);
}

TEST(GroupClosing, AnIdrKeyPictureIsClosedANonIdrOneOpen) {
  // AUD, SEI (a recovery point), then the slice, in both packings.
  struct Case {
    std::vector<uint8_t> bytes;
    int lengthSize;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x06, 0x06, 0x01, 0xC4, 0x80, 0, 0, 1, 0x65, 0x88},
       0, true},
      {{0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x06, 0x06, 0x01, 0xC4, 0x80, 0, 0, 1, 0x41, 0x9A},
       0, false},
      {{0, 0, 0, 2, 0x09, 0x10, 0, 0, 0, 5, 0x06, 0x06, 0x01, 0xC4, 0x80, 0, 0, 0, 2, 0x41, 0x9A},
       4, false},
      {{0, 2, 0x09, 0x10, 0, 2, 0x65, 0x88}, 2, true},
      {{0, 0, 0, 2, 0x09, 0x10, 0, 0, 0, 9, 0x65}, 4, std::nullopt},  // the slice cut short
      {{0, 0, 1, 0x09, 0x10}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AvcGroupClosed(c.bytes.data(), c.bytes.size(), c.lengthSize), c.expected)
        << c.bytes.size() << " bytes, length size " << c.lengthSize;
  }
}

}  // namespace
}  // namespace vltool
