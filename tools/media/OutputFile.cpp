#include "tools/media/OutputFile.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "tools/effect/ToolError.h"

namespace vltool {

namespace fs = std::filesystem;

namespace {

std::string TemporaryNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};  // several outputs of one process stay apart
  const fs::path target(path);
  const std::string unique =
      ".vltmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  fs::path temporary =
      target.parent_path() / ("." + target.stem().string() + unique + target.extension().string());
  return temporary.string();
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) {
    throw UsageError("the output path is empty");
  }
  if (!isStdout()) {
    temporaryPath_ = TemporaryNameFor(path_);
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && file_ != stdout) {
    std::fclose(file_);
  }
  if (!committed_ && !temporaryPath_.empty()) {
    std::error_code ignored;
    fs::remove(temporaryPath_, ignored);
  }
}

std::FILE* OutputFile::stream() {
  if (file_ != nullptr) {
    return file_;
  }
  if (isStdout()) {
    file_ = stdout;
  } else {
    file_ = std::fopen(temporaryPath_.c_str(), "wb");
    if (file_ == nullptr) {
      throw ToolError("cannot write " + path_);
    }
  }
  return file_;
}

void OutputFile::Commit() {
  if (file_ != nullptr) {
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    if (file_ != stdout) {
      std::fclose(file_);
    }
    file_ = nullptr;
    if (failed) {
      throw ToolError("cannot write " + path_);
    }
  }
  if (isStdout()) {
    committed_ = true;
    return;
  }
  std::error_code error;
  fs::rename(temporaryPath_, path_, error);
  if (error) {
    throw ToolError("cannot write " + path_ + ": " + error.message());
  }
  committed_ = true;
}

void RefuseToOverwriteInput(const std::string& inputPath, const std::string& outputPath) {
  if (inputPath.empty() || inputPath == "-" || outputPath == "-") {
    return;
  }
  std::error_code error;
  if (fs::equivalent(inputPath, outputPath, error) && !error) {
    throw UsageError("the output " + outputPath +
                     " is the input file; the input is never overwritten: choose another name");
  }
}

}  // namespace vltool
