// How many bytes an uncompressed DPX file must hold for the picture its
// header describes. The image library fills the missing part of a 10- or
// 12-bit file cut short with zeros and reports success, so the program
// compares the file's size with this before it trusts the pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vltool {

// The least size of the file at `path` when it is a DPX file whose first
// image element is uncompressed and of a known layout; nullopt otherwise
// (not a DPX file, run-length encoded, a layout this does not know).
std::optional<uint64_t> DpxLeastFileSize(const std::string& path);

}  // namespace vltool
