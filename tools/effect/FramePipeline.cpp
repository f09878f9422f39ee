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

int64_t RunFrames(const FrameStages& stages, int threads) {
  // A batch of a few frames per worker keeps every worker busy while memory
  // stays bounded by the batch, whatever the length of the stream.
  const FramesInFlight plan = PlanFramesInFlight(
      threads, stages.frameBytes, stages.workerBytes,
      stages.memoryBudget != 0 ? stages.memoryBudget : DefaultMemoryBudget());
  threads = plan.workers;
  const size_t batchSize = plan.frames;
  std::vector<WorkItem> batch(batchSize);
  int64_t done = 0;
  for (;;) {
    size_t count = 0;
    while (count < batchSize) {
      WorkItem& item = batch[count];
      item = WorkItem{};
      item.number = done + static_cast<int64_t>(count);
      if (!stages.read(item)) {
        break;
      }
      ++count;
    }
    if (count == 0) {
      break;
    }

    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&](int worker) {
      for (;;) {
        const size_t i = next.fetch_add(1);
        if (i >= count) {
          return;
        }
        try {
          stages.process(batch[i], worker);
        } catch (...) {
          const std::lock_guard lock(failureMutex);
          if (!failure) {
            failure = std::current_exception();
          }
          next.store(count);  // the others stop after their current frame
        }
      }
    };
    const int workers = static_cast<int>(std::min(count, static_cast<size_t>(threads)));
    if (workers == 1) {
      work(0);
    } else {
      std::vector<std::thread> pool;
      pool.reserve(static_cast<size_t>(workers));
      for (int w = 0; w < workers; ++w) {
        try {
          pool.emplace_back(work, w);
        } catch (const std::system_error&) {
          break;  // the system has no more threads to give: the ones started do the work
        }
      }
      if (pool.empty()) {
        work(0);
      }
      for (std::thread& t : pool) {
        t.join();
      }
    }
    if (failure) {
      std::rethrow_exception(failure);
    }

    for (size_t i = 0; i < count; ++i) {
      stages.write(batch[i]);
      ++done;
      if (stages.progress) {
        stages.progress(done);
      }
    }
    if (count < batchSize) {
      break;
    }
  }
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
