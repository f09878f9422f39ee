// The instrumented build's counters, call log and fault injection.
#include "convert/ConverterState.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace vl::converter {
namespace {

// Tallies converter calls in process-wide atomics and, when switched on, appends each call record
// to a log guarded by a mutex. NoteConverterCall sorts a finished call into its counters by kind
// and result, then looks at the log switch. The live-block totals move separately, through
// NoteBlockGranted and NoteBlockFreed. Injected failures are a countdown that
// FailNextScratchAllocations sets and TakeInjectedAllocationFailure uses up.
struct AtomicCounters {
  std::atomic<uint64_t> recordFromCodeCalls{0};
  std::atomic<uint64_t> formatFromRecordCalls{0};
  std::atomic<uint64_t> unknownFormatRecords{0};
  std::atomic<uint64_t> convertCalls{0};
  std::atomic<uint64_t> convertRefusals{0};
  std::atomic<uint64_t> convertedPixels{0};
  std::atomic<uint64_t> allocateCalls{0};
  std::atomic<uint64_t> allocationsGranted{0};
  std::atomic<uint64_t> allocationsRefused{0};
  std::atomic<uint64_t> freeCalls{0};
  std::atomic<uint64_t> freesAccepted{0};
  std::atomic<uint64_t> freesRejected{0};
  std::atomic<uint64_t> blocksLive{0};
  std::atomic<uint64_t> bytesLive{0};
  std::atomic<uint32_t> pendingAllocationFailures{0};
  std::atomic<bool> logEnabled{false};
};

// The host library's state, shared by every thread that calls it.
AtomicCounters& Counters() noexcept {
  // Built on first use, which the language makes safe when several threads arrive at once.
  static AtomicCounters counters;
  return counters;
}

struct CallLog {
  std::mutex mutex;
  std::vector<ConverterCall> calls;
};

CallLog& Log() noexcept {
  static CallLog log;
  return log;
}

// Relaxed order keeps every increment but orders no other memory, so a counter says nothing about
// the state of the others.
void Add(std::atomic<uint64_t>& counter, uint64_t amount = 1) noexcept {
  counter.fetch_add(amount, std::memory_order_relaxed);
}

uint64_t Read(const std::atomic<uint64_t>& counter) noexcept {
  return counter.load(std::memory_order_relaxed);
}

}  // namespace

void NoteConverterCall(const ConverterCall& call) noexcept {
  AtomicCounters& c = Counters();
  switch (call.kind) {
    case ConverterCall::Kind::kRecordFromCode:
      Add(c.recordFromCodeCalls);
      break;
    case ConverterCall::Kind::kFormatFromRecord:
      Add(c.formatFromRecordCalls);
      if (call.result < 0) {
        Add(c.unknownFormatRecords);
      }
      break;
    case ConverterCall::Kind::kConvertImage:
      Add(c.convertCalls);
      if (call.result != 0) {
        Add(c.convertRefusals);
      } else {
        // Both factors are widened before multiplying: 65536 x 65536 is 2^32, which a 32-bit
        // product cannot hold.
        Add(c.convertedPixels,
            static_cast<uint64_t>(call.pixelCount) * static_cast<uint64_t>(call.rowCount));
      }
      break;
    case ConverterCall::Kind::kAllocateScratch:
      Add(c.allocateCalls);
      Add(call.token != 0 ? c.allocationsGranted : c.allocationsRefused);
      break;
    case ConverterCall::Kind::kFreeScratch:
      Add(c.freeCalls);
      Add(call.result == 0 ? c.freesAccepted : c.freesRejected);
      break;
  }
  // Tested before locking, so with the log off a call never touches the mutex. A call already past
  // this test can still append just after the log is switched off.
  if (!c.logEnabled.load(std::memory_order_acquire)) {
    return;
  }
  // Locking and growing the vector can both throw, and an exception leaving this noexcept function
  // would end the process.
  try {
    CallLog& log = Log();
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.calls.push_back(call);
  } catch (const std::exception&) {
    // A log that cannot grow loses the entry; the call itself has been made.
  }
}

bool TakeInjectedAllocationFailure() noexcept {
  std::atomic<uint32_t>& pending = Counters().pendingAllocationFailures;
  uint32_t left = pending.load(std::memory_order_relaxed);
  while (left != 0) {
    // A failed exchange reloads `left`, so the loop retries with the current count and stops at 0.
    // With 1 pending and two threads, one takes it (1 to 0) and the other returns false; a plain
    // decrement could wrap below zero.
    if (pending.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void NoteBlockGranted(uint64_t byteCount) noexcept {
  Add(Counters().blocksLive);
  Add(Counters().bytesLive, byteCount);
}

// byteCount must equal the amount granted for the block, or the unsigned total drifts or wraps.
void NoteBlockFreed(uint64_t byteCount) noexcept {
  Counters().blocksLive.fetch_sub(1, std::memory_order_relaxed);
  Counters().bytesLive.fetch_sub(byteCount, std::memory_order_relaxed);
}

// The loads happen one by one, so calls running meanwhile can leave the figures out of step with
// each other. The values are positional and must follow the order of ConverterCounters' fields.
ConverterCounters ReadConverterCounters() {
  const AtomicCounters& c = Counters();
  return {Read(c.recordFromCodeCalls),  Read(c.formatFromRecordCalls),
          Read(c.unknownFormatRecords), Read(c.convertCalls),
          Read(c.convertRefusals),      Read(c.convertedPixels),
          Read(c.allocateCalls),        Read(c.allocationsGranted),
          Read(c.allocationsRefused),   Read(c.freeCalls),
          Read(c.freesAccepted),        Read(c.freesRejected),
          Read(c.blocksLive),           Read(c.bytesLive)};
}

// blocksLive and bytesLive are deliberately absent from the list: zeroed while a block is out, its
// later free would take 0 - 1 to 2^64 - 1.
void ResetConverterState() {
  AtomicCounters& c = Counters();
  for (std::atomic<uint64_t>* counter :
       {&c.recordFromCodeCalls, &c.formatFromRecordCalls, &c.unknownFormatRecords, &c.convertCalls,
        &c.convertRefusals, &c.convertedPixels, &c.allocateCalls, &c.allocationsGranted,
        &c.allocationsRefused, &c.freeCalls, &c.freesAccepted, &c.freesRejected}) {
    counter->store(0, std::memory_order_relaxed);
  }
  c.pendingAllocationFailures.store(0, std::memory_order_relaxed);
  c.logEnabled.store(false, std::memory_order_release);
  CallLog& log = Log();
  const std::lock_guard<std::mutex> lock(log.mutex);
  log.calls.clear();
}

// Replaces the pending count rather than adding to it, so 0 cancels what is left.
void FailNextScratchAllocations(uint32_t count) {
  Counters().pendingAllocationFailures.store(count, std::memory_order_relaxed);
}

void EnableConverterCallLog(bool enabled) {
  Counters().logEnabled.store(enabled, std::memory_order_release);
}

std::vector<ConverterCall> TakeConverterCallLog() {
  CallLog& log = Log();
  const std::lock_guard<std::mutex> lock(log.mutex);
  // Moves the entries out under the lock and leaves an empty log; the switch stays as it was.
  return std::exchange(log.calls, {});
}

}  // namespace vl::converter
