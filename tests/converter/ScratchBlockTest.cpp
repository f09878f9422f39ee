// Scratch blocks as the module's library gives them: no registry, the token
// and the second value carry all that giving a block back needs. Under the
// asan preset a short block, a leak, or a bad pair that reached the heap
// fails these tests; in other builds the allocator's own checks catch most.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "host/HostImageConverter.h"

namespace {

TEST(ScratchBlockTest, BlocksAreAlignedWholeAndGivenBack) {
  for (const uint64_t bytes :
       {uint64_t{0}, uint64_t{1}, uint64_t{17}, uint64_t{262160}, uint64_t{1} << 22}) {
    uint64_t token = 0;
    uint64_t release = 0;
    void* data = AllocateScratchBlock(bytes, &token, &release);
    ASSERT_NE(data, nullptr) << bytes;
    EXPECT_NE(token, 0u) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u) << bytes;
    std::memset(data, 0x5a, bytes);
    FreeScratchBlock(token, release);
  }
}

TEST(ScratchBlockTest, RefusesWhatCouldNotBeMetOrGivenBack) {
  struct Case {
    const char* what;
    uint64_t bytes;
    bool tokenSlot;
    bool releaseSlot;
  };
  const Case cases[] = {
      {"every byte there is", ~uint64_t{0}, true, true},
      {"just over 64 GiB", (uint64_t{1} << 36) + 1, true, true},
      {"no token slot", 64, false, true},
      {"no release slot", 64, true, false},
  };
  for (const Case& c : cases) {
    uint64_t token = 99;
    uint64_t release = 99;
    EXPECT_EQ(AllocateScratchBlock(c.bytes, c.tokenSlot ? &token : nullptr,
                                   c.releaseSlot ? &release : nullptr),
              nullptr)
        << c.what;
    if (c.tokenSlot) {
      EXPECT_EQ(token, 0u) << c.what;
    }
    if (c.releaseSlot) {
      EXPECT_EQ(release, 0u) << c.what;
    }
  }
}

// Each of these pairs, handed to the heap, would free a pointer malloc never
// gave out; the true pair afterwards would then be a second free.
TEST(ScratchBlockTest, PairsNoAllocationGaveOutAreIgnored) {
  uint64_t token = 0;
  uint64_t release = 0;
  ASSERT_NE(AllocateScratchBlock(32, &token, &release), nullptr);
  const uint64_t bad[][2] = {{0, 0},
                             {0, release},
                             {token, 0},
                             {token + 16, release},
                             {token + 1000, release},
                             {token + 1, release + 1},
                             {token, release + 16},
                             {token - 16, release}};
  for (const auto& pair : bad) {
    FreeScratchBlock(pair[0], pair[1]);
  }
  FreeScratchBlock(token, release);
}

// Several threads allocating, converting into their blocks and giving them
// back at once, as renders of different frames do: each gets what one thread
// alone gets (run it under the tsan preset too).
TEST(ScratchBlockTest, ThreadsShareTheLibraryWithoutMeeting) {
  constexpr int32_t kPixels = 64;
  const int32_t bgra8 = HostConverterFormatFromRecord({kPixelFormatBgra8, 0});
  std::vector<unsigned char> row(std::size_t{4} * kPixels);
  for (std::size_t i = 0; i < row.size(); ++i) {
    row[i] = static_cast<unsigned char>(i * 37);
  }
  std::vector<float> expected(std::size_t{4} * kPixels);
  ASSERT_EQ(ConvertImage(row.data(), 0, bgra8, expected.data(), 0, kConverterFloatVUYA, kPixels, 1,
                         kConvertModeWithAlpha),
            0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        uint64_t token = 0;
        uint64_t release = 0;
        void* block = AllocateScratchBlock(sizeof(float) * expected.size(), &token, &release);
        if (block == nullptr ||
            ConvertImage(row.data(), 0, bgra8, block, 0, kConverterFloatVUYA, kPixels, 1,
                         kConvertModeWithAlpha) != 0 ||
            std::memcmp(block, expected.data(), sizeof(float) * expected.size()) != 0) {
          ++mismatches[t];
        }
        FreeScratchBlock(token, release);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
