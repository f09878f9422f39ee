"""Where to cut a file into stretches: pure arithmetic on frame numbers."""

from typing import List, Sequence, Tuple

Stretch = Tuple[int, int]  # first and last frame, both included


def plan_stretches(frames: int, keyframes: Sequence[int], count: int) -> List[Stretch]:
    """Cuts frames 0..frames-1 into at most `count` stretches that each start
    on a keyframe, as near equal in frames as the keyframes allow. Frame 0
    always starts the first stretch (a decoder can start nowhere else)."""
    if frames <= 0:
        return []
    starts = sorted({k for k in keyframes if 0 < k < frames})
    cuts: List[int] = []
    for i in range(1, max(1, count)):
        target = i * frames / count
        # The keyframe nearest the ideal cut, past the cut before it.
        later = [k for k in starts if not cuts or k > cuts[-1]]
        if not later:
            break
        best = min(later, key=lambda k: (abs(k - target), k))
        cuts.append(best)
    bounds = [0] + cuts + [frames]
    return [(bounds[i], bounds[i + 1] - 1) for i in range(len(bounds) - 1)]
