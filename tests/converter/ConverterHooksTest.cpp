// The instrumented build: counters, fault injection, the registry of live
// scratch blocks and the call log that pipeline tests use.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "host/HostImageConverter.h"
#include "convert/ConverterTestHooks.h"
#include "tests/converter/ConverterTestSupport.h"

namespace vl::converter {
namespace {

// Exercises the scratch allocator, the converter counters and the call log, whose state is shared
// by the whole program and reset around each test. Allocation yields a token and a release value,
// and both must be handed back together to free the block. Tests compare call counts as plain
// numbers, which relies on the reset, but measure live blocks and bytes against a reading taken at
// the start. The log is separate from the counters: it records only while switched on, and taking
// it empties it.
class ConverterHooksTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetConverterState(); }
  void TearDown() override { ResetConverterState(); }
};

TEST_F(ConverterHooksTest, BlocksAreAlignedWritableAndCounted) {
  const ConverterCounters before = ReadConverterCounters();
  // Token and release value are kept per block because freeing needs the matching pair, not the
  // pointer.
  struct Held {
    void* data;
    uint64_t token;
    uint64_t release;
    uint64_t bytes;
  };
  std::vector<Held> held;
  // The sizes go from a single byte to 4 MiB, and 1 and 17 are not multiples of 16, although each
  // pointer must be 16-byte aligned.
  for (uint64_t bytes : {uint64_t{1}, uint64_t{17}, uint64_t{262160}, uint64_t{1} << 22}) {
    Held h{nullptr, 0, 0, bytes};
    h.data = AllocateScratchBlock(bytes, &h.token, &h.release);
    // An ASSERT, because the test goes on to write through the pointer.
    ASSERT_NE(h.data, nullptr);
    EXPECT_NE(h.token, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h.data) % 16, 0u) << bytes;
    // The whole block is ours (the asan preset catches a short block here).
    static_cast<unsigned char*>(h.data)[bytes - 1] = 1;
    held.push_back(h);
  }
  ConverterCounters now = ReadConverterCounters();
  EXPECT_EQ(now.allocationsGranted, 4u);
  EXPECT_EQ(now.blocksLive - before.blocksLive, 4u);
  // Live bytes are the sizes asked for, without rounding: the two small blocks add 18, not 32.
  EXPECT_EQ(now.bytesLive - before.bytesLive, 1u + 17u + 262160u + (1u << 22));
  for (const Held& h : held) {
    FreeScratchBlock(h.token, h.release);
  }
  now = ReadConverterCounters();
  EXPECT_EQ(now.freesAccepted, 4u);
  EXPECT_EQ(now.freesRejected, 0u);
  EXPECT_EQ(now.blocksLive, before.blocksLive);
  EXPECT_EQ(now.bytesLive, before.bytesLive);
}

TEST_F(ConverterHooksTest, InjectedFailuresGiveNullAndTokenZeroThenRecover) {
  FailNextScratchAllocations(2);
  for (int i = 0; i < 2; ++i) {
    // Starting at 99 shows that a refused call writes the zero token itself.
    uint64_t token = 99;
    uint64_t release = 99;
    EXPECT_EQ(AllocateScratchBlock(64, &token, &release), nullptr);
    EXPECT_EQ(token, 0u);
  }
  uint64_t token = 0;
  uint64_t release = 0;
  void* data = AllocateScratchBlock(64, &token, &release);
  EXPECT_NE(data, nullptr);
  FreeScratchBlock(token, release);
  const ConverterCounters c = ReadConverterCounters();
  // Refused requests count as calls too: 2 refused + 1 granted = 3.
  EXPECT_EQ(c.allocateCalls, 3u);
  EXPECT_EQ(c.allocationsRefused, 2u);
  EXPECT_EQ(c.allocationsGranted, 1u);
}

TEST_F(ConverterHooksTest, RequestsNoAllocatorCanMeetAreRefusedCleanly) {
  uint64_t token = 99;
  uint64_t release = 99;
  // This is the largest 64-bit count. Adding even one byte would wrap it to 0, so any padding has
  // to be checked for overflow before a size reaches the heap.
  EXPECT_EQ(AllocateScratchBlock(~uint64_t{0}, &token, &release), nullptr);
  EXPECT_EQ(token, 0u);
  EXPECT_EQ(ReadConverterCounters().allocationsRefused, 1u);
}

// A block given back twice, a made-up token or a mismatched second value is
// rejected and counted, never handed to the heap.
TEST_F(ConverterHooksTest, BadFreesAreRejected) {
  uint64_t token = 0;
  uint64_t release = 0;
  ASSERT_NE(AllocateScratchBlock(32, &token, &release), nullptr);
  // A real token with the wrong release value, then an unknown token, then the zero pair: three
  // rejections.
  FreeScratchBlock(token, release + 16);
  FreeScratchBlock(token + 1000, release);
  FreeScratchBlock(0, 0);
  EXPECT_EQ(ReadConverterCounters().freesRejected, 3u);
  // The correct pair still works, so the earlier mismatch must not have consumed the block. The
  // repeat on the next line is the fourth rejection.
  FreeScratchBlock(token, release);
  FreeScratchBlock(token, release);
  const ConverterCounters c = ReadConverterCounters();
  EXPECT_EQ(c.freesAccepted, 1u);
  EXPECT_EQ(c.freesRejected, 4u);
}

