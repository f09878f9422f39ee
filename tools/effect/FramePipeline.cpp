#include "tools/effect/FramePipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace vltool {

int64_t RunFrames(const FrameStages& stages, int threads) {
  threads = std::max(threads, 1);
  // A batch of a few frames per worker keeps every worker busy while memory
  // stays bounded by the batch, whatever the length of the stream.
  const size_t batchSize = static_cast<size_t>(threads) * 2;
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
        pool.emplace_back(work, w);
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
    const double left = fps > 0.0 ? static_cast<double>(std::max<int64_t>(total_ - frames, 0)) / fps
                                  : 0.0;
    std::fprintf(stderr, "\r%lld of %lld frames  %.1f fps  %.1f s  %.0f s left   ",
                 static_cast<long long>(frames), static_cast<long long>(total_), fps, elapsed, left);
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
