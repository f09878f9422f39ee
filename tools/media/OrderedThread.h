// A thread of its own that does the same work on each item handed to it, in
// the order they came: a short queue between a caller and a library that
// works best when it is not kept waiting (an encoder, a decoder). The first
// failure of the work stops the thread; the caller gets it back from its next
// Hand or from Finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace vltool {

template <typename Item>
class OrderedThread {
 public:
  // Hand waits while the items queued weigh `capacity` (each as Hand says)
  // or while `maxItems` wait, whatever they weigh.
  OrderedThread(std::function<void(Item&)> work, size_t capacity, size_t maxItems)
      : work_(std::move(work)), capacity_(capacity), maxItems_(maxItems) {
    thread_ = std::thread([this] { Run(); });
  }
  // Drops what waits and stops the thread once its item in hand is done.
  ~OrderedThread() { Stop(true); }
  OrderedThread(const OrderedThread&) = delete;
  OrderedThread& operator=(const OrderedThread&) = delete;

  void Hand(Item item, size_t weight = 1) {
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [&] {
      return failure_ || closing_ ||
             (queue_.size() < maxItems_ && (weight == 0 || weight_ + weight <= capacity_ ||
                                            queue_.empty()));
    });
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    queue_.push_back({std::move(item), weight});
    weight_ += weight;
    handed_.notify_one();
  }

  // Does everything queued and ends the thread; rethrows the first failure.
  void Finish() {
    Stop(false);
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

 private:
  struct Entry {
    Item item;
    size_t weight;
  };

  void Run() {
    for (;;) {
      Entry entry;
      {
        std::unique_lock lock(mutex_);
        handed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) {
          return;
        }
        entry = std::move(queue_.front());
        queue_.pop_front();
        weight_ -= entry.weight;
        taken_.notify_all();
      }
      try {
        work_(entry.item);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        queue_.clear();
        weight_ = 0;
        taken_.notify_all();
        return;
      }
    }
  }

  // `discard`: what waits is dropped rather than done.
  void Stop(bool discard) {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
      if (discard) {
        queue_.clear();
        weight_ = 0;
      }
    }
    handed_.notify_all();
    taken_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  std::function<void(Item&)> work_;
  size_t capacity_;
  size_t maxItems_;
  std::mutex mutex_;
  std::condition_variable handed_;  // an item, or the end
  std::condition_variable taken_;   // room in the queue, a failure, or the end
  std::deque<Entry> queue_;
  size_t weight_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace vltool
