/*
 * Splits an option's text at its first '=' and refuses text with no '=' or no key.
 */
#include "tools/media/EncoderRequest.h"

#include "tools/frame/ToolError.h"

namespace vltool {

std::pair<std::string, std::string> ParseCodecOption(const std::string& text,
                                                     const std::string& option) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    const std::string example = option == "--codec-opt" ? "crf=14" : "b=192k";
    throw UsageError(option + " takes KEY=VALUE, e.g. " + option + " " + example + " (got \"" +
                     text + "\")");
  }
  // Later '=' stay in the value: "x264-params=crf=14" gives "x264-params" and "crf=14"; "crf="
  // gives an empty value.
  return {text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace vltool
