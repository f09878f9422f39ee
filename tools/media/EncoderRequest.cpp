#include "tools/media/EncoderRequest.h"

#include "tools/frame/ToolError.h"

namespace vltool {

std::pair<std::string, std::string> ParseCodecOption(const std::string& text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("--codec-opt takes KEY=VALUE, e.g. --codec-opt crf=14 (got \"" + text + "\")");
  }
  return {text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace vltool