// Several threads allocating, converting and freeing at once: every call is
// counted and nothing stays live (run it under the tsan preset too).
TEST_F(ConverterHooksTest, ConcurrentCallsAreAllCounted) {
  const ConverterCounters before = ReadConverterCounters();
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // 4 threads x 200 rounds = 800 calls of each kind.
  constexpr uint64_t kCalls = uint64_t{kThreads} * kRounds;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      const std::vector<unsigned char> row(std::size_t{4} * 64, 77);
      for (int i = 0; i < kRounds; ++i) {
        uint64_t token = 0;
        uint64_t release = 0;
        // Room for 64 pixels of four floats, 1024 bytes, which is what the conversion below
        // writes.
        void* block = AllocateScratchBlock(uint64_t{16} * 64, &token, &release);
        if (block != nullptr) {
          ConvertImage(row.data(), 0, kConverterUint8BGRA, block, 0, kConverterFloatVUYA, 64, 1, 4);
        }
        FreeScratchBlock(token, release);
      }
    });
  }
  for (std::thread& t : threads) {
    // The counters are read only after every thread has ended, so the totals are final.
    t.join();
  }
  const ConverterCounters c = ReadConverterCounters();
  // Equality requires every allocation to succeed. A null block would skip its conversion and
  // leave convertCalls short as well.
  EXPECT_EQ(c.allocationsGranted, kCalls);
  EXPECT_EQ(c.freesAccepted, kCalls);
  EXPECT_EQ(c.convertCalls, kCalls);
  // 800 calls x 64 pixels = 51200.
  EXPECT_EQ(c.convertedPixels, kCalls * 64);
  EXPECT_EQ(c.blocksLive, before.blocksLive);
}

TEST_F(ConverterHooksTest, CallLogRecordsEveryCallInOrderOnlyWhileOn) {
  HostPixelFormatRecord storage{};
  // Made before the log is switched on: these two calls show up in the counters at the end but not
  // in the log.
  HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(kPixelFormatVuya8, &storage));
  EnableConverterCallLog(true);
  // The inner lookup runs before the outer call, which fixes log entries 0 and 1. The storage can
  // be reused because each record is consumed at once.
  const int32_t format =
      HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(kPixelFormatBgra8, &storage));
  std::vector<unsigned char> src(std::size_t{4} * 3, 9);
  std::vector<float> dst(std::size_t{4} * 3);
  ConvertImage(src.data(), 0, format, dst.data(), 0, kConverterFloatVUYA, 3, 1, 4);
  // 77 is not an accepted format number. The refused call is still logged, as entry 3 with result
  // 514, and counted in convertRefusals.
  ConvertImage(src.data(), 0, 77, dst.data(), 0, kConverterFloatVUYA, 3, 1, 4);
  uint64_t token = 0;
  uint64_t release = 0;
  AllocateScratchBlock(48, &token, &release);
  FreeScratchBlock(token, release);

  const std::vector<ConverterCall> log = TakeConverterCallLog();
  using Kind = ConverterCall::Kind;
  // Two lookups, two conversions, one allocation and one free. It is an ASSERT because the lines
  // below index up to entry 5.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].kind, Kind::kRecordFromCode);
  EXPECT_EQ(log[0].code, static_cast<uint32_t>(kPixelFormatBgra8));
  EXPECT_EQ(log[1].kind, Kind::kFormatFromRecord);
  EXPECT_EQ(log[1].result, format);
  EXPECT_EQ(log[2].kind, Kind::kConvertImage);
  EXPECT_EQ(log[2].srcFormat, format);
  EXPECT_EQ(log[2].dstFormat, kConverterFloatVUYA);
  EXPECT_EQ(log[2].pixelCount, 3);
  EXPECT_EQ(log[2].rowCount, 1);
  EXPECT_EQ(log[2].mode, 4);
  EXPECT_EQ(log[2].src, src.data());
  EXPECT_EQ(log[2].dst, dst.data());
  EXPECT_EQ(log[2].result, 0);
  EXPECT_EQ(log[3].result, 514);
  EXPECT_EQ(log[4].kind, Kind::kAllocateScratch);
  EXPECT_EQ(log[4].byteCount, 48u);
  EXPECT_EQ(log[4].token, token);
  EXPECT_EQ(log[5].kind, Kind::kFreeScratch);
  EXPECT_EQ(log[5].token, token);
  EXPECT_EQ(log[5].result, 0);
  // Taking the log has emptied it, and no converter call was made in between.
  EXPECT_TRUE(TakeConverterCallLog().empty());

  const ConverterCounters c = ReadConverterCounters();
  // Two against the single logged lookup, because counting does not depend on the log being on.
  EXPECT_EQ(c.recordFromCodeCalls, 2u);
  EXPECT_EQ(c.formatFromRecordCalls, 2u);
  EXPECT_EQ(c.convertRefusals, 1u);
}

}  // namespace
}  // namespace vl::converter
