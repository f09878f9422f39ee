#include "tools/media/InputBytes.h"

#include <sys/stat.h>

#include <algorithm>

namespace vltool {

namespace {

constexpr size_t kReadPiece = size_t{16} << 20;

}  // namespace

std::optional<uint64_t> BytesLeftIn(std::FILE* file) {
  struct stat status {};
  if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const off_t at = ::ftello(file);  // counts what stdio has buffered as read
  if (at < 0) {
    return std::nullopt;
  }
  return at >= status.st_size ? 0 : static_cast<uint64_t>(status.st_size - at);
}

size_t ReadInPieces(std::FILE* file, size_t count, std::vector<unsigned char>& bytes) {
  // Read over what the buffer holds, growing it only past that: a buffer
  // reused for frames of one size is not filled with zeros first every time.
  size_t have = 0;
  while (have < count) {
    const size_t piece = std::min(kReadPiece, count - have);
    if (bytes.size() < have + piece) {
      bytes.resize(have + piece);
    }
    const size_t got = std::fread(bytes.data() + have, 1, piece, file);
    have += got;
    if (got < piece) {
      break;
    }
  }
  bytes.resize(have);
  return have;
}

}  // namespace vltool
