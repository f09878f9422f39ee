/*
 * Finds the image library, loads it and checks its table of calls before handing it out.
 * ImageLibrary() does this once and returns the same table afterwards; each failure on the way
 * becomes a ToolError.
 */
#include "tools/media/ImageLibrary.h"

#include <dlfcn.h>

#include "simhost/SharedObjectFile.h"
#include "tools/effect/ModuleLocation.h"
#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

const ImageLibraryCalls& Load() {
  const std::string path = LocateBesideProgram(VL_IMAGE_LIBRARY_FILE_NAME, VL_BUILT_IMAGE_LIBRARY_PATH);
  if (const auto problem = simhost::SharedObjectProblem(path)) {
    throw ToolError("cannot load the image library " + path + ": " + *problem);
  }
  // Kept open for the rest of the run: its calls are used until the end.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    throw ToolError("cannot load the image library " + path + ": " +
                    (reason != nullptr ? reason : "unknown reason"));
  }
  // A missing symbol gives a null entry, which ends in the same error as a table that does not
  // fit.
  const auto entry = reinterpret_cast<ImageLibraryEntry>(dlsym(library, kImageLibraryEntry));
  const ImageLibraryCalls* calls = entry != nullptr ? entry() : nullptr;
  // A different size means another struct layout, whose function pointers could sit at other
  // offsets.
  if (calls == nullptr || calls->size != sizeof(ImageLibraryCalls)) {
    throw ToolError(path + " is not this program's image library");
  }
  return *calls;
}

}  // namespace

const ImageLibraryCalls& ImageLibrary() {
  // If Load throws, the static stays uninitialised and the next call tries again.
  static const ImageLibraryCalls& calls = Load();
  return calls;
}

}  // namespace vltool
