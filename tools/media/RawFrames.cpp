#include "tools/media/RawFrames.h"

#include <charconv>

#include "tools/effect/ToolError.h"

namespace vltool {

RawFrameReader::RawFrameReader(std::FILE* file, std::string name, uint32_t format, int32_t width,
                               int32_t height)
    : file_(file), name_(std::move(name)), format_(format), width_(width), height_(height) {}

bool RawFrameReader::ReadFrame(Frame& frame) {
  frame = MakeFrame(format_, width_, height_);
  const size_t got = std::fread(frame.pixels.data(), 1, frame.pixels.size(), file_);
  if (got == frame.pixels.size()) {
    ++framesRead_;
    return true;
  }
  if (std::ferror(file_) != 0) {
    throw ToolError(name_ + ": read error");
  }
  if (got == 0 && framesRead_ > 0) {
    return false;
  }
  if (got == 0) {
    throw ToolError(name_ + " holds no frame");
  }
  throw ToolError(name_ + ": raw frame " + std::to_string(framesRead_ + 1) + " is truncated (" +
                  std::to_string(got) + " of " + std::to_string(frame.pixels.size()) +
                  " bytes for " + std::to_string(width_) + "x" + std::to_string(height_) + " " +
                  FormatName(format_) + ")");
}

void WriteRawFrame(std::FILE* file, const std::string& name, const Frame& frame) {
  if (std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), file) != frame.pixels.size()) {
    throw ToolError("cannot write " + name);
  }
}

void ParseFrameSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find('x');
  auto number = [&](size_t begin, size_t end, int32_t& out) {
    const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, out);
    return ec == std::errc() && ptr == text.data() + end && out > 0 && end > begin;
  };
  if (x == std::string::npos || !number(0, x, width) || !number(x + 1, text.size(), height)) {
    throw UsageError("--size takes WIDTHxHEIGHT, e.g. 1920x1080 (got \"" + text + "\")");
  }
}

}  // namespace vltool
