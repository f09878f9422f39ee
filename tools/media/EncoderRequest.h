// What the user asks of a video file's encoder (--codec, --pix-fmt,
// --codec-opt), as the command line gives it; EncoderChoice.h turns it into
// the library's encoder, format and options.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vltool {

struct EncoderRequest {
  std::string codec;        // --codec NAME; empty: the input's codec
  std::string pixelFormat;  // --pix-fmt NAME; empty: the input's format
  std::vector<std::pair<std::string, std::string>> options;  // --codec-opt KEY=VALUE, in order
};

// "KEY=VALUE" -> the pair; throws a usage error for anything else.
std::pair<std::string, std::string> ParseCodecOption(const std::string& text);

}  // namespace vltool
