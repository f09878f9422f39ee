// Raw frames: the bytes of one or more frames back to back, each exactly in a
// host layout, with no header. The size and layout come from the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/frame/Frame.h"

namespace vltool {

class RawFrameReader {
 public:
  // Throws ToolError for a size the program does not take (see FrameBytes).
  RawFrameReader(std::FILE* file, std::string name, uint32_t format, int32_t width, int32_t height);
  // The next frame; false at the end of the input. A frame cut short throws.
  bool ReadFrame(Frame& frame);

 private:
  std::FILE* file_;
  std::string name_;
  uint32_t format_;
  int32_t width_;
  int32_t height_;
  size_t frameBytes_ = 0;
  int64_t framesRead_ = 0;
};

void WriteRawFrame(std::FILE* file, const std::string& name, const Frame& frame);

// "1920x1080" -> 1920, 1080; throws a usage error for anything else.
void ParseFrameSize(const std::string& text, int32_t& width, int32_t& height);

}  // namespace vltool
