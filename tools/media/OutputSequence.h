// A numbered sequence of pictures (out-%04d.png) written as one unit: the
// pictures go into a hidden folder of their own beside them, and Commit()
// moves them all into place once the run has succeeded. Without Commit() the
// destructor removes the folder and all it holds, and so do SIGINT, SIGTERM,
// SIGHUP and SIGPIPE (see TemporaryFiles.h): a run that fails half way leaves
// none of its pictures, and the pictures of an earlier run, replaced or not,
// stay as they were. A replaced picture keeps its mode, and its owner and
// group where the process may set them; a new one has the umask's mode.
#pragma once

#include <string>

namespace vltool {

class OutputSequence {
 public:
  // `pattern`: the names as the user gave them, the number in the last part.
  explicit OutputSequence(std::string pattern);
  ~OutputSequence();  // removes the hidden folder unless committed
  OutputSequence(const OutputSequence&) = delete;
  OutputSequence& operator=(const OutputSequence&) = delete;

  const std::string& pattern() const { return pattern_; }
  // The same names in the hidden folder, for the writer to fill (made on
  // first use). Throws ToolError.
  const std::string& writePattern();

  // Moves every picture written into place. Throws ToolError naming the
  // picture that could not take its name, before any has moved where it can.
  void Commit();

 private:
  std::string pattern_;
  std::string folder_;  // where the pictures go, once made
  std::string writePattern_;
  int ticket_ = -1;
  bool committed_ = false;
};

}  // namespace vltool
