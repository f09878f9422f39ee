/*
 * Sizes, allocates, converts and compares packed pixel buffers, with the layout facts taken from
 * the converter's format table. A new frame passes the size checks in `FrameBytes` before
 * `MakeFrame` allocates it. `ConvertFrame` and `WorkingPixelsOf` both hand rows to `ConvertImage`
 * and turn a nonzero result into a `ToolError`, so no half-converted picture is returned. Both
 * skip the library when the frame already has the wanted layout.
 */
#include "tools/frame/Frame.h"

#include <cstring>
#include <limits>

#include "convert/PixelFormatTraits.h"
#include "host/HostImageConverter.h"
#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

// The record may point into `storage`, which ends with this call, so only the converter's integer
// format leaves the function.
int32_t ConverterFormat(uint32_t code) {
  HostPixelFormatRecord storage{};
  return HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(code, &storage));
}

// Compares bit patterns, not numbers: float pixels holding 0.0 and -0.0 count as changed, while
// identical NaN bits count as equal. The `memcpy` into local words is needed because byte pointers
// promise no alignment for `Word`.
template <typename Word, size_t kWords>
uint64_t CountChangedWords(const unsigned char* a, const unsigned char* b, size_t pixelCount) {
  uint64_t changed = 0;
  for (size_t i = 0; i < pixelCount; ++i) {
    Word x[kWords];
    Word y[kWords];
    std::memcpy(x, a + i * sizeof x, sizeof x);
    std::memcpy(y, b + i * sizeof y, sizeof y);
    bool same = true;
    for (size_t w = 0; w < kWords; ++w) {
      same = same && x[w] == y[w];
    }
    changed += same ? 0 : 1;
  }
  return changed;
}

}  // namespace

size_t Frame::rowBytes() const {
  return static_cast<size_t>(width) * BytesPerPixel(format);
}

// The record borrows `pixels`, so resizing or reassigning that vector leaves its pointer stale
// even while the frame lives.
ImageRecord Frame::record() {
  ImageRecord image{};
  image.pixels = pixels.data();
  image.rowBytes = static_cast<int32_t>(rowBytes());
  image.width = width;
  image.height = height;
  return image;
}

size_t FrameBytes(uint32_t format, int32_t width, int32_t height) {
  const size_t bytes = BytesPerPixel(format);
  if (bytes == 0) {
    throw ToolError("unknown pixel format " + FormatName(format));
  }
  if (width <= 0 || height <= 0) {
    throw ToolError("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                    " has no pixels");
  }
  // Both sizes are known to be positive here, so the casts keep their values and the product of
  // two 32-bit sizes cannot overflow 64 bits.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxFramePixels) {
    throw ToolError("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is too large (at most " + std::to_string(kMaxFramePixels) + " pixels)");
  }
  // The host describes a row's length in 32 bits.
  if (static_cast<uint64_t>(width) * bytes >
      static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    // The pixel limit alone does not prevent this: one row of 2^28 pixels at 16 bytes each would
    // take 2^32 bytes. The widest 16-byte row that passes is 134217727 pixels.
    throw ToolError("picture width " + std::to_string(width) + " is too large");
  }
  return static_cast<size_t>(width) * bytes * static_cast<size_t>(height);
}

Frame MakeFrame(uint32_t format, int32_t width, int32_t height) {
  const size_t bytes = FrameBytes(format, width, height);
  Frame frame;
  frame.format = format;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(bytes, 0);
  return frame;
}

size_t BytesPerPixel(uint32_t format) {
  return vl::converter::BytesPerPixelOf(format);
}

std::optional<uint32_t> ParseFormatCode(std::string_view text) {
  if (text.size() != 4) {
    return std::nullopt;
  }
  const uint32_t code = VL_FOURCC(text[0], text[1], text[2], text[3]);
  if (!vl::converter::FindFormatByCode(code)) {
    return std::nullopt;
  }
  return code;
}

// Reads the lowest byte first: 0x61795556 gives 56, 55, 79, 61, which prints as "VUya". Bytes
// outside printable ASCII become '?', so any value can go into an error message, though different
// codes may then look alike.
std::string FormatName(uint32_t format) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((format >> (8 * i)) & 0xFF);
    name += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return name;
}

std::string FormatNameList() {
  std::string list;
  for (const auto& traits : vl::converter::kPixelFormats) {
    if (!list.empty()) {
      list += ", ";
    }
    list += FormatName(traits.code);
  }
  return list;
}

Frame ConvertFrame(const Frame& frame, uint32_t format) {
  if (frame.format == format) {
    return frame;
  }
  Frame converted = MakeFrame(format, frame.width, frame.height);
  const int32_t result = ConvertImage(
      frame.pixels.data(), static_cast<int32_t>(frame.rowBytes()), ConverterFormat(frame.format),
      converted.pixels.data(), static_cast<int32_t>(converted.rowBytes()), ConverterFormat(format),
      frame.width, frame.height, kConvertModeWithAlpha);
  if (result != 0) {
    throw ToolError("the image-conversion library refused " + FormatName(frame.format) + " -> " +
                    FormatName(format) + " (error " + std::to_string(result) + ")");
  }
  return converted;
}

std::vector<WorkingPixel> ToWorkingPixels(const Frame& frame) {
  std::vector<WorkingPixel> pixels;
  const WorkingPixel* working = WorkingPixelsOf(frame, pixels);
  // A different pointer means the frame's own pixels came back and must be copied; otherwise the
  // conversion has already filled `pixels`.
  if (working != pixels.data()) {
    pixels.assign(working, working + static_cast<size_t>(frame.width) * frame.height);
  }
  return pixels;
}

// The result borrows from `frame` or from `scratch`, so it lasts only until that buffer is changed
// or destroyed. Use the returned pointer, not `scratch`, which stays untouched when the frame is
// already in the working layout.
const WorkingPixel* WorkingPixelsOf(const Frame& frame, std::vector<WorkingPixel>& scratch) {
  if (frame.format == kPixelFormatVuya32f) {
    return reinterpret_cast<const WorkingPixel*>(frame.pixels.data());
  }
  scratch.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  const int32_t result = ConvertImage(
      frame.pixels.data(), static_cast<int32_t>(frame.rowBytes()), ConverterFormat(frame.format),
      scratch.data(), frame.width * static_cast<int32_t>(sizeof(WorkingPixel)), kConverterFloatVUYA,
      frame.width, frame.height, kConvertModeWithAlpha);
  if (result != 0) {
    throw ToolError("the image-conversion library refused " + FormatName(frame.format) +
                    " -> VUya (error " + std::to_string(result) + ")");
  }
  return scratch.data();
}

uint64_t CountChangedPixels(const unsigned char* a, const unsigned char* b, size_t pixelCount,
                            size_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 4:
      return CountChangedWords<uint32_t, 1>(a, b, pixelCount);
    case 8:
      return CountChangedWords<uint64_t, 1>(a, b, pixelCount);
    case 16:
      return CountChangedWords<uint64_t, 2>(a, b, pixelCount);
    default:
      break;
  }
  // Other sizes are compared bytewise; a size of 0 compares nothing and yields 0.
  uint64_t changed = 0;
  for (size_t i = 0; i < pixelCount; ++i) {
    if (std::memcmp(a + i * bytesPerPixel, b + i * bytesPerPixel, bytesPerPixel) != 0) {
      ++changed;
    }
  }
  return changed;
}

}  // namespace vltool
