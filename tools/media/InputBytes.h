// Reading a frame's bytes from a file or a pipe without trusting the size a
// header or the command line claims: the memory taken grows with the bytes
// that actually arrive, and a regular file's own size is looked at first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace vltool {

// What is left to read in a regular file (stdin redirected from one too);
// nullopt for a pipe, a terminal or a device, where nobody knows.
std::optional<uint64_t> BytesLeftIn(std::FILE* file);

// Reads up to `count` bytes into `bytes`, which ends up holding exactly what
// arrived; it grows a bounded piece at a time beyond what it held, so a
// stream that is shorter than it claims costs no more memory than it holds.
// Returns bytes.size().
size_t ReadInPieces(std::FILE* file, size_t count, std::vector<unsigned char>& bytes);

}  // namespace vltool
