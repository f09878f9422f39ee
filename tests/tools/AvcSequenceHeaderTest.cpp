#include "tools/media/AvcSequenceHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vltool {
namespace {

// Sequence parameter sets as x264 writes them (the NAL header byte first).
// 128x72 High 4:2:0, nal-hrd=cbr at 1000 kb/s with a 500 kbit buffer: the
// rate and buffer are written with scales 0 and 1, and the bytes hold two
// emulation prevention bytes.
const std::vector<uint8_t> kCbrSps = {
    0x67, 0x64, 0x00, 0x14, 0xac, 0xd9, 0x42, 0x0b, 0xf9, 0x70, 0x11, 0x00,
    0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x32, 0x60, 0x20, 0x00,
    0xf4, 0x24, 0x00, 0x1e, 0x84, 0xe2, 0xc3, 0x00, 0x78, 0xa1, 0x4c, 0xb0};
// 1920x1080 High 4:2:2 Intra 10-bit, avcintra-class=100: scaling lists and
// no HRD.
const std::vector<uint8_t> kAvcIntraSps = {
    0x67, 0x7a, 0x10, 0x29, 0xb6, 0xd4, 0x20, 0x22, 0x33, 0x19, 0xc6, 0x63,
    0x23, 0x21, 0x01, 0x11, 0x98, 0xce, 0x33, 0x19, 0x18, 0x21, 0x02, 0x56,
    0xb9, 0x3d, 0x7d, 0x7e, 0x4f, 0xe3, 0x3f, 0x11, 0xf1, 0x9e, 0x08, 0xb8,
    0x8c, 0x54, 0x43, 0xc0, 0x78, 0x02, 0x27, 0xe2, 0x70, 0x11, 0x00, 0x00,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x32, 0x84};

std::vector<uint8_t> AnnexB(const std::vector<uint8_t>& sps) {
  // An access unit delimiter before it, a four-byte start code, and a
  // picture parameter set after it.
  std::vector<uint8_t> bytes = {0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1};
  bytes.insert(bytes.end(), sps.begin(), sps.end());
  bytes.insert(bytes.end(), {0, 0, 0, 1, 0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0});
  return bytes;
}

std::vector<uint8_t> AvcC(const std::vector<uint8_t>& sps) {
  std::vector<uint8_t> bytes = {1, sps[1], sps[2], sps[3], 0xff, 0xe1,
                                static_cast<uint8_t>(sps.size() >> 8),
                                static_cast<uint8_t>(sps.size() & 0xff)};
  bytes.insert(bytes.end(), sps.begin(), sps.end());
  bytes.insert(bytes.end(), {1, 0, 4, 0x68, 0xeb, 0xe3, 0xcb});
  return bytes;
}

TEST(AvcSequenceHeader, TheHrdRateBufferAndCbrFlagFromEitherPacking) {
  for (const std::vector<uint8_t>& bytes : {AnnexB(kCbrSps), AvcC(kCbrSps)}) {
    const auto header = ReadAvcSequenceHeader(bytes.data(), bytes.size());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->profileIdc, 100);
    EXPECT_EQ(header->levelIdc, 20);
    EXPECT_EQ(header->width, 128);
    EXPECT_EQ(header->height, 80);  // whole macroblocks, before cropping
    ASSERT_TRUE(header->nalHrd.has_value());
    EXPECT_EQ(header->nalHrd->bitRate, 1'000'000);
    EXPECT_EQ(header->nalHrd->bufferSize, 500'000);
    EXPECT_TRUE(header->nalHrd->constantRate);
  }
}

TEST(AvcSequenceHeader, AnIntraProfileWithScalingListsAndNoHrd) {
  const std::vector<uint8_t> bytes = AnnexB(kAvcIntraSps);
  const auto header = ReadAvcSequenceHeader(bytes.data(), bytes.size());
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->profileIdc, 122);
  EXPECT_TRUE(header->constraintSet3);
  EXPECT_EQ(header->chromaFormatIdc, 2);
  EXPECT_EQ(header->bitDepthLuma, 10);
  EXPECT_EQ(header->width, 1920);
  EXPECT_EQ(header->height, 1088);
  EXPECT_FALSE(header->nalHrd.has_value());
}

TEST(AvcSequenceHeader, CutShortOrMissingIsNothing) {
  // Cut in the profile, in the picture size, in the HRD.
  for (size_t kept : {size_t{4}, size_t{12}, size_t{26}}) {
    const std::vector<uint8_t> cut(kCbrSps.begin(), kCbrSps.begin() + static_cast<long>(kept));
    const std::vector<uint8_t> bytes = AvcC(cut);
    EXPECT_FALSE(ReadAvcSequenceHeader(bytes.data(), bytes.size()).has_value()) << kept;
  }
  const std::vector<uint8_t> noSps = {0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x68, 0xeb};
  EXPECT_FALSE(ReadAvcSequenceHeader(noSps.data(), noSps.size()).has_value());
  EXPECT_FALSE(ReadAvcSequenceHeader(nullptr, 0).has_value());
  const std::vector<uint8_t> shortRecord = {1, 0x64, 0, 0x14, 0xff, 0xe1, 0, 40, 0x67};
  EXPECT_FALSE(ReadAvcSequenceHeader(shortRecord.data(), shortRecord.size()).has_value());
}

}  // namespace
}  // namespace vltool
