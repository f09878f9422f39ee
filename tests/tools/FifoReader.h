// Reading a FIFO in a test without ever blocking on it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace vltool::testing {

// Reads a FIFO until `done` is set and every writer has closed it, without
// ever blocking: a program that never opens it cannot hang the test.
inline std::string ReadFifo(const std::filesystem::path& fifo, const std::atomic<bool>& done) {
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const bool last = done.load();
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
    } else if (last) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace vltool::testing
