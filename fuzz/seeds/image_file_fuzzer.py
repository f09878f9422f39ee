"""Seeds for image_file_fuzzer: tiny pictures in the kinds the program reads,
made with oiiotool (from openimageio-tools), each behind the byte that makes
the harness save it under its extension; plus a few cut short. Writes a few
dozen small files into the folder it is given."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# The harness's extensions, in its order: the first byte picks one.
EXTENSIONS = [".png", ".jpg", ".tif", ".dpx"]
# (extension, channels, depth as oiiotool names it)
PICTURES = [
    (".png", 3, "uint8"), (".png", 4, "uint16"), (".png", 1, "uint8"), (".png", 2, "uint8"),
    (".jpg", 3, "uint8"), (".jpg", 1, "uint8"), (".tif", 3, "uint16"), (".tif", 4, "float"),
    (".tif", 3, "half"), (".dpx", 3, "uint10"), (".dpx", 3, "uint16"), (".dpx", 4, "uint8"),
]


def main(folder):
    tool = shutil.which("oiiotool")
    if tool is None:
        print("image_file_fuzzer seeds: no oiiotool, starting from an empty corpus")
        return
    with tempfile.TemporaryDirectory() as work:
        for i, (extension, channels, depth) in enumerate(PICTURES):
            path = os.path.join(work, "p%d%s" % (i, extension))
            pattern = "fill:topleft=0.1,0.9,0.3,1:topright=1,0,0.5,0.5:bottomleft=0,0.4,1,1:bottomright=0.9,0.9,0.1,0"
            made = subprocess.run([tool, "--pattern", pattern, "7x5", str(channels), "-d", depth, "-o", path],
                                  capture_output=True)
            if made.returncode != 0 or not os.path.exists(path):
                continue  # a kind this build of OpenImageIO does not write
            with open(path, "rb") as f:
                data = f.read()
            prefix = bytes([EXTENSIONS.index(extension)])
            with open(os.path.join(folder, "seed-%02d" % i), "wb") as f:
                f.write(prefix + data)
            if i % 3 == 0:
                with open(os.path.join(folder, "seed-%02d-cut" % i), "wb") as f:
                    f.write(prefix + data[: len(data) * 2 // 3])
            if extension == ".png" and i == 0:
                write_text_chunks(folder, prefix, data)


def write_text_chunks(folder, prefix, png):
    """The PNG with a text chunk after its header that declares 2^31 - 1 bytes
    (the reader once took that much memory for it before finding the end of
    the file), one of each kind of text chunk."""
    for kind in (b"tEXt", b"zTXt", b"iTXt"):
        body = b"Comment\0" + b"x" * 16
        crc = struct.pack(">I", zlib.crc32(kind + body))
        chunk = struct.pack(">I", 0x7FFFFFFF) + kind + body + crc
        with open(os.path.join(folder, "seed-text-%s" % kind.decode()), "wb") as f:
            f.write(prefix + png[:33] + chunk + png[33:])


if __name__ == "__main__":
    main(sys.argv[1])
