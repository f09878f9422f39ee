// What a PNG's chunks and an OpenEXR file's header attributes declare of their
// own sizes, checked before the image library reads the file: libpng and
// OpenEXR take memory for a text chunk or a string attribute of the size it
// declares before they read it, so a file of a few hundred bytes that
// declares 2 GiB of text made the program take 2 GiB. (Compressed text is
// bounded already: libpng inflates no more than 8 MB of it.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vltool {

// The most metadata (PNG chunks other than the picture's own, EXR header
// attribute values) one file may hold, all of it together.
inline constexpr uint64_t kMaxMetadataBytes = uint64_t{16} << 20;

// Why the PNG file at `path` cannot be read ("the file is cut short (its tEXt
// chunk at byte 33 declares ...)", "the PNG's metadata is too large (...)");
// nullopt for a file that is no PNG or whose chunks fit the file and the cap.
std::optional<std::string> PngChunkProblem(const std::string& path);

// The same for the header attributes of an OpenEXR file (every part's).
std::optional<std::string> ExrHeaderProblem(const std::string& path);

}  // namespace vltool
