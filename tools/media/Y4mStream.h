// YUV4MPEG2 streams (4:2:0, 4:2:2, 4:4:4, 4:1:1, mono, 4:4:4 with alpha; 8 to
// 16 bits): the header, frames of planes (Y', Cb, Cr, A) and those planes as a
// PlanarPicture and back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/frame/PlanarPicture.h"

namespace vltool {

struct Y4mStreamInfo {
  int32_t width = 0;
  int32_t height = 0;
  int bitDepth = 8;      // 8, or 9 to 16 with two little-endian bytes per sample
  int chromaShiftX = 0;  // as in PlanarPicture
  int chromaShiftY = 0;
  bool hasChroma = true;   // false: "mono"
  bool hasAlpha = false;   // "444alpha"
  std::string headerLine;  // the header as read, without its newline; written back unchanged

  size_t sampleBytes() const { return bitDepth > 8 ? 2 : 1; }
  size_t frameBytes() const;  // every plane
  // A picture of the stream's kind and size, its planes allocated.
  PlanarPicture Picture() const;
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

// Writes the stream header once, then frames. Into a regular file, what is
// written is handed on to the disk every kWritebackBytes as the run goes,
// rather than all at once when the file is closed or renamed over an old one
// (where the file system would make the run wait for it).
class Y4mWriter {
 public:
  static constexpr uint64_t kWritebackBytes = uint64_t{32} << 20;

  Y4mWriter(std::FILE* file, std::string name, const Y4mStreamInfo& info);
  void WriteFrame(const std::string& parameters, const std::vector<unsigned char>& planes);

 private:
  void StartWriteback();

  std::FILE* file_;
  std::string name_;
  bool headerWritten_ = false;
  std::string headerLine_;
  bool regularFile_ = false;
  uint64_t written_ = 0;       // bytes of the stream so far
  uint64_t handedToDisk_ = 0;  // of which the disk was given this many
};

// A frame's planes as a picture (reusing its planes' storage) and back. The
// samples are taken as they are: Y' as Y, Cb, Cr, whatever the matrix.
void Y4mPlanesToPicture(const Y4mStreamInfo& info, const std::vector<unsigned char>& planes,
                        PlanarPicture& picture);
void PictureToY4mPlanes(const Y4mStreamInfo& info, const PlanarPicture& picture,
                        std::vector<unsigned char>& planes);

// A frame's planes where they lie, to be limited in place: a byte a sample at
// 8 bits, two (little-endian, the machine's order) above. Valid while `planes`
// keeps its storage.
PictureBytes Y4mFramePlanes(const Y4mStreamInfo& info, std::vector<unsigned char>& planes);

}  // namespace vltool
