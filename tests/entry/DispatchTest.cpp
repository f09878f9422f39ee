// Commands the effect does not answer succeed without touching anything.
#include <cstdint>
#include <cstring>

#include "tests/entry/ModuleHostFixture.h"

namespace {

class DispatchTest : public ModuleHostTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DispatchTest, UnansweredCommandLeavesRecordsUntouched) {
  // Records the effect could mistake for real state: a live-looking handle and
  // a host message already in place.
  void* cell = nullptr;
  host_.input().globalHandle = &cell;
  host_.output().globalHandle = &cell;
  host_.output().version = 0x1234;
  host_.output().parameterCount = 7;
  host_.output().outputFlags = 0x5;
  std::memset(host_.output().messageText, 'm', sizeof(host_.output().messageText));
  ImageRecord image{};
  const InputRecord inputBefore = host_.input();
  const OutputRecord outputBefore = host_.output();
  const ImageRecord imageBefore = image;

  EXPECT_EQ(host_.Send(GetParam(), host_.parameterArray(), &image), kHostErrNone);

  EXPECT_EQ(std::memcmp(&inputBefore, &host_.input(), sizeof(InputRecord)), 0);
  EXPECT_EQ(std::memcmp(&outputBefore, &host_.output(), sizeof(OutputRecord)), 0);
  EXPECT_EQ(std::memcmp(&imageBefore, &image, sizeof(ImageRecord)), 0);
  EXPECT_TRUE(host_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, DispatchTest,
                         ::testing::Values(0, 2, 5, 6, 7, 8, 9, 10, 12, 13, 15, 100, -1, INT32_MIN,
                                           INT32_MAX));

}  // namespace
