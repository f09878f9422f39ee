#include "tools/media/OutputFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/frame/ToolError.h"
#include "tools/media/FileIdentity.h"
#include "tools/media/TemporaryFiles.h"

namespace vltool {

namespace fs = std::filesystem;

namespace {

std::string FolderOf(const std::string& target) {
  const fs::path folder = fs::path(target).parent_path();
  return folder.empty() ? "." : folder.string();
}

// Gives the unnamed file open as `fd` the name `path`: through its /proc name,
// or else by the descriptor itself where the process may. -1 and errno (EEXIST
// when the name is taken) on failure.
int LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  const int error = errno;
  if (error != EEXIST && ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  errno = error;
  return -1;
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
  if (temporary_ >= 0) {
    ::close(temporary_);  // an unnamed file goes with its last descriptor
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
  if (temporary_ >= 0 || stream_) {
    return;
  }
  const std::string folder = FolderOf(target_);
  temporary_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (temporary_ >= 0) {
    // Writers open it by this name, and it is linked into place by it.
    const std::string self = "/proc/self/fd/" + std::to_string(temporary_);
    if (::access(self.c_str(), W_OK) == 0) {
      unnamed_ = true;
      writePath_ = self;
      return;
    }
    ::close(temporary_);
    temporary_ = -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    Fail("cannot write", errno);  // the folder's own fault: missing, read-only, full
  }
  // No unnamed files here: a short hidden name, private until in place.
  const int error =
      MakeTemporary(folder, false, temporaryPath_, ticket_, [&](const std::string& path) {
        temporary_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return temporary_ >= 0 ? 0 : errno;
      });
  if (error != 0) {
    Fail("cannot write", error);
  }
  writePath_ = temporaryPath_;
}

const std::string& OutputFile::path() {
  if (isStdout()) {
    return temporaryPath_;  // empty: standard output has only fd() and stream()
  }
  if (stream_) {
    return target_;
  }
  CreateTemporary();
  return writePath_;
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
    fd_ = ::fcntl(temporary_, F_DUPFD_CLOEXEC, 0);  // the temporary itself stays open to be linked
    if (fd_ < 0) {
      Fail("cannot write", errno);
    }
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

void OutputFile::CloseWriters() {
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
}

void OutputFile::PutInPlace() {
  if (const int error = TakeOverMode(temporary_, target_); error != 0) {
    Fail("cannot write", error);
  }
  // A name not taken is linked at once; linkat never replaces a file, so one
  // to replace gets the file under a hidden name first, renamed over it.
  if (unnamed_ && LinkUnnamed(temporary_, target_) != 0) {
    if (errno != EEXIST) {
      Fail("cannot write", errno);
    }
    const int error = MakeTemporary(
        FolderOf(target_), false, temporaryPath_, ticket_,
        [&](const std::string& path) { return LinkUnnamed(temporary_, path) == 0 ? 0 : errno; });
    if (error != 0) {
      Fail("cannot write", error);
    }
  }
  if (!temporaryPath_.empty()) {
    if (::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
      Fail("cannot write", errno);
    }
    temporaryPath_.clear();
    ForgetTemporaryFile(ticket_);
    ticket_ = -1;
  }
}

void OutputFile::Commit() {
  CloseWriters();
  if (temporary_ >= 0) {
    PutInPlace();
    ::close(temporary_);
    temporary_ = -1;
  }
  committed_ = true;
}

}  // namespace vltool
