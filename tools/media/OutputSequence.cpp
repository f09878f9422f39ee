/*
 * Collects pictures in a private folder made next to their final place, then renames them into it
 * one by one. writePattern() makes the folder on first use, so it has to be called before a
 * picture is written. Commit() checks every target first and only then starts moving. The
 * destructor deletes the folder if Commit() was not reached or threw.
 */
#include "tools/media/OutputSequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/frame/ToolError.h"
#include "tools/media/TemporaryFiles.h"

namespace vltool {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& name, int error) {
  throw ToolError("cannot write " + name + ": " + std::strerror(error));
}

}  // namespace

OutputSequence::OutputSequence(std::string pattern) : pattern_(std::move(pattern)) {}

OutputSequence::~OutputSequence() {
  if (!folder_.empty() && !committed_) {
    std::error_code ignored;
    // The error_code overload reports failure there instead of throwing a filesystem error out of
    // the destructor.
    fs::remove_all(folder_, ignored);
  }
  ForgetTemporaryFile(ticket_);
}

const std::string& OutputSequence::writePattern() {
  if (!folder_.empty()) {
    return writePattern_;
  }
  const fs::path pattern(pattern_);
  const fs::path parent = pattern.parent_path().empty() ? fs::path(".") : pattern.parent_path();
  const int error = MakeTemporary(
      parent.string(), true, folder_, ticket_,
      [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; });
  if (error != 0) {
    Fail(pattern_, error);
  }
  writePattern_ = (fs::path(folder_) / pattern.filename()).string();
  return writePattern_;
}

void OutputSequence::Commit() {
  // No folder means writePattern() never made one, so there is nothing to move.
  if (folder_.empty()) {
    committed_ = true;
    return;
  }
  const fs::path parent = fs::path(folder_).parent_path();
  struct Move {
    std::string from;
    std::string to;
    std::string shown;  // as the user would spell it
  };
  std::vector<Move> moves;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    moves.push_back({entry.path().string(), (parent / name).string(),
                     (fs::path(pattern_).parent_path() / name).string()});
  }
  if (error) {
    Fail(pattern_, error.value());
  }
  // What stands in a picture's way is found before any picture moves.
  for (const Move& move : moves) {
    struct stat old {};
    // lstat() does not follow a symbolic link, so a link in the way is itself replaced by the
    // rename and its target stays untouched.
    if (::lstat(move.to.c_str(), &old) != 0) {
      continue;
    }
    if (S_ISDIR(old.st_mode)) {
      throw ToolError("cannot write " + move.shown + ": it is a folder");
    }
    if (S_ISREG(old.st_mode)) {
      const int picture = ::open(move.from.c_str(), O_RDONLY | O_CLOEXEC);
      // The mode is set while the picture is still hidden, so it already has it when it appears.
      const int error = picture >= 0 ? TakeOverMode(picture, move.to) : errno;
      if (picture >= 0) {
        ::close(picture);
      }
      if (error != 0) {
        Fail(move.shown, error);
      }
    }
  }
  // Renames are not undone: if the third of five fails, two are in place and the destructor
  // removes the other three.
  for (const Move& move : moves) {
    if (::rename(move.from.c_str(), move.to.c_str()) != 0) {
      Fail(move.shown, errno);
    }
  }
  ::rmdir(folder_.c_str());
  ForgetTemporaryFile(ticket_);
  ticket_ = -1;
  committed_ = true;
}

}  // namespace vltool
