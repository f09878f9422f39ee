// The one way the program reports a failure: a one-line message and the exit
// code the shell sees.
#pragma once

#include <stdexcept>
#include <string>

namespace vltool {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitFailure = 1,        // input, output or module trouble
  kExitUsage = 2,          // a bad option or parameter value; nothing was written
  kExitVerdictFailed = 3,  // the file fails its verdict (when checking, or with --strict)
};

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int exitCode = kExitFailure)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const noexcept { return exitCode_; }

 private:
  int exitCode_;
};

// A mistake on the command line: exit code 2.
inline ToolError UsageError(const std::string& message) {
  return ToolError(message, kExitUsage);
}

}  // namespace vltool
