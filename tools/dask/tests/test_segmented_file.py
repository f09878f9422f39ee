"""One file cut into segments on a local cluster of three worker processes:
the joined output and the merged report are those of one whole-file run."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import (DRIVER, FAKE, KILLER, leftovers, run_driver, run_whole, stream_kinds,
                      video_packets)

# Report fields that may differ between runs: what a run costs.
VARYING = {"seconds", "elapsed", "elapsedSeconds", "fps", "framesPerSecond", "wallSeconds"}


def comparable(report, output_name):
    """The report without its timing, its output named as `output_name`."""
    def strip(value):
        if isinstance(value, dict):
            return {k: strip(v) for k, v in value.items() if k not in VARYING}
        if isinstance(value, list):
            return [strip(v) for v in value]
        return value
    report = strip(report)
    report["outputFile"] = dict(report.get("outputFile", {}), name=output_name)
    return report


def limited_in_segments(program, source, tmp_path, segments, env=None):
    output = tmp_path / "out" / f"segmented{source.suffix}"
    output.parent.mkdir()
    done = run_driver(["--segments", str(segments), "--videolimiter", program, str(source),
                       str(output)], env=env)
    assert done.returncode == 0, done.stderr
    assert leftovers(output.parent) == []
    # Progress: one line a segment, the last with every frame done.
    progress = [line for line in done.stderr.splitlines() if " tasks, " in line]
    assert len(progress) == segments and f"{segments} of {segments} tasks" in progress[-1]
    return output, json.loads(output.with_name(output.name + ".json").read_text())


@pytest.mark.parametrize("killed", [False, True], ids=["steady", "worker-killed-once"])
def test_prores_segments_join_to_the_whole_file_run(program, media, tmp_path, killed):
    source = media["prores"]
    whole_report = run_whole(program, source, tmp_path / "whole.mov")
    env = None
    if killed:
        marker = tmp_path / "killed"
        env = {"KILL_WORKER_MARKER": str(marker), "KILL_WORKER_PROGRAM": program}
        program = str(KILLER)
    output, report = limited_in_segments(program, source, tmp_path, 4, env)
    if killed:
        assert (tmp_path / "killed").exists(), "no worker was killed"
    assert video_packets(output) == video_packets(tmp_path / "whole.mov")
    assert stream_kinds(output) == stream_kinds(source)  # the sound copied once, at the join
    assert report["outputFile"]["name"] == str(output)
    assert comparable(report, "out") == comparable(whole_report, "out")


def test_h264_segments_keep_frames_timestamps_and_verdict(program, media, tmp_path):
    source = media["h264-ipp" if program.endswith("fake-videolimiter") else "h264"]
    whole_report = run_whole(program, source, tmp_path / "whole.mp4")
    output, report = limited_in_segments(program, source, tmp_path, 3)
    whole = video_packets(tmp_path / "whole.mp4")
    joined = video_packets(output)
    assert sorted(p[0] for p in joined) == sorted(p[0] for p in whole)
    assert report["frames"] == whole_report["frames"] == 150
    assert report["verdict"] == whole_report["verdict"]
    assert [f["index"] for f in report["perFrame"]] == list(range(150))


def test_a_failing_segment_stops_the_run_and_leaves_nothing(media, tmp_path):
    broken = tmp_path / "broken.mov"
    broken.write_bytes(media["prores"].read_bytes()[:4096])
    output = tmp_path / "out" / "broken.mov"
    output.parent.mkdir()
    done = run_driver(["--videolimiter", str(FAKE), str(broken), str(output)])
    assert done.returncode == 1
    errors = [line for line in done.stderr.splitlines() if "broken.mov" in line]
    assert len(errors) == 1 and errors[0].startswith("videolimiter: "), done.stderr
    assert list(output.parent.iterdir()) == []
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM])
def test_an_interrupted_run_removes_its_segments(media, tmp_path, signum):
    log = tmp_path / "calls.log"
    output = tmp_path / "out" / "interrupted.mov"
    output.parent.mkdir()
    slow = tmp_path / "slow-videolimiter"
    # A segment that goes on writing beside its output until it is stopped.
    slow.write_text("#!/bin/sh\n"
                    "case \"$*\" in *--segment*)\n"
                    "  for a; do last=$a; done\n"
                    "  while :; do touch \"$last.part\"; sleep 0.05; done;;\n"
                    "esac\n"
                    f"exec {FAKE} \"$@\"\n")
    slow.chmod(0o755)
    driver = subprocess.Popen([sys.executable, str(DRIVER), "--workers", "3", "--videolimiter",
                               str(slow), str(media["prores"]), str(output)],
                              stderr=subprocess.PIPE, text=True,
                              env={**os.environ, "FAKE_VIDEOLIMITER_LOG": str(log)})
    deadline = time.monotonic() + 60
    while not (leftovers(output.parent) and log.exists()) and time.monotonic() < deadline:
        time.sleep(0.2)
    time.sleep(2)  # the segments are under way
    driver.send_signal(signum)
    _, errors = driver.communicate(timeout=120)
    assert driver.returncode == 128 + signum, errors
    assert list(output.parent.iterdir()) == []
