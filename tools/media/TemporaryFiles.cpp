#include "tools/media/TemporaryFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vltool {

namespace {

// A fixed table, so the handler needs neither locks nor the heap: a slot is
// free, being filled by the program, or holds a path the handler may unlink.
enum SlotState : int { kFree, kFilling, kHeld };

struct Slot {
  std::atomic<int> state{kFree};
  bool folder = false;
  char path[PATH_MAX];
};

constexpr size_t kSlots = 64;
std::array<Slot, kSlots> slots;

// The SIGPIPE line, replaced whole while no handler may read it.
constexpr char kStoppedNote[] = "videolimiter: the output was closed before the end; stopped\n";
char closedNote[PATH_MAX + 256];
std::atomic<bool> closedNoteSet{false};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void WriteNote(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  static_cast<void>(ignored);
}

// Empties a folder with system calls alone (no opendir, which allocates).
// Entries removed while the folder is read may make a pass miss some: a few
// passes, each from the start, until one finds nothing left to remove.
void RemoveFolder(const char* path) {
  const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    alignas(8) char entries[4096];
    for (int pass = 0; pass < 8; ++pass) {
      bool removed = false;
      ::lseek(folder, 0, SEEK_SET);
      for (;;) {
        const long got = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (got <= 0) {
          break;
        }
        for (long at = 0; at < got;) {
          // struct linux_dirent64: inode, offset, record length, type, name.
          unsigned short length = 0;
          std::memcpy(&length, entries + at + 16, sizeof length);
          const char* name = entries + at + 19;
          if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            removed = ::unlinkat(folder, name, 0) == 0 || removed;
          }
          at += length;
        }
      }
      if (!removed) {
        break;
      }
    }
    ::close(folder);
  }
  ::rmdir(path);
}

// Only async-signal-safe calls: unlink, open, getdents64, write, sigaction, raise.
extern "C" void RemoveAndDie(int signal) {
  for (Slot& slot : slots) {
    if (slot.state.load() == kHeld) {
      if (slot.folder) {
        RemoveFolder(slot.path);
      } else {
        ::unlink(slot.path);
      }
    }
  }
  if (signal == SIGPIPE) {
    WriteNote(closedNoteSet.load() ? closedNote : kStoppedNote);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);  // delivered once this handler returns and the signal is unblocked
}

int Remember(const std::string& path, bool folder) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
      slots[i].folder = folder;
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(kHeld);
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

std::string TemporaryNameIn(const std::string& folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No randomness to be had: the process and a count still keep runs apart.
    const unsigned mixed = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1);
    std::memcpy(bytes, &mixed, sizeof mixed);
  }
  std::string name = ".vltmp-";
  for (const unsigned char byte : bytes) {
    name += kLetters[byte % (sizeof kLetters - 1)];
  }
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {

// The process's umask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

int TakeOverMode(int fd, const std::string& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    return ::fchmod(fd, 0666 & ~CurrentUmask()) == 0 ? 0 : errno;
  }
  const bool sameOwner = ::fchown(fd, old.st_uid, old.st_gid) == 0;
  if (!sameOwner) {
    // Only root gives a file away; the group at least, where the process is in it.
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
  }
  // Set-user and set-group bits only go with the owner they were set for.
  const mode_t bits = sameOwner ? 07777 : 01777;
  return ::fchmod(fd, old.st_mode & bits) == 0 ? 0 : errno;
}

int MakeTemporary(const std::string& folder, bool isFolder, std::string& path, int& ticket,
                  const std::function<int(const std::string&)>& make) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = TemporaryNameIn(folder);
    ticket = Remember(name, isFolder);  // before it exists, so no signal misses it
    const int error = make(name);
    if (error == 0) {
      path = name;
      return 0;
    }
    ForgetTemporaryFile(ticket);
    ticket = -1;
    if (error != EEXIST || attempt == 16) {
      return error;
    }
  }
}

int RememberTemporaryFile(const std::string& path) {
  return Remember(path, false);
}

void ForgetTemporaryFile(int ticket) {
  if (ticket >= 0 && static_cast<size_t>(ticket) < kSlots) {
    slots[static_cast<size_t>(ticket)].state.store(kFree);
  }
}

void SetClosedOutputNote(const std::string& line) {
  // SIGPIPE is held off while the line changes, so the handler reads it whole.
  sigset_t pipe;
  sigset_t previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  closedNoteSet.store(false);
  const size_t length = std::min(line.size(), sizeof closedNote - 1);
  std::memcpy(closedNote, line.data(), length);
  closedNote[length] = '\0';
  if (length > 0) {
    closedNote[length - 1] = '\n';  // a line cut short still ends as one
  }
  closedNoteSet.store(true);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
