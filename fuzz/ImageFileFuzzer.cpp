// Image files through videolimiter's own reading path (ReadImageFile: the
// library's reader, the checks on channels, sample types and size, the DPX
// size check, the library's messages caught): arbitrary bytes saved under one
// of the extensions the first byte chooses. A file is either read into a
// frame of the size and layout it declares or refused with a ToolError of one
// line; nothing else may come out. Sizes are capped far lower than the
// program's cap (256 x 256) so a tiny file that declares a huge picture fails
// fast here and the harness runs a few hundred inputs a second.
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/frame/ToolError.h"
#include "tools/media/ImageFiles.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 16;

// The kinds the program names, each read only by the reader its extension asks
// for. Not EXR, BMP and the like: Debian's OpenEXR 3.1 corrupts its own heap on
// crafted headers and OpenImageIO 2.4's BMP reader reads through a wild
// pointer; those are the libraries' to mend and would make every run of this
// harness a lottery.
const char* const kExtensions[] = {".png", ".jpg", ".tif", ".dpx"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

std::string folder;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "image_file_fuzzer: %s\n", what);
    std::abort();
  }
}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// OpenImageIO 2.4's PNG reader hands libpng the copy of an error text and
// libpng jumps out of it (PngReadCallback -> ImageInput::geterror ->
// png_error), so the copy is never freed. Its stack, as the fast unwinder sees
// it, ends in the standard library's string assignment; the reading path keeps
// no string of its own that could leak so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libOpenImageIO.so\nleak:basic_string<char, std::char_traits<char>, "
         "std::allocator<char> >::_M_assign\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reading path catches what libraries print on standard error; a
  // sanitizer's report must still be seen, so it goes to its own copy of it.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(dup(STDERR_FILENO))));
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? "/dev/shm"
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "image-file-fuzzer-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr, "no folder for the files");
  folder = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string path = folder + "/in" + kExtensions[data[0] % kExtensionCount];
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "cannot write the input file");
    Check(std::fwrite(data + 1, 1, size - 1, file) == size - 1, "cannot write the input file");
    std::fclose(file);
  }
  try {
    const vltool::ImageFile image = vltool::ReadImageFile(path, kMaxPixels);
    const vltool::Frame& frame = image.frame;
    Check(
        frame.width > 0 && frame.height > 0 &&
            static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height) <= kMaxPixels,
        "a picture outside the size cap");
    Check(frame.format == vltool::HostFormatForDepth(image.info.depth), "the wrong layout");
    Check(frame.pixels.size() == frame.rowBytes() * static_cast<size_t>(frame.height),
          "pixels of the wrong size");
    Check(image.info.channels >= 1 && image.info.channels <= 4, "an unsupported channel count");
  } catch (const vltool::ToolError& error) {
    const std::string message = error.what();
    Check(!message.empty(), "an empty message");
    Check(message.find('\n') == std::string::npos, "a message of more than one line");
  }
  std::remove(path.c_str());
  return 0;
}
