"""Seeds for y4m_stream_fuzzer: small YUV4MPEG2 streams of every chroma kind
and depth the program reads, with frame parameters, read both from a file and
from a stream (the first byte chooses), plus a few refused on purpose (a cut
frame, a header that promises a frame at the pixel cap). Writes a few dozen
small files into the folder it is given."""
import os
import random
import sys

# colour space tag -> (chroma shift x, chroma shift y, planes)
KINDS = {
    "444": (0, 0, 3), "422": (1, 0, 3), "420": (1, 1, 3), "420jpeg": (1, 1, 3), "420mpeg2": (1, 1, 3),
    "420paldv": (1, 1, 3), "411": (2, 0, 3), "mono": (0, 0, 1), "444alpha": (0, 0, 4),
}


def frame_bytes(width, height, kind, depth):
    sx, sy, planes = KINDS[kind]
    luma = width * height
    chroma = ((width + (1 << sx) - 1) >> sx) * ((height + (1 << sy) - 1) >> sy)
    samples = luma + (2 * chroma if planes >= 3 else 0) + (luma if planes == 4 else 0)
    return samples * (2 if depth > 8 else 1)


def stream(width, height, kind, depth, frames, rng, tags=""):
    tag = kind if depth == 8 else ("%sp%d" % (kind, depth) if kind != "mono" else "mono%d" % depth)
    header = "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C%s%s\n" % (width, height, tag, tags)
    out = header.encode()
    for i in range(frames):
        out += b"FRAME" + (b" Ixyz" if i % 2 else b"") + b"\n"
        out += bytes(rng.randrange(256) for _ in range(frame_bytes(width, height, kind, depth)))
    return out


def main(folder):
    rng = random.Random(11)
    seeds = []
    for kind in KINDS:
        for depth in (8, 10, 16):
            if kind not in ("420", "422", "444", "mono") and depth != 8:
                continue
            seeds.append(stream(rng.randrange(1, 9), rng.randrange(1, 7), kind, depth, 2, rng))
    seeds.append(stream(3, 2, "444", 8, 1, rng, " XYSCSS=444 XCOLORRANGE=LIMITED"))
    seeds.append(stream(4, 4, "420jpeg", 8, 3, rng)[:-5])  # the last frame cut short
    seeds.append(b"YUV4MPEG2 W134217727 H2 C444p16\nFRAME\n" + bytes(64))  # promises 1.5 GiB
    seeds.append(b"YUV4MPEG2 W16384 H16384 C444\nFRAME\n" + bytes(64))  # at the pixel cap
    for i, seed in enumerate(seeds):
        for mode in (0, 1):  # 0: a stream of unknown length, 1: a regular file
            with open(os.path.join(folder, "seed-%02d-%d" % (i, mode)), "wb") as f:
                f.write(bytes([mode]) + seed)


if __name__ == "__main__":
    main(sys.argv[1])
