#include "tools/media/SeekPoint.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavutil/avutil.h>
}

namespace vltool {

int64_t SeekPacketFor(const std::vector<PacketTiming>& packets, int64_t frame, bool complete) {
  const int64_t count = static_cast<int64_t>(packets.size());
  for (int64_t i = 0; i < count; ++i) {
    const PacketTiming& p = packets[static_cast<size_t>(i)];
    if (p.pts == AV_NOPTS_VALUE || p.dts == AV_NOPTS_VALUE ||
        (i > 0 && p.dts <= packets[static_cast<size_t>(i - 1)].dts)) {
      return 0;
    }
  }
  // The earliest time shown by any packet from each place on.
  std::vector<int64_t> earliestAfter(static_cast<size_t>(count) + 1,
                                     std::numeric_limits<int64_t>::max());
  for (int64_t i = count - 1; i >= 0; --i) {
    earliestAfter[static_cast<size_t>(i)] =
        std::min(earliestAfter[static_cast<size_t>(i) + 1], packets[static_cast<size_t>(i)].pts);
  }
  const int64_t lastTaken = complete ? count - 1 : count - 1 - kReorderReach;
  int64_t start = 0;
  int64_t latestBefore = std::numeric_limits<int64_t>::min();
  // Where nothing before a packet is shown after it and nothing after it
  // before it, exactly `i` packets are shown before it: its display number is `i`.
  for (int64_t i = 0; i <= std::min(frame, lastTaken); ++i) {
    const PacketTiming& p = packets[static_cast<size_t>(i)];
    if (p.key && latestBefore < p.pts && p.pts < earliestAfter[static_cast<size_t>(i) + 1]) {
      start = i;
    }
    latestBefore = std::max(latestBefore, p.pts);
  }
  return start;
}

}  // namespace vltool
