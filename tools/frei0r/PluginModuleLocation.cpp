/*
 * Tries the places one after another on each call and takes the first that answers. Nothing is
 * cached, and the environment's path and the built-in one are returned without a look at the disk.
 */
#include "tools/frei0r/PluginModuleLocation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vlfrei0r {

std::string PluginModulePath() {
  const char* chosen = std::getenv("VIDEOLIMITER_MODULE");
  if (chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  // The plug-in's own file: any address inside it names it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PluginModulePath), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code error;
    // Symbolic links are resolved first, so a linked plug-in searches beside its real file.
    const std::filesystem::path plugin = std::filesystem::canonical(info.dli_fname, error);
    if (!error) {
      const std::filesystem::path installed =
          (plugin.parent_path() / VL_MODULE_FROM_PLUGIN / VL_MODULE_FILE_NAME).lexically_normal();
      if (std::filesystem::exists(installed, error)) {
        return installed.string();
      }
    }
  }
  return VL_BUILT_MODULE_PATH;
}

}  // namespace vlfrei0r
