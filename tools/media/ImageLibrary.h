// The program's image files and text go through OpenImageIO, which with the
// hundred and more libraries it links takes about 0.2 s to load: every run
// would pay that before its first frame, a video file's included, which never
// needs it. So the part of the program that calls OpenImageIO is a library of
// its own (videolimiter-images.so), loaded on first use, and these are its
// calls.
#pragma once

#include <cstdint>
#include <string>

#include "tools/media/ImageFiles.h"

namespace vltool {

struct ImageLibraryCalls {
  size_t size;  // sizeof(ImageLibraryCalls) as the library was built: another build is refused
  // As ReadImageFile, WriteImageFile and WriteRgb8Image (ImageFiles.h).
  ImageFile (*readImageFile)(const std::string& namedPath, const std::string& readPath,
                             uint64_t maxPixels);
  void (*writeImageFile)(const std::string& namedPath, const std::string& writePath,
                         const Frame& frame, const ImageFileInfo& info);
  void (*writeRgb8Image)(const std::string& namedPath, const std::string& writePath, int width,
                         int height, const unsigned char* rgb);
  // `text` in the font at `fontPath` (or found by that name), `size` pixels
  // high with its baseline at y, into 8-bit RGB pixels (rows packed), clipped.
  // False with the library's reason in `error`.
  bool (*drawText)(unsigned char* rgb, int width, int height, int x, int y,
                   const std::string& text, int size, const std::string& fontPath,
                   const float colour[3], std::string& error);
  // The width such text takes; -1 when the font cannot tell.
  int (*textWidth)(const std::string& text, int size, const std::string& fontPath);
};

// What the library exports, under kImageLibraryEntry.
using ImageLibraryEntry = const ImageLibraryCalls* (*)();
inline constexpr char kImageLibraryEntry[] = "VideoLimiterImageCalls";

// The library's calls, loaded once on the first call (safe on any thread):
// the library beside the program, else the one installed with it, else the
// one built with it. Throws ToolError when it cannot be loaded.
const ImageLibraryCalls& ImageLibrary();

}  // namespace vltool
