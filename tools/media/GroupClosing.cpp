/*
 * Reads from a key picture's bytes whether its group is closed: one function scans for the MPEG
 * group header, the other takes the first slice type that settles it.
 */
#include "tools/media/GroupClosing.h"

#include "tools/media/AvcSequenceHeader.h"

namespace vltool {

namespace {

constexpr uint8_t kGroupStartCode = 0xB8;
constexpr int kIdrSlice = 5;
constexpr int kNonIdrSlice = 1;

}  // namespace

std::optional<bool> MpegGroupClosed(const uint8_t* data, size_t size) {
  // 00 00 01 B8, then 25 bits of time code, closed_gop, broken_link.
  constexpr size_t kHeaderBytes = 8;
  for (size_t i = 0; data != nullptr && i + kHeaderBytes <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == kGroupStartCode) {
      // The time code fills bytes 4 to 6 and the top bit of byte 7, so closed_gop is the next bit,
      // 0x40.
      return (data[i + 7] & 0x40U) != 0;
    }
  }
  return std::nullopt;
}

std::optional<bool> AvcGroupClosed(const uint8_t* data, size_t size, int lengthSize) {
  for (const int type : AvcNalTypes(data, size, lengthSize)) {
    if (type == kIdrSlice) {
      return true;
    }
    if (type == kNonIdrSlice) {
      return false;
    }
  }
  return std::nullopt;
}

}  // namespace vltool
