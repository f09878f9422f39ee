// An output that appears whole or not at all: everything is written to a
// temporary file beside the destination, which is renamed into place only
// when the run has succeeded. "-" is standard output, written directly.
#pragma once

#include <cstdio>
#include <string>

namespace vltool {

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isStdout() const { return path_ == "-"; }
  const std::string& path() const { return path_; }
  // Where writers put the bytes; it ends in the destination's extension.
  const std::string& temporaryPath() const { return temporaryPath_; }
  // An open stream on the temporary file (or stdout), opened on first use.
  std::FILE* stream();
  // Flushes, closes and renames into place. Throws ToolError on failure.
  void Commit();

 private:
  std::string path_;
  std::string temporaryPath_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// Refuses (ToolError) an output path that names the input file itself.
void RefuseToOverwriteInput(const std::string& inputPath, const std::string& outputPath);

}  // namespace vltool
