"""Where a file is cut: on keyframes, as even as they allow, every frame once."""

import pytest

from videolimiter_dask.split_plan import plan_stretches

CASES = [
    # frames, keyframes, segments asked, stretches
    (200, range(200), 4, [(0, 49), (50, 99), (100, 149), (150, 199)]),
    (150, [0, 50, 100], 3, [(0, 49), (50, 99), (100, 149)]),
    (100, [0, 30, 60, 90], 2, [(0, 59), (60, 99)]),          # the keyframe nearest the middle
    (100, [0], 4, [(0, 99)]),                                 # one GOP: nothing to cut at
    (100, [0, 97, 98, 99], 4, [(0, 96), (97, 97), (98, 98), (99, 99)]),  # late keyframes
    (100, [0, 10, 20], 4, [(0, 19), (20, 99)]),               # early ones: fewer stretches
    (10, range(10), 20, [(i, i) for i in range(10)]),          # more segments than frames
    (7, range(7), 1, [(0, 6)]),
    (0, [], 3, []),
]


@pytest.mark.parametrize("frames, keyframes, count, expected", CASES)
def test_stretches(frames, keyframes, count, expected):
    got = plan_stretches(frames, list(keyframes), count)
    assert got == expected
    # Every frame in exactly one stretch, in order, each starting on a keyframe.
    assert [f for a, b in got for f in range(a, b + 1)] == list(range(frames))
    assert all(a in keyframes for a, _ in got)
