/*
 * Asks the dynamic loader which file this code was loaded from and looks for the module relative
 * to it, falling back to the path set at build time.
 */
#include "tools/gstreamer/ElementModuleLocation.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vltool {

std::string ModulePathForElement() {
  Dl_info info{};
  // Any address inside this file names the file the host loaded.
  if (dladdr(reinterpret_cast<void*>(&ModulePathForElement), &info) != 0 &&
      info.dli_fname != nullptr) {
    // The error code overloads keep a failed lookup from throwing, so it reaches the fallback.
    std::error_code error;
    const std::filesystem::path element = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (!error) {
      const std::filesystem::path installed =
          (element.parent_path() / VL_MODULE_FROM_ELEMENT / VL_MODULE_FILE_NAME).lexically_normal();
      if (std::filesystem::exists(installed, error)) {
        return installed.string();
      }
    }
  }
  return VL_BUILT_MODULE_PATH;
}

}  // namespace vltool
