/*
 * Searches from the path of the running executable, not the current directory, so a file beside
 * the program wins over the installed one.
 */
#include "tools/effect/ModuleLocation.h"

#include <filesystem>
#include <system_error>

namespace vltool {

std::string LocateBesideProgram(const std::string& fileName, const std::string& builtPath) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = program.parent_path() / fileName;
    if (std::filesystem::exists(beside, error)) {
      return beside.string();
    }
    // Folding `..` here is purely textual; only the `exists` test below touches the disk, and a
    // lookup error there counts as absent.
    const std::filesystem::path installed =
        (program.parent_path() / VL_MODULE_FROM_PROGRAM / fileName).lexically_normal();
    if (std::filesystem::exists(installed, error)) {
      return installed.string();
    }
  }
  return builtPath;
}

std::string DefaultModulePath() {
  return LocateBesideProgram(VL_MODULE_FILE_NAME, VL_BUILT_MODULE_PATH);
}

}  // namespace vltool
