/*
 * Reads and writes headerless frames, whose boundaries come from a byte count alone. The reader
 * works that count out once from format and size, then takes one such block per call, counting
 * whole frames to tell the end of the input from an empty one. Writing puts out a frame's pixels
 * as they stand.
 */
#include "tools/media/RawFrames.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "tools/frame/ToolError.h"
#include "tools/media/InputBytes.h"

namespace vltool {

RawFrameReader::RawFrameReader(std::FILE* file, std::string name, uint32_t format, int32_t width,
                               int32_t height)
    : file_(file), name_(std::move(name)), format_(format), width_(width), height_(height) {
  try {
    frameBytes_ = FrameBytes(format_, width_, height_);
  } catch (const ToolError& e) {
    throw ToolError(name_ + ": raw frames: " + e.what());
  }
}

bool RawFrameReader::ReadFrame(Frame& frame) {
  const size_t frameBytes = frameBytes_;
  std::vector<unsigned char> bytes;
  const auto left = BytesLeftIn(file_);
  // A file too short for the frame is refused before the frame is allocated.
  const size_t got = left && *left < frameBytes ? static_cast<size_t>(*left)
                                                 : ReadInPieces(file_, frameBytes, bytes);
  if (got == frameBytes) {
    frame.format = format_;
    frame.width = width_;
    frame.height = height_;
    frame.pixels = std::move(bytes);
    ++framesRead_;
    return true;
  }
  // Checked before the end of input, or a failed read at a frame boundary would pass for a normal
  // end.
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
                  std::to_string(got) + " of " + std::to_string(frameBytes) + " bytes for " +
                  std::to_string(width_) + "x" + std::to_string(height_) + " " +
                  FormatName(format_) + ")");
}

void WriteRawFrame(std::FILE* file, const std::string& name, const Frame& frame) {
  // fwrite need not set errno on a short write; clearing it keeps a stale error out of the
  // message, and EIO stands in.
  errno = 0;
  if (std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), file) != frame.pixels.size()) {
    throw ToolError("cannot write " + name + ": " + std::strerror(errno != 0 ? errno : EIO));
  }
}

void ParseFrameSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find('x');
  // The whole range must be one positive number: "1920x1080p" fails on the trailing letter,
  // "x1080" on the empty width.
  auto number = [&](size_t begin, size_t end, int32_t& out) {
    const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, out);
    return ec == std::errc() && ptr == text.data() + end && out > 0 && end > begin;
  };
  if (x == std::string::npos || !number(0, x, width) || !number(x + 1, text.size(), height)) {
    throw UsageError("--size takes WIDTHxHEIGHT, e.g. 1920x1080 (got \"" + text + "\")");
  }
  // Widened first: 65536x65536 is 4294967296, beyond 32 bits.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxFramePixels) {
    throw UsageError("--size " + text + " is too large (at most " +
                     std::to_string(kMaxFramePixels) + " pixels)");
  }
}

}  // namespace vltool
