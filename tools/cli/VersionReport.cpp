/*
 * Prints the program's version, then the module's, which takes a session on the loaded module.
 */
#include "tools/cli/VersionReport.h"

#include "tools/effect/EffectSession.h"

namespace vltool {

std::string VersionWordText(int32_t word) {
  // Unsigned, so the shift brings in no sign bits: 0x10203 gives "1.2.3".
  const auto bits = static_cast<uint32_t>(word);
  return std::to_string(bits >> 16) + "." + std::to_string((bits >> 8) & 0xFF) + "." +
         std::to_string(bits & 0xFF);
}

void PrintVersions(const std::string& modulePath, std::FILE* out) {
  std::fprintf(out, "videolimiter %s\n", VL_PROGRAM_VERSION);
  // Flushed before the load, which may throw.
  std::fflush(out);
  EffectSession session(modulePath);
  std::fprintf(out, "effect module %s (%s)\n", VersionWordText(session.moduleVersion()).c_str(),
               modulePath.c_str());
}

}  // namespace vltool
