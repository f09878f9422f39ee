/*
 * Parses sample depths and forwards image reading and writing to the calls of ImageLibrary(), so
 * the first such call is what loads that library and can throw if it fails.
 */
#include "tools/media/ImageFiles.h"

#include "tools/media/ImageLibrary.h"

namespace vltool {

std::optional<SampleDepth> ParseSampleDepth(const std::string& text) {
  if (text == "8") {
    return SampleDepth::kUint8;
  }
  if (text == "16") {
    return SampleDepth::kUint16;
  }
  if (text == "half") {
    return SampleDepth::kHalf;
  }
  // Both words mean 32-bit float; "16" above is the integer depth, and half floats need their own
  // word.
  if (text == "float" || text == "32") {
    return SampleDepth::kFloat;
  }
  return std::nullopt;
}

ImageFile ReadImageFile(const std::string& path, uint64_t maxPixels) {
  // The file is read under its own name, so both paths are the same.
  return ImageLibrary().readImageFile(path, path, maxPixels);
}

ImageFile ReadWrittenImageFile(const std::string& namedPath, const std::string& readPath) {
  return ImageLibrary().readImageFile(namedPath, readPath, kMaxFramePixels);
}

void WriteImageFile(const std::string& namedPath, const std::string& writePath, const Frame& frame,
                    const ImageFileInfo& info) {
  ImageLibrary().writeImageFile(namedPath, writePath, frame, info);
}

void WriteRgb8Image(const std::string& namedPath, const std::string& writePath, int width,
                    int height, const unsigned char* rgb) {
  ImageLibrary().writeRgb8Image(namedPath, writePath, width, height, rgb);
}

}  // namespace vltool
