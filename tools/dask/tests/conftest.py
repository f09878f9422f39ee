"""What the driver's tests share: the programs it may drive, media made with
ffmpeg, and a run of the driver itself on a local cluster of three worker
processes."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))  # the driver's package, for the tests of its parts
DRIVER = HERE.parent / "videolimiter-dask"
FAKE = HERE / "fixtures" / "fake-videolimiter"
KILLER = HERE / "fixtures" / "kill-worker-once"


def _real_program():
    """The built videolimiter (CTest names it), if it keeps the segment contract."""
    program = os.environ.get("VIDEOLIMITER_PROGRAM")
    if not program or not os.access(program, os.X_OK):
        return None
    done = subprocess.run([program, "--help"], capture_output=True, text=True)
    return program if "--keyframes" in done.stdout + done.stderr else None


@pytest.fixture(params=["fake", "real"])
def program(request):
    if request.param == "fake":
        return str(FAKE)
    real = _real_program()
    if real is None:
        pytest.skip("the built videolimiter does not list keyframes yet (--keyframes)")
    return real


def make_media(path: Path, codec: list, frames: int, audio: bool = True) -> Path:
    inputs = ["-f", "lavfi", "-i", f"testsrc2=size=320x180:rate=25:duration={frames / 25}"]
    if audio:
        inputs += ["-f", "lavfi", "-i", f"sine=frequency=440:duration={frames / 25}"]
    subprocess.run(["ffmpeg", "-v", "error", "-y", *inputs, "-frames:v", str(frames), *codec,
                    *(["-c:a", "pcm_s16le"] if audio else []), str(path)], check=True)
    return path


PRORES = ["-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"]
H264 = ["-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p"]


@pytest.fixture(scope="session")
def media(tmp_path_factory):
    folder = tmp_path_factory.mktemp("media")
    return {"prores": make_media(folder / "prores.mov", PRORES, 200),
            "h264": make_media(folder / "h264.mp4", H264, 150, audio=False),
            # for the stand-in, which cannot cut where pictures are reordered
            "h264-ipp": make_media(folder / "h264-ipp.mp4", H264 + ["-bf", "0"], 150,
                                   audio=False)}


def run_driver(arguments, env=None, **kwargs):
    return subprocess.run([sys.executable, str(DRIVER), "--workers", "3", *arguments],
                          capture_output=True, text=True, env={**os.environ, **(env or {})},
                          timeout=300, **kwargs)


def run_whole(program, source, output):
    """The same file in one run of the program, as the driver's reference."""
    done = subprocess.run([program, "-q", "--report", "json", "--threads", "2", str(source),
                           str(output)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def video_packets(path):
    """(pts, size, md5) of every video packet, in order."""
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:v:0", "-c",
                           "copy", "-f", "framemd5", "-"], capture_output=True, text=True,
                          check=True)
    rows = [line.split(",") for line in done.stdout.splitlines() if not line.startswith("#")]
    return [(int(r[2]), int(r[4]), r[5].strip()) for r in rows]


def stream_kinds(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                           "csv=p=0", str(path)], capture_output=True, text=True, check=True)
    return done.stdout.split()


def leftovers(folder: Path):
    """Work folders and temporary files the driver must not leave behind."""
    return [p.name for p in folder.iterdir() if p.name.startswith(".")]
