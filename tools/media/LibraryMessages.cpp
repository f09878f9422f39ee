/*
 * Collects what is written to standard error in a memory file and returns it as one line. The
 * constructor points descriptor 2, which the whole process shares, at that file; Take reads and
 * empties it, and the destructor puts the saved descriptor back.
 */
#include "tools/media/LibraryMessages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace vltool {

namespace {

// "libpng error: IDAT: incorrect data check" -> "IDAT: incorrect data check".
std::string WithoutLibraryPrefix(const std::string& line) {
  if (line.rfind("lib", 0) != 0) {
    return line;
  }
  for (const char* kind : {" error: ", " warning: "}) {
    const size_t at = line.find(kind);
    // The kind must start at the line's first space: "libpng error: x" becomes "x", but "libpng
    // read error: x" stays whole.
    if (at != std::string::npos && line.find(' ') == at) {
      return line.substr(at + std::char_traits<char>::length(kind));
    }
  }
  return line;
}

// The lines of `text`, trailing blanks and empty lines dropped, joined by "; ".
std::string Joined(const std::string& text, bool withoutPrefixes) {
  std::string joined;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
      line.pop_back();
    }
    if (withoutPrefixes) {
      line = WithoutLibraryPrefix(line);
    }
    if (!line.empty()) {
      joined += (joined.empty() ? "" : "; ") + line;
    }
    start = end + 1;
  }
  return joined;
}

}  // namespace

LibraryMessages::LibraryMessages() {
  caught_ = ::memfd_create("videolimiter-messages", MFD_CLOEXEC);  // in memory, never on disk
  if (caught_ < 0) {
    return;  // nothing caught: the library's lines stay where they were
  }
  // Text buffered before the switch still belongs to the real standard error.
  std::fflush(stderr);
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || ::dup2(caught_, STDERR_FILENO) < 0) {
    ::close(caught_);
    // Makes Take return nothing; the destructor still closes saved_ if it was opened.
    caught_ = -1;
  }
}

LibraryMessages::~LibraryMessages() {
  if (saved_ >= 0) {
    // Flushed before the switch back, or text still buffered would come out on the real standard
    // error.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  if (caught_ >= 0) {
    ::close(caught_);
  }
}

std::string LibraryMessages::Take() {
  if (caught_ < 0) {
    return "";
  }
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(caught_, buffer, sizeof buffer, at);
    if (got <= 0) {
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  // Standard error shares this file's offset, so emptying needs the rewind too: after 40 bytes
  // caught, the next write would otherwise land at 40, behind zero bytes.
  if (::ftruncate(caught_, 0) != 0) {
    return "";
  }
  ::lseek(caught_, 0, SEEK_SET);
  return Joined(text, true);
}

std::string OneLine(const std::string& text) {
  return Joined(text, false);
}

}  // namespace vltool
