#include "tools/media/MetadataExtent.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vltool {

namespace {

// A file read at the places its own sizes point to, never more than a few
// hundred bytes at a time.
class FileAt {
 public:
  explicit FileAt(const std::string& path) : file_(path, std::ios::binary) {
    std::error_code error;
    size_ = std::filesystem::file_size(path, error);
    if (error) {
      size_ = 0;
    }
  }
  uint64_t size() const { return size_; }
  // Up to `count` bytes from `at`: fewer at the end of the file.
  std::string read(uint64_t at, size_t count) {
    std::string bytes(count, '\0');
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(at));
    file_.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(file_ ? count : static_cast<size_t>(file_.gcount()));
    return bytes;
  }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
};

uint64_t BigEndian(const std::string& bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// A chunk's or attribute's name as it may stand in a message.
std::string Printable(std::string name) {
  for (char& c : name) {
    if (c < ' ' || c > '~') {
      c = '?';
    }
  }
  return name;
}

// A chunk or an attribute at byte `at`, which declares `declared` bytes of
// data and needs `needed` bytes from `dataAt` on (a check sum may follow).
struct Piece {
  std::string what;  // "tEXt chunk"
  uint64_t at = 0;
  uint64_t dataAt = 0;
  uint64_t declared = 0;
  uint64_t needed = 0;
};

// Checks `piece` against the end of the file and, when it is metadata (added
// to `metadata`), against the cap.
std::optional<std::string> PieceProblem(const std::string& kind, const Piece& piece,
                                        uint64_t fileSize, uint64_t* metadata) {
  const std::string declares = piece.what + " at byte " + std::to_string(piece.at) + " declares " +
                               std::to_string(piece.declared) + " bytes";
  const uint64_t left = fileSize - std::min(piece.dataAt, fileSize);
  if (piece.needed > left) {
    return "the file is cut short (its " + declares + ", " + std::to_string(left) + " are left)";
  }
  if (metadata != nullptr) {
    *metadata += piece.declared;
    if (*metadata > kMaxMetadataBytes) {
      return "the " + kind + "'s metadata is too large (its " + declares +
             ", which take it past the " + std::to_string(kMaxMetadataBytes) + " bytes read)";
    }
  }
  return std::nullopt;
}

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// The picture's own chunks; every other one (text, colour profile, Exif ...)
// is metadata, which libpng takes whole into memory.
bool IsPictureChunk(const std::string& type) {
  return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND" || type == "fdAT";
}

}  // namespace

std::optional<std::string> PngChunkProblem(const std::string& path) {
  FileAt file(path);
  if (file.read(0, 8) != std::string(kPngSignature, 8)) {
    return std::nullopt;
  }
  uint64_t metadata = 0;
  for (uint64_t at = 8; at < file.size();) {
    const std::string header = file.read(at, 8);  // length, type
    if (header.size() < 8) {
      return "the file is cut short (its last chunk, at byte " + std::to_string(at) +
             ", has only " + std::to_string(header.size()) + " of its 8 header bytes)";
    }
    const std::string type = Printable(header.substr(4, 4));
    const uint64_t length = BigEndian(header, 0, 4);
    // The data, then a 4-byte check sum.
    const Piece chunk{type + " chunk", at, at + 8, length, length + 4};
    if (auto problem =
            PieceProblem("PNG", chunk, file.size(), IsPictureChunk(type) ? nullptr : &metadata)) {
      return problem;
    }
    if (type == "IEND") {
      break;
    }
    at = chunk.dataAt + chunk.needed;
  }
  return std::nullopt;
}

std::optional<std::string> ExrHeaderProblem(const std::string& path) {
  FileAt file(path);
  const std::string start = file.read(0, 8);
  if (start.size() < 8 || std::memcmp(start.data(), "\x76\x2f\x31\x01", 4) != 0) {
    return std::nullopt;
  }
  const bool multipart = (LittleEndian(start, 4, 4) & 0x1000) != 0;
  uint64_t metadata = 0;
  uint64_t at = 8;
  for (;;) {
    // A header: attributes (name, type, size, value) up to an empty name.
    bool empty = true;
    for (;;) {
      // Names and types are at most 255 bytes each, ended by a zero.
      const std::string names = file.read(at, 2 * 256 + 4);
      const size_t nameEnd = names.find('\0');
      if (nameEnd == std::string::npos) {
        return std::nullopt;  // a name the library refuses itself
      }
      if (nameEnd == 0) {
        at += 1;
        break;  // the header's end
      }
      empty = false;
      const size_t typeEnd = names.find('\0', nameEnd + 1);
      if (typeEnd == std::string::npos || typeEnd + 5 > names.size()) {
        return std::nullopt;  // the library refuses this one without reading any value
      }
      const uint64_t size = LittleEndian(names, typeEnd + 1, 4);
      const uint64_t valueAt = at + typeEnd + 5;
      const Piece attribute{"header attribute " + Printable(names.substr(0, nameEnd)), at, valueAt,
                            size, size};
      if (auto problem = PieceProblem("EXR", attribute, file.size(), &metadata)) {
        return problem;
      }
      at = valueAt + size;
    }
    // One header in a single-part file; in a multi-part one, headers up to an
    // empty one.
    if (!multipart || empty) {
      return std::nullopt;
    }
  }
}

}  // namespace vltool
