"""Seeds for limit_row_fuzzer: the effect's default settings and every axis
and method, on legal, illegal and non-finite pixels, over a spread of format
pairs, sizes, paddings and orientations. Writes a few dozen small files into
the folder it is given."""
import math
import os
import random
import struct
import sys


def u16_for(value, low, high):
    return round((value - low) / (high - low) * 65535)


def settings(axis, method, tonal=(64, 10, 192, 10), windows=(0, 100, -30, 130, -30, 130)):
    ranges = [(-30, 30), (70, 130)] * 3
    out = bytes([0])  # from the sliders' ranges
    for value, (low, high) in zip(windows, ranges):
        out += struct.pack("<H", u16_for(value, low, high))
    for value in tonal:
        out += struct.pack("<H", u16_for(value, 0, 255))
    return out + bytes([axis, method])


def pixels(kind, count, rng):
    values = []
    for i in range(count):
        if kind == "legal":
            p = (rng.uniform(-0.08, 0.08), rng.uniform(-0.08, 0.08), rng.uniform(0.25, 0.75), 1.0)
        elif kind == "illegal":
            p = (rng.uniform(-0.6, 0.6), rng.uniform(-0.6, 0.6), rng.uniform(-0.2, 1.25), rng.random())
        else:  # non-finite and extreme values
            specials = [math.nan, math.inf, -math.inf, 0.0, -0.0, 3.4e38, -3.4e38, 1e-45]
            p = tuple(specials[(i + k) % len(specials)] for k in range(4))
        values += p
    return struct.pack("<%df" % len(values), *values)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(2026)
    n = 0
    for axis in range(1, 5):
        for method in range(1, 6):
            for kind in ("legal", "illegal", "special"):
                src, dst = rng.randrange(8), rng.randrange(8)
                shape = bytes([src, dst, 0, rng.randrange(40), rng.randrange(4),
                               rng.randrange(9), rng.randrange(9), rng.randrange(2),
                               rng.randrange(2), rng.randrange(2), 0, 0])
                count = rng.randrange(68)
                data = (settings(axis, method) + bytes([count, rng.randrange(2)]) + shape +
                        pixels(kind, 24, rng))
                with open(os.path.join(folder, "seed-%03d" % n), "wb") as f:
                    f.write(data)
                n += 1


if __name__ == "__main__":
    main(sys.argv[1])
