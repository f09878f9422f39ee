// The frame pipeline: frames in input order, and no more of them in memory at
// once than the thread count and the memory budget allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/frame/FramePipeline.h"

namespace vltool {
namespace {

TEST(FramesInFlight, TwoAWorkerWithinTheBudgetAndNeverNone) {
  const struct {
    int threads;
    size_t frameBytes, workerBytes, budget;
    int workers;
    size_t frames;
  } cases[] = {
      {4, 100, 100, 0, 4, 8},     // no budget: two frames a worker
      {4, 100, 100, 1200, 4, 8},  // 8 * 100 + 4 * 100 fits exactly
      {4, 100, 100, 1100, 4, 7},  // read ahead less first
      {4, 100, 100, 600, 3, 3},   // then fewer workers
      {4, 100, 100, 10, 1, 1},    // one frame always, however large
      {1024, size_t{1} << 32, size_t{1} << 36, size_t{6} << 30, 1, 1},  // no overflow
      {15, 3840 * 2160 * 16, 3840 * 2160 * 96, size_t{6} << 30, 6, 6},  // 4K float in 6 GiB
  };
  for (const auto& c : cases) {
    const FramesInFlight plan =
        PlanFramesInFlight(c.threads, c.frameBytes, c.workerBytes, c.budget);
    EXPECT_EQ(plan.workers, c.workers) << c.budget;
    EXPECT_EQ(plan.frames, c.frames) << c.budget;
  }
  // A run that reads one frame ahead: five frames for four workers, then the
  // budget as before.
  EXPECT_EQ(PlanFramesInFlight(4, 100, 100, 0, 1).frames, 5u);
  EXPECT_EQ(PlanFramesInFlight(4, 100, 100, 900, 1).frames, 5u);
  EXPECT_EQ(PlanFramesInFlight(4, 100, 100, 850, 1).frames, 4u);
  EXPECT_GT(DefaultMemoryBudget(), size_t{0});
}

TEST(FramesInFlight, FramesSplitInPartsKeepOnlyTheBusyOnesInFlight) {
  const struct {
    int threads, maxParts;
    size_t budget;
    int workers, parts;
    size_t frames;
    int moreFrames = 0;
  } cases[] = {
      {15, 33, 0, 15, 15, 3},     // every worker on one frame, one read, one written
      {15, 4, 0, 15, 4, 6},       // four frames' parts keep fifteen workers busy
      {15, 1, 0, 15, 1, 30},      // a frame that does not split: two a worker
      {4, 8, 500, 3, 3, 3},       // the budget first takes workers away
      {1, 8, 0, 1, 1, 2},         // one worker: whole frames
      {15, 33, 0, 15, 15, 8, 5},  // five more to finish frames whole after their parts
  };
  for (const auto& c : cases) {
    const FramesInFlight plan =
        PlanPartsInFlight(c.threads, c.maxParts, 100, 50, c.budget, c.moreFrames);
    EXPECT_EQ(plan.workers, c.workers) << c.threads << " " << c.maxParts;
    EXPECT_EQ(plan.parts, c.parts) << c.threads << " " << c.maxParts;
    EXPECT_EQ(plan.frames, c.frames) << c.threads << " " << c.maxParts;
  }
}

// Each part of each frame once, on workers side by side (on one worker the
// frame whole), then what needs the whole frame; a frame written only when
// all that is done, and no more frames read than the plan holds.
TEST(RunFrames, AFrameInPartsIsWrittenWhenEveryPartIsDone) {
  constexpr int64_t kFrames = 50;
  constexpr int kMaxParts = 5;
  for (const int threads : {1, 3, 8}) {
    std::vector<std::array<std::atomic<int>, kMaxParts>> seen(kFrames);
    std::atomic<int> wrongParts{0};
    int alive = 0;
    int mostAlive = 0;
    std::vector<int64_t> written;
    int64_t read = 0;
    FrameStages stages;
    stages.read = [&](WorkItem& item) {
      if (read == kFrames) return false;
      item.number = read++;
      mostAlive = std::max(mostAlive, ++alive);
      return true;
    };
    // One worker takes each frame whole.
    stages.process = [&](WorkItem& item, int) { ++seen[static_cast<size_t>(item.number)][0]; };
    stages.processPart = [&](WorkItem& item, int part, int parts, int) {
      if (parts != std::min(threads, kMaxParts) || part < 0 || part >= parts) ++wrongParts;
      std::this_thread::sleep_for(std::chrono::microseconds(((item.number + part) % 3) * 100));
      ++seen[static_cast<size_t>(item.number)][static_cast<size_t>(part)];
    };
    stages.maxParts = kMaxParts;
    // After the last part, the whole frame: every part is done by then.
    std::vector<int> finished(kFrames, 0);
    stages.afterParts = [&](WorkItem& item, int) {
      const auto number = static_cast<size_t>(item.number);
      int parts = 0;
      for (const auto& part : seen[number]) parts += part.load();
      finished[number] = parts == std::min(threads, kMaxParts) ? 1 : -1;
    };
    stages.afterPartsFrames = 2;
    stages.writeApart = threads == 3;
    stages.write = [&](WorkItem& item) {
      const int parts = std::min(threads, kMaxParts);
      for (int p = 0; p < kMaxParts; ++p) {
        EXPECT_EQ(seen[static_cast<size_t>(item.number)][static_cast<size_t>(p)].load(),
                  p < parts ? 1 : 0)
            << "frame " << item.number << " part " << p;
      }
      // One worker takes frames whole, with nothing after them.
      EXPECT_EQ(finished[static_cast<size_t>(item.number)], threads == 1 ? 0 : 1);
      written.push_back(item.number);
      --alive;
    };
    EXPECT_EQ(RunFrames(stages, threads), kFrames);
    EXPECT_EQ(wrongParts.load(), 0);
    const FramesInFlight plan =
        PlanPartsInFlight(threads, kMaxParts, 0, 0, DefaultMemoryBudget(), 2);
    EXPECT_LE(mostAlive, static_cast<int>(plan.frames)) << threads;
    ASSERT_EQ(written.size(), static_cast<size_t>(kFrames));
    for (int64_t i = 0; i < kFrames; ++i) EXPECT_EQ(written[static_cast<size_t>(i)], i);
  }
}

// Counts the frames read and not yet written, and the workers busy at once.
TEST(RunFrames, HoldsNoMoreFramesThanTheBudgetAllowsAndKeepsTheirOrder) {
  for (const size_t budget : {size_t{0}, size_t{1000}, size_t{350}}) {
    std::atomic<int> alive{0};
    std::atomic<int> busy{0};
    int mostAlive = 0;
    std::atomic<int> mostBusy{0};
    std::vector<int64_t> written;
    FrameStages stages;
    int64_t read = 0;
    stages.read = [&](WorkItem& item) {
      if (read == 40) return false;
      item.number = read++;
      mostAlive = std::max(mostAlive, ++alive);
      return true;
    };
    stages.process = [&](WorkItem&, int) {
      const int now = ++busy;
      int seen = mostBusy.load();
      while (now > seen && !mostBusy.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --busy;
    };
    stages.write = [&](WorkItem& item) {
      written.push_back(item.number);
      --alive;
    };
    stages.frameBytes = 100;
    stages.workerBytes = 50;
    stages.memoryBudget = budget;
    EXPECT_EQ(RunFrames(stages, 8), 40);
    const FramesInFlight plan = PlanFramesInFlight(8, 100, 50, budget == 0 ? ~size_t{0} : budget);
    EXPECT_LE(mostAlive, static_cast<int>(plan.frames)) << budget;
    EXPECT_LE(mostBusy.load(), plan.workers) << budget;
    std::vector<int64_t> inOrder(40);
    for (int64_t i = 0; i < 40; ++i) inOrder[static_cast<size_t>(i)] = i;
    EXPECT_EQ(written, inOrder);
  }
}

// Frames processed while the batches beside them are written and read.
struct Trace {
  std::vector<int64_t> written;
};

// `count` frames; the stage named by `failAt` ("read", "process", "write")
// throws on frame `failFrame`.
FrameStages Stages(int64_t count, Trace& trace, const std::string& failAt = "",
                   int64_t failFrame = -1) {
  auto next = std::make_shared<int64_t>(0);
  FrameStages stages;
  stages.read = [=](WorkItem& item) {
    if (*next == count) return false;
    if (failAt == "read" && *next == failFrame) throw std::runtime_error("read " + std::to_string(*next));
    item.parameters = std::to_string((*next)++);
    item.bytes.clear();  // an item keeps the bytes of its last frame
    return true;
  };
  stages.process = [=](WorkItem& item, int worker) {
    // Later frames of a batch often finish first.
    std::this_thread::sleep_for(std::chrono::microseconds(((item.number * 7919) % 5) * 200));
    if (failAt == "process" && item.number == failFrame) throw std::runtime_error("process");
    item.bytes.assign(1, static_cast<unsigned char>(worker));
  };
  stages.write = [=, &trace](WorkItem& item) {
    if (failAt == "write" && item.number == failFrame) throw std::runtime_error("write");
    EXPECT_EQ(item.parameters, std::to_string(item.number));
    EXPECT_EQ(item.bytes.size(), 1u) << "written before it was processed";
    trace.written.push_back(item.number);
  };
  return stages;
}

// With the writes on the calling thread and on a thread of their own.
class FramePipelineWriting : public ::testing::TestWithParam<bool> {
 protected:
  FrameStages Writing(FrameStages stages) const {
    stages.writeApart = GetParam();
    return stages;
  }
};

TEST_P(FramePipelineWriting, EveryFrameIsWrittenOnceInInputOrder) {
  for (int threads : {1, 3, 8}) {
    for (int64_t count : {0, 1, 5, 37}) {
      Trace trace;
      EXPECT_EQ(RunFrames(Writing(Stages(count, trace)), threads), count);
      ASSERT_EQ(trace.written.size(), static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i) EXPECT_EQ(trace.written[i], i);
    }
  }
}

TEST_P(FramePipelineWriting, AFailureStopsTheRunAndNoLaterFrameIsWritten) {
  for (const char* stage : {"read", "process", "write"}) {
    for (int threads : {1, 4}) {
      Trace trace;
      EXPECT_THROW(RunFrames(Writing(Stages(60, trace, stage, 21)), threads), std::runtime_error)
          << stage;
      for (size_t i = 0; i < trace.written.size(); ++i) {
        EXPECT_EQ(trace.written[i], static_cast<int64_t>(i)) << stage;
      }
      EXPECT_LT(trace.written.size(), 22u) << stage;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, FramePipelineWriting, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnAThreadOfTheirOwn" : "OnTheCallingThread";
                         });

// A worker's index is its own: no two frames at once run under one index, and
// after the first window every frame is read into buffers an earlier one left.
TEST(FramePipeline, AWorkerIndexRunsOneFrameAtATimeAndBuffersAreReused) {
  constexpr int kThreads = 4;
  constexpr int64_t kFrames = 200;
  std::vector<std::atomic<int>> running(kThreads);
  std::atomic<bool> shared{false};
  std::atomic<int> outOfRange{0};
  int64_t read = 0;
  int64_t fresh = 0;
  FrameStages stages;
  stages.read = [&](WorkItem& item) {
    if (read == kFrames) return false;
    EXPECT_TRUE(item.parameters.empty() && !item.media);  // the bytes are written over
    if (item.bytes.capacity() < 4096) ++fresh;
    item.bytes.assign(4096, static_cast<unsigned char>(read));
    item.parameters = std::to_string(read++);
    return true;
  };
  stages.process = [&](WorkItem& item, int worker) {
    if (worker < 0 || worker >= kThreads) {
      ++outOfRange;
      return;
    }
    if (++running[static_cast<size_t>(worker)] != 1) shared = true;
    std::this_thread::sleep_for(std::chrono::microseconds((item.number % 3) * 100));
    --running[static_cast<size_t>(worker)];
  };
  int64_t written = 0;
  stages.write = [&](WorkItem& item) {
    EXPECT_EQ(item.parameters, std::to_string(written));
    EXPECT_EQ(item.bytes[0], static_cast<unsigned char>(written));
    ++written;
  };
  EXPECT_EQ(RunFrames(stages, kThreads), kFrames);
  EXPECT_FALSE(shared.load());
  EXPECT_EQ(outOfRange.load(), 0);
  EXPECT_LE(fresh, static_cast<int64_t>(PlanFramesInFlight(kThreads, 0, 0, 0).frames));
}

}  // namespace
}  // namespace vltool
