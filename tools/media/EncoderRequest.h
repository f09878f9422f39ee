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
  // --audio-codec NAME: the encoder of sound the output's container cannot
  // hold as it is; empty: such sound is refused.
  std::string audioCodec;
  std::vector<std::pair<std::string, std::string>> audioOptions;  // --audio-opt KEY=VALUE
  // --threads N when given: the most threads each codec library runs (see
  // CodecThreads.h); 0: as many as each finds useful.
  int threads = 0;
};

// "KEY=VALUE" -> the pair; throws a usage error naming `option` for anything else.
std::pair<std::string, std::string> ParseCodecOption(const std::string& text,
                                                     const std::string& option = "--codec-opt");

}  // namespace vltool
