#include "tools/media/TemporaryFiles.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace vltool {

namespace {

// A fixed table, so the handler needs neither locks nor the heap: a slot is
// free, being filled by the program, or holds a path the handler may unlink.
enum SlotState : int { kFree, kFilling, kHeld };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

constexpr size_t kSlots = 64;
std::array<Slot, kSlots> slots;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void WriteNote(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  static_cast<void>(ignored);
}

// Only async-signal-safe calls: unlink, write, sigaction, raise.
extern "C" void RemoveAndDie(int signal) {
  for (Slot& slot : slots) {
    if (slot.state.load() == kHeld) {
      ::unlink(slot.path);
    }
  }
  if (signal == SIGPIPE) {
    WriteNote("videolimiter: the output was closed before the end; stopped\n");
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);  // delivered once this handler returns and the signal is unblocked
}

}  // namespace

int RememberTemporaryFile(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(kHeld);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ForgetTemporaryFile(int ticket) {
  if (ticket >= 0 && static_cast<size_t>(ticket) < kSlots) {
    slots[static_cast<size_t>(ticket)].state.store(kFree);
  }
}

void RemoveTemporaryFilesOnSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = RemoveAndDie;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) {
    sigaddset(&action.sa_mask, signal);  // one handler at a time
  }
  for (const int signal : kSignals) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    // A signal the caller of the program chose to ignore stays ignored (nohup;
    // an ignored SIGPIPE turns into a write error, reported and cleaned up as one).
    if (previous.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

}  // namespace vltool
