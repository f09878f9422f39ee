// Where decoding may start for a stretch of a long-GOP video that begins in
// the middle of the file, from the video packets' timestamps and key flags
// alone: the pictures from the stretch's first on must come out as decoding
// from the start gives them, and numbered the same.
#pragma once

#include <cstdint>
#include <vector>

namespace vltool {

// One video packet as the file gives it, in file (decoding) order.
struct PacketTiming {
  int64_t pts = 0;  // AV_NOPTS_VALUE when the file gives none
  int64_t dts = 0;
  bool key = false;
};

// A decoder holds no more pictures than this back for reordering (H.264's
// and H.265's largest picture buffer is 16): a packet is shown before any
// packet that comes this many places after it.
constexpr int64_t kReorderReach = 32;

// The place (in file order) of the packet to start decoding at so that the
// pictures from display number `frame` on come as from the start: the last
// key packet at or before `frame` that no packet before it is shown after,
// and no packet after it is shown before (no leading pictures of an open
// group, which would refer to pictures before it, and numbering from it is
// the same as from the start). 0 where no later one will do, and where the
// timestamps cannot tell (one missing, or the decoding times not rising).
// `complete`: `packets` reach the end of the stream; otherwise a packet
// within kReorderReach of their end is not taken.
int64_t SeekPacketFor(const std::vector<PacketTiming>& packets, int64_t frame, bool complete);

}  // namespace vltool
