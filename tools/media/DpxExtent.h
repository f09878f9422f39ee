// What an uncompressed DPX file's header says about the file's size, checked
// before the image library reads it: the library fills the missing part of a
// 10- or 12-bit file cut short with zeros and reports success, and it stops
// the whole program (an assertion) on a header whose user-data size does not
// fit in 31 bits, and it frees memory it never had on a picture whose
// descriptor the format does not define.
#pragma once

#include <optional>
#include <string>

namespace vltool {

// Why the DPX file at `path` cannot be read as whole ("the file is cut short
// (N of M bytes)", "the DPX header is damaged (...)"); nullopt for a file that
// is no DPX file or whose header is sound and fits the file.
std::optional<std::string> DpxHeaderProblem(const std::string& path);

}  // namespace vltool
