#include "tools/media/OutputFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/effect/ToolError.h"
#include "tools/media/FileIdentity.h"
#include "tools/media/TemporaryFiles.h"

namespace vltool {

namespace fs = std::filesystem;

namespace {

std::string TemporaryNameFor(const std::string& target) {
  static std::atomic<unsigned> counter{0};  // several outputs of one process stay apart
  const fs::path path(target);
  const std::string unique =
      ".vltmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return (path.parent_path() / ("." + path.stem().string() + unique + path.extension().string()))
      .string();
}

// A socket is written through a connection, not opened as a file.
int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {
  if (name_.empty()) {
    throw UsageError("the output path is empty");
  }
  if (isStdout()) {
    stream_ = true;
    return;
  }
  target_ = ResolveSymlinks(name_);
  struct stat status {};
  if (::stat(target_.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      throw ToolError("cannot write " + name_ + ": it is a folder");
    }
    stream_ = !S_ISREG(status.st_mode);
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && file_ != stdout) {
    std::fclose(file_);  // closes fd_ too
  } else if (file_ == nullptr && fd_ >= 0 && !isStdout()) {
    ::close(fd_);
  }
  if (!committed_ && !temporaryPath_.empty()) {
    ::unlink(temporaryPath_.c_str());
  }
  ForgetTemporaryFile(ticket_);
}

std::string OutputFile::displayName() const {
  return isStdout() ? "standard output" : name_;
}

void OutputFile::Fail(const std::string& what, int error) const {
  throw ToolError(what + " " + displayName() +
                  (error != 0 ? ": " + std::string(std::strerror(error)) : ""));
}

void OutputFile::CreateTemporary() {
  if (!temporaryPath_.empty() || stream_) {
    return;
  }
  const std::string temporary = TemporaryNameFor(target_);
  ticket_ = RememberTemporaryFile(temporary);  // before it exists, so no signal misses it
  fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int error = errno;
    ForgetTemporaryFile(ticket_);
    ticket_ = -1;
    Fail("cannot write", error);
  }
  temporaryPath_ = temporary;
}

const std::string& OutputFile::path() {
  if (isStdout()) {
    return temporaryPath_;  // empty: standard output has only fd() and stream()
  }
  if (stream_) {
    return target_;
  }
  CreateTemporary();
  return temporaryPath_;
}

int OutputFile::fd() {
  if (fd_ >= 0) {
    return fd_;
  }
  if (isStdout()) {
    fd_ = STDOUT_FILENO;
  } else if (stream_) {
    struct stat status {};
    const bool socket = ::stat(target_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    fd_ =
        socket ? ConnectSocket(target_) : ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      Fail("cannot write", errno);
    }
  } else {
    CreateTemporary();
  }
  return fd_;
}

std::FILE* OutputFile::stream() {
  if (file_ != nullptr) {
    return file_;
  }
  if (isStdout()) {
    fd_ = STDOUT_FILENO;
    file_ = stdout;
    return file_;
  }
  file_ = ::fdopen(fd(), "wb");
  if (file_ == nullptr) {
    Fail("cannot write", errno);
  }
  return file_;
}

void OutputFile::Commit() {
  int error = 0;
  if (file_ != nullptr) {
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
      error = errno != 0 ? errno : EIO;
    }
    if (file_ != stdout && std::fclose(file_) != 0 && error == 0) {
      error = errno;
    }
    file_ = nullptr;
    if (!isStdout()) {
      fd_ = -1;
    }
  } else if (fd_ >= 0 && !isStdout()) {
    if (::close(fd_) != 0) {
      error = errno;
    }
    fd_ = -1;
  }
  if (error != 0) {
    Fail("cannot write", error);
  }
  if (!temporaryPath_.empty()) {
    if (::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
      Fail("cannot write", errno);
    }
    ForgetTemporaryFile(ticket_);
    ticket_ = -1;
  }
  committed_ = true;
}

}  // namespace vltool
