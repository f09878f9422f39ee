#include "tools/media/AvcIntraClass.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vltool {
namespace {

AvcSequenceHeader Intra(int profileIdc, int chromaFormatIdc) {
  AvcSequenceHeader header;
  header.profileIdc = profileIdc;
  header.constraintSet3 = true;
  header.chromaFormatIdc = chromaFormatIdc;
  header.bitDepthLuma = 10;
  return header;
}

TEST(AvcIntraClass, ProfileChromaSizeRateAndPictureSizeTellTheClass) {
  const AvcSequenceHeader i422 = Intra(122, 2);
  const AvcSequenceHeader i420 = Intra(110, 1);
  AvcSequenceHeader notIntra = i422;
  notIntra.constraintSet3 = false;
  AvcSequenceHeader eightBit = i422;
  eightBit.bitDepthLuma = 8;
  struct Case {
    const AvcSequenceHeader& header;
    int width, height, rateNum, rateDen;
    int64_t bits;  // one picture, as libx264 writes the class at 25 fps
    int expected;
  };
  const Case cases[] = {
      {i422, 1920, 1080, 25, 1, 4571224, 100},
      {i422, 1280, 720, 50, 1, 2297784, 100},
      {i422, 1920, 1080, 30000, 1001, 9176176, 200},
      {i420, 1440, 1080, 25, 1, 2269272, 50},
      {i420, 960, 720, 60000, 1001, 1146968, 50},
      {i422, 1920, 1080, 24, 1, 4571224, 0},      // a rate libx264 has no class for
      {i420, 1920, 1080, 25, 1, 4571224, 0},      // class 50 is 1440 or 960 wide
      {i422, 1440, 1080, 25, 1, 4571224, 0},      // 4:2:2 classes are 1920 or 1280 wide
      {notIntra, 1920, 1080, 25, 1, 4571224, 0},  // High 4:2:2, not its Intra profile
      {eightBit, 1920, 1080, 25, 1, 4571224, 0},
      {i422, 1920, 1080, 25, 1, 1000000, 0},      // far below class 100
      {i422, 1920, 1080, 25, 1, 0, 0},            // no picture read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AvcIntraClass(c.header, c.width, c.height, c.rateNum, c.rateDen, c.bits),
              c.expected)
        << c.width << "x" << c.height << " at " << c.rateNum << "/" << c.rateDen << ", "
        << c.bits << " bits";
  }
}

}  // namespace
}  // namespace vltool
