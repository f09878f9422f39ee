// One picture in one of the host's eight layouts, rows packed, plus the
// conversions the program needs between layouts (through the same
// image-conversion library the module uses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostEffectInterface.h"
#include "host/PixelFormatCodes.h"
#include "limiter/LimiterSettings.h"

namespace vltool {

struct Frame {
  uint32_t format = 0;  // a host four-character code
  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> pixels;  // height rows of width pixels, no padding

  size_t rowBytes() const;
  ImageRecord record();  // the host's view of the pixels (valid while the frame lives)
};

// The largest picture the program takes from any input (images, streams, raw
// frames): 2^28 pixels, 4 GiB as float V, U, Y, A. Anything larger is refused
// before a byte of it is allocated.
constexpr uint64_t kMaxFramePixels = uint64_t{1} << 28;

// The bytes of a frame of that layout and size, rows packed. Throws ToolError
// for an unknown layout, a size without pixels, more than kMaxFramePixels or a
// row too long for the host's 32-bit row length.
size_t FrameBytes(uint32_t format, int32_t width, int32_t height);

// A frame of the given layout and size with every byte 0 (checked as FrameBytes).
Frame MakeFrame(uint32_t format, int32_t width, int32_t height);

// 4, 8 or 16 for the eight codes; 0 for any other value.
size_t BytesPerPixel(uint32_t format);

// "VUya" -> its code, when the text names one of the eight (case matters).
std::optional<uint32_t> ParseFormatCode(std::string_view text);
std::string FormatName(uint32_t format);
// The eight names, for messages: "BGra, VUya, ...".
std::string FormatNameList();

// The same picture in another layout; a copy when the layouts are equal.
Frame ConvertFrame(const Frame& frame, uint32_t format);

// The picture in the working layout, float V, U, Y, A (Rec. 601).
std::vector<WorkingPixel> ToWorkingPixels(const Frame& frame);

// The same, without a copy for a frame already in "VUya": either the frame's
// own pixels or `scratch` (reused from call to call) converted from them.
const WorkingPixel* WorkingPixelsOf(const Frame& frame, std::vector<WorkingPixel>& scratch);

// Pixels whose bytes differ between two frames of one layout and size: which
// pixels a render changed.
uint64_t CountChangedPixels(const unsigned char* a, const unsigned char* b, size_t pixelCount,
                            size_t bytesPerPixel);

}  // namespace vltool
