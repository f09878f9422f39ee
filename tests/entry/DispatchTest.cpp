// Commands the effect does not answer succeed without touching anything.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/entry/ModuleHostFixture.h"

namespace {

// Every byte of a record, padding included.
template <typename Record>
std::vector<unsigned char> BytesOf(const Record& record) {
  std::vector<unsigned char> bytes(sizeof(Record));
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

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
  const std::vector<unsigned char> inputBefore = BytesOf(host_.input());
  const std::vector<unsigned char> outputBefore = BytesOf(host_.output());
  const std::vector<unsigned char> imageBefore = BytesOf(image);

  EXPECT_EQ(host_.Send(GetParam(), host_.parameterArray(), &image), kHostErrNone);

  EXPECT_EQ(BytesOf(host_.input()), inputBefore);
  EXPECT_EQ(BytesOf(host_.output()), outputBefore);
  EXPECT_EQ(BytesOf(image), imageBefore);
  EXPECT_TRUE(host_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, DispatchTest,
                         ::testing::Values(0, 2, 5, 6, 7, 8, 9, 10, 12, 13, 15, 100, -1, INT32_MIN,
                                           INT32_MAX));

}  // namespace
