// Whether a group of pictures is closed (its pictures refer to none before
// its key picture), as the key picture that starts it says: the MPEG-1/2
// group header's closed_gop flag, or for H.264 an IDR picture against a
// non-IDR I picture (a recovery point, x264's open-gop). Plain bytes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vltool {

// The closed_gop flag of the first group header in an MPEG-1/2 picture's
// bytes; nothing when there is none.
std::optional<bool> MpegGroupClosed(const uint8_t* data, size_t size);

// Whether an H.264 key picture (see AvcNalTypes for `lengthSize`) is an IDR
// picture (closed) or an I picture without IDR (open); nothing when it holds
// no slice.
std::optional<bool> AvcGroupClosed(const uint8_t* data, size_t size, int lengthSize);

}  // namespace vltool
