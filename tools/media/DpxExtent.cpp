#include "tools/media/DpxExtent.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vltool {

namespace {

// Header fields, at their offsets in the file's generic and image headers.
constexpr size_t kImageDataOffset = 4;
constexpr size_t kUserDataSize = 32;
constexpr size_t kPixelsPerLine = 772;
constexpr size_t kLinesPerElement = 776;
constexpr size_t kDescriptor = 800;
constexpr size_t kBitSize = 803;
constexpr size_t kPacking = 804;
constexpr size_t kEncoding = 806;
constexpr size_t kElementDataOffset = 808;
constexpr size_t kHeaderBytes = 812;

// Samples per pixel of an image element's descriptor; 0 for one not known.
uint64_t SamplesPerPixel(unsigned descriptor) {
  switch (descriptor) {
    case 1:  // red, green, blue, alpha, luma, depth alone
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
      return 1;
    case 7:    // colour difference
    case 100:  // Cb Y Cr Y, 4:2:2
      return 2;
    case 50:   // RGB
    case 101:  // Cb Y A Cr Y A, 4:2:2:4
    case 102:  // Cb Y Cr
      return 3;
    case 51:  // RGBA
    case 52:  // ABGR
    case 103:
      return 4;
    default:
      return descriptor >= 150 && descriptor <= 156 ? descriptor - 148 : 0;
  }
}

// The generic and image headers, read once, with their byte order.
struct DpxHeader {
  std::array<unsigned char, kHeaderBytes> bytes{};
  bool bigEndian = false;

  uint64_t field(size_t at, size_t size) const {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
      value = (value << 8) | bytes[at + (bigEndian ? i : size - 1 - i)];
    }
    return value;
  }
};

std::optional<DpxHeader> ReadDpxHeader(const std::string& path) {
  DpxHeader header;
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(header.bytes.data()), header.bytes.size())) {
    return std::nullopt;
  }
  if (std::memcmp(header.bytes.data(), "SDPX", 4) == 0) {
    header.bigEndian = true;
  } else if (std::memcmp(header.bytes.data(), "XPDS", 4) != 0) {
    return std::nullopt;
  }
  return header;
}

// The least size of the file when its first image element is uncompressed and
// of a known layout; nullopt otherwise (run-length encoded, a layout not known).
std::optional<uint64_t> LeastFileSize(const DpxHeader& header) {
  auto field = [&](size_t at, size_t size) { return header.field(at, size); };
  const uint64_t width = field(kPixelsPerLine, 4);
  const uint64_t height = field(kLinesPerElement, 4);
  const uint64_t samples = SamplesPerPixel(header.bytes[kDescriptor]) * width;
  const uint64_t bits = header.bytes[kBitSize];
  const uint64_t packing = field(kPacking, 2);
  uint64_t offset = field(kElementDataOffset, 4);
  if (offset == 0 || offset == 0xFFFFFFFFu) {
    offset = field(kImageDataOffset, 4);
  }
  if (field(kEncoding, 2) != 0 || samples == 0 || height == 0 || width > (1u << 30) ||
      height > (1u << 30)) {
    return std::nullopt;
  }
  uint64_t row = 0;  // bytes of one line, without any padding at its end
  if (bits == 8 || bits == 16 || bits == 32 || bits == 64) {
    row = samples * bits / 8;
  } else if ((bits == 10 || bits == 12) && packing == 0) {
    row = (samples * bits + 31) / 32 * 4;  // packed into 32-bit words
  } else if (bits == 10) {
    row = (samples + 2) / 3 * 4;  // three samples filling each 32-bit word
  } else if (bits == 12) {
    row = samples * 2;  // each sample in 16 bits
  } else {
    return std::nullopt;
  }
  return offset + row * height;
}

}  // namespace

std::optional<std::string> DpxHeaderProblem(const std::string& path) {
  const std::optional<DpxHeader> header = ReadDpxHeader(path);
  if (!header) {
    return std::nullopt;
  }
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) {
    return std::nullopt;
  }
  const uint64_t userData = header->field(kUserDataSize, 4);
  if (userData != 0xFFFFFFFFu && userData > size) {
    return "the DPX header is damaged (it declares " + std::to_string(userData) +
           " bytes of user data in a file of " + std::to_string(size) + ")";
  }
  const unsigned descriptor = header->bytes[kDescriptor];
  if (SamplesPerPixel(descriptor) == 0) {
    return "the DPX header is damaged (its picture has the undefined descriptor " +
           std::to_string(descriptor) + ")";
  }
  const uint64_t pictureAt = header->field(kImageDataOffset, 4);
  if (pictureAt >= size) {
    return "the file is cut short (its picture would start at byte " + std::to_string(pictureAt) +
           " of " + std::to_string(size) + ")";
  }
  if (const auto least = LeastFileSize(*header); least && size < *least) {
    return "the file is cut short (" + std::to_string(size) + " of " + std::to_string(*least) +
           " bytes)";
  }
  return std::nullopt;
}

}  // namespace vltool
