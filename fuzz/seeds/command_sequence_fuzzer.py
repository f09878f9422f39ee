"""Seeds for command_sequence_fuzzer: a host's whole sequence (setup,
parameters, visibility update, renders, shutdown) in each of the eight
formats, top-down and bottom-up, with the split view on and off, and with a
few of the host's faults. Steps fill the first half of each file, pixel bytes
the second."""
import os
import random
import struct
import sys

SETUP, PARAMS, UI, RENDER, SHUTDOWN, FAULTS, CLEAR, PARAM = 0, 1, 2, 3, 5, 6, 7, 8


def render(fmt, width, height, src_bottom_up, dst_bottom_up, pad=1):
    # known format, format, source size, same size, paddings, orientations
    return bytes([RENDER, 1, fmt, width, height, 1, pad, pad + 1, src_bottom_up, dst_bottom_up])


def split_view(on):
    # parameter 1 (Show Split View), a choice in -1..6: 2 gives 1 (on), 1 gives 0
    return bytes([PARAM, 0, 1, 2 if on else 1])


def faults(mask, extra=b""):
    return bytes([FAULTS]) + struct.pack("<I", mask) + extra


def pixels(count, rng):
    values = [rng.uniform(-0.6, 1.3) for _ in range(count)]
    return struct.pack("<%df" % count, *values)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(11)
    sequences = []
    for fmt in range(8):
        for bottom_up in (0, 1):
            sequences.append(bytes([SETUP, PARAMS, UI]) + render(fmt, 17, 3, bottom_up, 1 - bottom_up) +
                             split_view(True) + render(fmt, 9, 4, bottom_up, bottom_up) +
                             bytes([SHUTDOWN]))
    # Faults: no broker; null slots; a handle without a block; a failed format query.
    for mask, extra in ((1 << 3, b""), (1 << 11, bytes([3, 9])), (1 << 12, b""),
                        (1 << 13, struct.pack("<H", 7)), (1 << 0, struct.pack("<H", 40))):
        sequences.append(faults(mask, extra) + bytes([SETUP, PARAMS, UI]) +
                         render(1, 12, 2, 0, 1) + bytes([CLEAR, SETUP, SETUP, SHUTDOWN]))
    for n, steps in enumerate(sequences):
        pool = pixels((len(steps) + 3) // 4, rng)[: len(steps)]
        pool += bytes(len(steps) - len(pool))
        with open(os.path.join(folder, "seed-%03d" % n), "wb") as f:
            f.write(steps + pool)


if __name__ == "__main__":
    main(sys.argv[1])
