#include "tools/frame/FramePipeline.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace vltool {

FramesInFlight PlanFramesInFlight(int threads, size_t frameBytes, size_t workerBytes,
                                  size_t memoryBudget, int readAhead) {
  FramesInFlight plan;
  plan.workers = std::max(threads, 1);
  plan.frames = static_cast<size_t>(plan.workers) +
                static_cast<size_t>(readAhead < 0 ? plan.workers : readAhead);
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

FramesInFlight PlanPartsInFlight(int threads, int maxParts, size_t frameBytes, size_t workerBytes,
                                 size_t memoryBudget, int moreFrames) {
  FramesInFlight plan = PlanFramesInFlight(threads, frameBytes, workerBytes, memoryBudget);
  plan.parts = std::clamp(maxParts, 1, plan.workers);
  if (plan.parts > 1) {
    const auto busy = static_cast<size_t>((plan.workers + plan.parts - 1) / plan.parts);
    plan.frames = std::min(plan.frames, busy + 2 + static_cast<size_t>(std::max(moreFrames, 0)));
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

// Empties an item for its next frame and keeps the capacity of its buffers, so
// a run in its stride allocates no frame memory. The bytes keep their size as
// well: a reader writes over them, where emptying them would have the next
// frame's bytes filled with zeros before they are read. The reader's record
// goes at once: it may hold the decoder's own buffers.
void Recycle(WorkItem& item) {
  item.number = 0;
  item.parameters.clear();
  for (Frame* frame : {&item.input, &item.output}) {
    frame->format = 0;
    frame->width = 0;
    frame->height = 0;
    frame->pixels.clear();
  }
  item.media.reset();
  item.partCounts.clear();
}

// A window of frames in flight, a ring of items indexed by frame number, and
// the workers that process them. The calling thread reads into free items and
// writes the done ones in input order; each worker takes the oldest frame read
// and not yet taken. Everything shared is guarded by `mutex_`.
class FramePool {
 public:
  FramePool(const FrameStages& stages, size_t window, int parts)
      : stages_(stages),
        items_(window),
        parts_(parts),
        finishing_(parts > 1 && static_cast<bool>(stages.afterParts)) {
    done_.assign(window, 0);
  }
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;
  ~FramePool() { Stop(); }

  // Starts up to `threads` workers; fewer when the system has no more threads
  // to give, none at all and the calling thread processes every frame itself.
  void Start(int threads) {
    threads_.reserve(static_cast<size_t>(threads));
    for (int w = 0; w < threads; ++w) {
      try {
        threads_.emplace_back([this, w] { Work(w); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  int64_t Run() {
    if (stages_.writeApart) {
      try {
        writer_ = std::thread([this] { WriteInOrder(); });
      } catch (const std::system_error&) {
        // No thread to spare: the calling thread writes as well.
      }
    }
    std::unique_lock lock(mutex_);
    while (!failure_) {
      if (!writer_.joinable() && NextIsDone()) {
        if (!WriteNext(lock)) {
          break;
        }
        continue;
      }
      if (!ended_ && read_ - written_ < static_cast<int64_t>(items_.size())) {
        WorkItem& item = Item(read_);
        item.number = read_;
        lock.unlock();
        bool more = false;
        const bool fine = Guard([&] { more = stages_.read(item); });
        lock.lock();
        if (!fine) {
          break;
        }
        if (more) {
          item.partCounts.assign(static_cast<size_t>(parts_), 0);
          ++read_;
          if (parts_ == 1) {
            workReady_.notify_one();
          } else {
            workReady_.notify_all();
          }
        } else {
          Recycle(item);
          ended_ = true;
          workReady_.notify_all();
          frameDone_.notify_all();  // the writer may have written the last frame
        }
        continue;
      }
      if (ended_ && written_ == read_) {
        break;
      }
      if (threads_.empty() && taken_ < read_ * parts_) {
        const int64_t unit = taken_++;
        lock.unlock();
        const bool fine = Guard([&] { ProcessUnit(unit, 0); });
        lock.lock();
        if (fine) {
          PartDone(unit / parts_, 0, lock);
          frameDone_.notify_all();
        }
        continue;
      }
      frameDone_.wait(lock);
    }
    lock.unlock();
    Stop();
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    return written_;
  }

 private:
  size_t Slot(int64_t number) const { return static_cast<size_t>(number) % items_.size(); }
  WorkItem& Item(int64_t number) { return items_[Slot(number)]; }

  // Whether the oldest frame not yet written is done (under the lock).
  bool NextIsDone() const {
    return written_ < read_ && done_[Slot(written_)] == parts_ + (finishing_ ? 1 : 0);
  }

  // Counts a part of frame `number` done (under the held lock); after its last
  // part, runs `afterParts` outside the lock. True when the frame is done.
  bool PartDone(int64_t number, int worker, std::unique_lock<std::mutex>& lock) {
    int& done = done_[Slot(number)];
    if (++done < parts_ || !finishing_) {
      return done == parts_;
    }
    lock.unlock();
    const bool fine = Guard([&] { stages_.afterParts(Item(number), worker); });
    lock.lock();
    if (fine) {
      ++done;
    }
    return fine;
  }

  // One part of one frame (the whole frame when frames are not split), outside the lock.
  void ProcessUnit(int64_t unit, int worker) {
    WorkItem& item = Item(unit / parts_);
    if (parts_ == 1) {
      stages_.process(item, worker);
    } else {
      stages_.processPart(item, static_cast<int>(unit % parts_), parts_, worker);
    }
  }

  // Writes the oldest frame not yet written (which is done) outside the held
  // lock and counts it written; false when a stage threw.
  bool WriteNext(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const bool fine = WriteFrame();
    lock.lock();
    if (!fine) {
      return false;
    }
    done_[Slot(written_)] = 0;
    ++written_;
    frameDone_.notify_all();  // the calling thread may read into the item
    return true;
  }

  // Writes the oldest frame not yet written and empties its item, outside the
  // lock; false when a stage threw.
  bool WriteFrame() {
    WorkItem& next = Item(written_);
    return Guard([&] {
      stages_.write(next);
      Recycle(next);
      if (stages_.progress) {
        stages_.progress(written_ + 1);
      }
    });
  }

  // The writer thread: each frame as soon as it and every one before it are
  // done, until the input's last or a failure.
  void WriteInOrder() {
    std::unique_lock lock(mutex_);
    while (!failure_ && !stopping_) {
      if (NextIsDone()) {
        if (!WriteNext(lock)) {
          return;
        }
        continue;
      }
      if (ended_ && written_ == read_) {
        return;
      }
      frameDone_.wait(lock);
    }
  }

  // Runs a stage outside the lock; false when it threw, the run then stops.
  template <typename Stage>
  bool Guard(Stage&& stage) {
    try {
      stage();
      return true;
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) {
        failure_ = std::current_exception();
      }
      stopping_ = true;
      workReady_.notify_all();
      frameDone_.notify_all();
      return false;
    }
  }

  // Tells the workers to finish their frame and waits for them.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    frameDone_.notify_all();
    for (std::thread& t : threads_) {
      t.join();
    }
    threads_.clear();
    if (writer_.joinable()) {
      writer_.join();
    }
  }

  void Work(int worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      workReady_.wait(lock, [&] { return stopping_ || taken_ < read_ * parts_ || ended_; });
      if (stopping_ || taken_ == read_ * parts_) {
        return;  // stopped, or every frame of the input is taken
      }
      const int64_t unit = taken_++;
      lock.unlock();
      const bool fine = Guard([&] { ProcessUnit(unit, worker); });
      lock.lock();
      if (fine) {
        const int64_t number = unit / parts_;
        if (PartDone(number, worker, lock) && number == written_) {
          frameDone_.notify_all();  // whichever thread writes waits for this one
        }
      }
    }
  }

  const FrameStages& stages_;
  std::vector<WorkItem> items_;  // frame n in items_[n % size]
  int parts_;                    // units a frame is processed in
  bool finishing_;               // afterParts follows a frame's last part
  std::vector<int> done_;        // per item: its parts processed, not yet written
  std::vector<std::thread> threads_;
  std::thread writer_;  // with writeApart: writes in order
  std::mutex mutex_;
  std::condition_variable workReady_;  // a frame to take, or the end
  std::condition_variable frameDone_;  // the next frame to write is done, one is written,
                                       // the input ended, or a failure
  int64_t read_ = 0;                   // frames read
  int64_t taken_ = 0;                  // units (parts of frames) a worker took
  int64_t written_ = 0;                // frames written
  bool ended_ = false;                 // the input has no more frames
  bool stopping_ = false;
  std::exception_ptr failure_;  // the first exception of any stage
};

}  // namespace

int64_t RunFrames(const FrameStages& stages, int threads) {
  // A persistent pool of workers, started once, renders a window of frames in
  // flight: the calling thread reads ahead into free items while the workers
  // process, and writes each frame in input order as soon as it is done. The
  // memory plan sizes the window and the pool.
  const size_t budget = stages.memoryBudget != 0 ? stages.memoryBudget : DefaultMemoryBudget();
  const FramesInFlight plan =
      stages.maxParts > 1 && stages.processPart
          ? PlanPartsInFlight(threads, stages.maxParts, stages.frameBytes, stages.workerBytes,
                              budget, stages.afterParts ? stages.afterPartsFrames : 0)
          : PlanFramesInFlight(threads, stages.frameBytes, stages.workerBytes, budget,
                               stages.readAhead);
  FramePool pool(stages, std::max<size_t>(plan.frames, 1), plan.parts);
  pool.Start(plan.workers);
  return pool.Run();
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
