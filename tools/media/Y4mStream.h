// YUV4MPEG2 streams in 4:4:4, 8 to 16 bits: the header, frames of three
// planes (Y, Cb, Cr) and the mapping of those samples to and from the host
// layouts the effect renders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/effect/Frame.h"
#include "tools/effect/PlanarPicture.h"

namespace vltool {

struct Y4mStreamInfo {
  int32_t width = 0;
  int32_t height = 0;
  int bitDepth = 8;        // 8, or 9 to 16 with two little-endian bytes per sample
  std::string headerLine;  // the header as read, without its newline; written back unchanged

  size_t sampleBytes() const { return bitDepth > 8 ? 2 : 1; }
  size_t frameBytes() const;  // the three planes
};

// Reads the header line of `text` (a whole header, without its newline) and
// checks that the stream is one the program renders. Throws ToolError with the
// ffmpeg option that converts anything else.
Y4mStreamInfo ParseY4mHeader(const std::string& text);

// Reads a stream from an open file (a file on disk or stdin).
class Y4mReader {
 public:
  Y4mReader(std::FILE* file, std::string name);  // reads and checks the header
  const Y4mStreamInfo& info() const { return info_; }

  // The next frame's parameter text (after "FRAME") and planes; false at the
  // end of the stream. A frame cut short throws ToolError.
  bool ReadFrame(std::string& parameters, std::vector<unsigned char>& planes);

 private:
  std::FILE* file_;
  std::string name_;
  Y4mStreamInfo info_;
  int64_t framesRead_ = 0;
};

// Writes the stream header once, then frames.
class Y4mWriter {
 public:
  Y4mWriter(std::FILE* file, std::string name, const Y4mStreamInfo& info);
  void WriteFrame(const std::string& parameters, const std::vector<unsigned char>& planes);

 private:
  std::FILE* file_;
  std::string name_;
  bool headerWritten_ = false;
  std::string headerLine_;
};

// The layout a stream's frames are rendered in: "vuya" or "VUYA" for 8 bits
// (the samples as they are), the float "VUya" or "vUYa" above.
uint32_t HostFormatForY4m(const Y4mStreamInfo& info, YCbCrMatrix matrix);

// Planes -> a host frame in HostFormatForY4m(info, matrix), and back. Integer
// samples are limited range: Y 16..235 and Cb, Cr 16..240 around 128, times
// 2^(bits - 8), decoded and encoded by the image-conversion library's codec, so
// a sample means what it means in the host's layouts. Going back, values round
// as the library rounds (to nearest, halves up) and clamp to the sample range.
Frame Y4mPlanesToFrame(const Y4mStreamInfo& info, YCbCrMatrix matrix,
                       const std::vector<unsigned char>& planes);
std::vector<unsigned char> FrameToY4mPlanes(const Y4mStreamInfo& info, const Frame& frame);

}  // namespace vltool
