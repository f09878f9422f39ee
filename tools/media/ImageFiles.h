// Image files (PNG, TIFF, EXR, DPX, JPEG and whatever else OpenImageIO reads)
// to and from the host's RGB layouts: 8-bit samples as "bgra", 16-bit as
// "Bgra", half and float as "BGra".
#pragma once

#include <optional>
#include <string>

#include "tools/frame/Frame.h"

namespace vltool {

enum class SampleDepth { kUint8, kUint16, kHalf, kFloat };

struct ImageFileInfo {
  int channels = 4;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  SampleDepth depth = SampleDepth::kUint8;
  int bitsPerSample = 8;  // as stored, e.g. 10 for a 10-bit DPX
};

struct ImageFile {
  Frame frame;  // "bgra", "Bgra" or "BGra" after the file's depth
  ImageFileInfo info;
};

// The layout a depth reads into and writes from.
constexpr uint32_t HostFormatForDepth(SampleDepth depth) {
  switch (depth) {
    case SampleDepth::kUint8:
      return kPixelFormatBgra8;
    case SampleDepth::kUint16:
      return kPixelFormatBgra16;
    case SampleDepth::kHalf:
    case SampleDepth::kFloat:
      return kPixelFormatBgra32f;
  }
  return kPixelFormatBgra8;
}

// "8", "16", "half", "float"; nullopt otherwise.
std::optional<SampleDepth> ParseSampleDepth(const std::string& text);

// Reads the first picture of an image file. Throws ToolError naming the file
// for a missing or unreadable file and for sample types the effect cannot take.
// A picture of more than `maxPixels` is refused before its pixels are read.
ImageFile ReadImageFile(const std::string& path, uint64_t maxPixels = kMaxFramePixels);

// An image file just written, read back from `readPath` (see OutputFile::path)
// by the reader `namedPath` asks for; messages name `namedPath`.
ImageFile ReadWrittenImageFile(const std::string& namedPath, const std::string& readPath);

// Writes `frame` (any layout; converted to the depth's) as an image whose kind
// follows the extension of `namedPath`, into the file `writePath`.
void WriteImageFile(const std::string& namedPath, const std::string& writePath, const Frame& frame,
                    const ImageFileInfo& info);

// Writes 8-bit RGB pixels (3 bytes each, rows packed) as an image, e.g. a scope.
void WriteRgb8Image(const std::string& namedPath, const std::string& writePath, int width,
                    int height, const unsigned char* rgb);

}  // namespace vltool
