#include "tools/effect/FramePipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace vltool {

FramesInFlight PlanFramesInFlight(int threads, size_t frameBytes, size_t workerBytes,
                                  size_t memoryBudget) {
  FramesInFlight plan;
  plan.workers = std::max(threads, 1);
  plan.frames = static_cast<size_t>(plan.workers) * 2;
  if (memoryBudget == 0) {
    return plan;
  }
  auto fits = [&] {  // frames * frameBytes + workers * workerBytes <= budget, without overflow
    if (frameBytes > memoryBudget / plan.frames) {
      return false;
    }
    const size_t left = memoryBudget - plan.frames * frameBytes;
    return workerBytes <= left / static_cast<size_t>(plan.workers);
  };
  while (!fits() && plan.frames > 1) {
    if (plan.frames > static_cast<size_t>(plan.workers)) {
      --plan.frames;  // read ahead less before rendering with fewer workers
    } else {
      --plan.workers;
      plan.frames = static_cast<size_t>(plan.workers);
    }
  }
  return plan;
}

size_t DefaultMemoryBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) {
    return size_t{4} << 30;  // what a small machine has to spare
  }
  return static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize);
}

namespace {

// The workers of one batch: each takes the next unprocessed item until none
// is left. The first exception is kept and stops the others after their
// current item.
class BatchWorkers {
 public:
  BatchWorkers() = default;
  BatchWorkers(const BatchWorkers&) = delete;
  BatchWorkers& operator=(const BatchWorkers&) = delete;
  ~BatchWorkers() { Join(); }

  void Start(const FrameStages& stages, std::vector<WorkItem>& batch, size_t count, int threads) {
    next_.store(0);
    count_ = count;
    failure_ = nullptr;
    const int workers = static_cast<int>(std::min(count, static_cast<size_t>(threads)));
    pool_.reserve(static_cast<size_t>(workers));
    for (int w = 0; w < workers; ++w) {
      try {
        pool_.emplace_back([this, &stages, &batch, w] { Work(stages, batch, w); });
      } catch (const std::system_error&) {
        break;  // the system has no more threads to give: the ones started do the work
      }
    }
    if (pool_.empty()) {
      Work(stages, batch, 0);
    }
  }

  // Waits for every worker; the first exception of the batch, if any.
  std::exception_ptr Join() {
    for (std::thread& t : pool_) {
      t.join();
    }
    pool_.clear();
    return failure_;
  }

 private:
  void Work(const FrameStages& stages, std::vector<WorkItem>& batch, int worker) {
    for (;;) {
      const size_t i = next_.fetch_add(1);
      if (i >= count_) {
        return;
      }
      try {
        stages.process(batch[i], worker);
      } catch (...) {
        const std::lock_guard lock(failureMutex_);
        if (!failure_) {
          failure_ = std::current_exception();
        }
        next_.store(count_);
      }
    }
  }

  std::vector<std::thread> pool_;
  std::atomic<size_t> next_{0};
  size_t count_ = 0;
  std::exception_ptr failure_;
  std::mutex failureMutex_;
};

}  // namespace

int64_t RunFrames(const FrameStages& stages, int threads) {
  // Batches of a few frames per worker keep every worker busy while memory
  // stays bounded, whatever the length of the stream. While the workers
  // process one batch, the calling thread writes the one before and reads the
  // one after, so reading, processing and writing overlap: two batches share
  // the frames in flight. With room for one frame only, nothing overlaps.
  const FramesInFlight plan = PlanFramesInFlight(
      threads, stages.frameBytes, stages.workerBytes,
      stages.memoryBudget != 0 ? stages.memoryBudget : DefaultMemoryBudget());
  threads = plan.workers;
  const bool overlap = plan.frames >= 2;
  const size_t batchSize = overlap ? plan.frames / 2 : 1;
  std::vector<WorkItem> batches[2] = {std::vector<WorkItem>(batchSize),
                                      std::vector<WorkItem>(batchSize)};
  int64_t read = 0;
  int64_t done = 0;
  bool ended = false;
  auto readBatch = [&](std::vector<WorkItem>& batch) {
    size_t count = 0;
    while (!ended && count < batchSize) {
      WorkItem& item = batch[count];
      item = WorkItem{};
      item.number = read;
      if (!stages.read(item)) {
        ended = true;
        break;
      }
      ++count;
      ++read;
    }
    return count;
  };
  auto writeBatch = [&](std::vector<WorkItem>& batch, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      stages.write(batch[i]);
      batch[i] = WorkItem{};
      ++done;
      if (stages.progress) {
        stages.progress(done);
      }
    }
  };

  int current = 0;
  size_t processing = readBatch(batches[current]);
  size_t written = 0;  // processed items of the other batch, not yet written
  BatchWorkers workers;
  while (processing > 0) {
    workers.Start(stages, batches[current], processing, threads);
    if (!overlap) {
      if (const std::exception_ptr failure = workers.Join()) {
        std::rethrow_exception(failure);
      }
    }
    std::exception_ptr earlier;  // of a frame before this batch: it comes first
    std::exception_ptr later;    // of a frame after it
    size_t next = 0;
    std::vector<WorkItem>& other = batches[1 - current];
    try {
      writeBatch(other, written);
    } catch (...) {
      earlier = std::current_exception();
    }
    if (!earlier) {
      try {
        next = readBatch(other);
      } catch (...) {
        later = std::current_exception();
      }
    }
    const std::exception_ptr failure = workers.Join();
    if (earlier) {
      std::rethrow_exception(earlier);
    }
    if (failure) {
      std::rethrow_exception(failure);
    }
    if (later) {
      std::rethrow_exception(later);
    }
    written = processing;
    processing = next;
    current = 1 - current;
  }
  writeBatch(batches[1 - current], written);
  return done;
}

namespace {

double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

ProgressLine::ProgressLine(bool enabled, int64_t total)
    : enabled_(enabled), start_(Seconds()), total_(total) {}

void ProgressLine::Update(int64_t frames) {
  frames_ = frames;
  if (!enabled_) {
    return;
  }
  const double now = Seconds();
  if (shown_ && now - lastShown_ < 0.25) {
    return;
  }
  lastShown_ = now;
  shown_ = true;
  const double elapsed = now - start_;
  const double fps = elapsed > 0.0 ? static_cast<double>(frames) / elapsed : 0.0;
  if (total_ > 0) {
    const double left =
        fps > 0.0 ? static_cast<double>(std::max<int64_t>(total_ - frames, 0)) / fps : 0.0;
    std::fprintf(stderr, "\r%lld of %lld frames  %.1f fps  %.1f s  %.0f s left   ",
                 static_cast<long long>(frames), static_cast<long long>(total_), fps, elapsed,
                 left);
  } else {
    std::fprintf(stderr, "\r%lld frames  %.1f fps  %.1f s   ", static_cast<long long>(frames), fps,
                 elapsed);
  }
  std::fflush(stderr);
}

void ProgressLine::Finish() {
  if (!enabled_ || !shown_) {
    return;
  }
  shown_ = false;
  lastShown_ = -1.0;
  Update(frames_);
  std::fputc('\n', stderr);
}

}  // namespace vltool
