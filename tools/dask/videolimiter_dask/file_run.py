"""One file cut into keyframe-aligned stretches, each limited on a worker,
then joined, with the stretches' reports merged into the whole file's."""

import json
import time
from pathlib import Path
from typing import List

from distributed import as_completed

from videolimiter_dask import tasks
from videolimiter_dask.outcome import (EXIT_FAILURE, EXIT_SUCCESS, EXIT_VERDICT_FAILED,
                                       error_line, move_into_place, tell)
from videolimiter_dask.progress import Progress
from videolimiter_dask.split_plan import plan_stretches
from videolimiter_dask.work_folder import WorkFolder


class TaskFailed(Exception):
    pass


def _result(future, name: str):
    try:
        result = future.result()
    except Exception as error:  # a task Dask gave up on (workers lost too often, ...)
        raise TaskFailed(error_line(name, f"{type(error).__name__}: {error}")) from error
    if not result["ok"]:
        raise TaskFailed(error_line(name, result["error"]))
    return result


def run_file(client, work: WorkFolder, program: str, options: List[str], source: Path,
             output: Path, report: Path, segments: int, retries: int) -> int:
    name = str(source)
    submit = lambda *a, **k: client.submit(*a, pure=False, retries=retries, **k)  # noqa: E731
    futures = []
    started = time.monotonic()
    try:
        listing = _result(submit(tasks.read_stdout, [program, "--keyframes", name]), name)
        facts = json.loads(listing["stdout"])
        stretches = plan_stretches(int(facts["frames"]), facts["keyframes"], segments)
        if not stretches:
            tell(error_line(name, "the file holds no video frames"))
            return EXIT_FAILURE
        pieces, reports = [], []
        for i, (first, last) in enumerate(stretches):
            pieces.append(work.file(f"segment-{i:04d}{output.suffix}"))
            reports.append(work.file(f"segment-{i:04d}.json"))
            command = [program, *options, "--report", "json", "-q",
                       "--frames", f"{first}:{last}", "--segment", name, "{produced}"]
            futures.append(submit(tasks.run_videolimiter, command, produced=pieces[-1],
                                  report=reports[-1], frames=last - first + 1))
        listed = time.monotonic()
        progress = Progress(len(futures), int(facts["frames"]))
        verdict_failed = False
        for future in as_completed(futures):
            result = _result(future, name)
            verdict_failed |= result["code"] == EXIT_VERDICT_FAILED
            progress.task_done(result["frames"])
        limited = time.monotonic()
        joined, merged = work.file(f"joined{output.suffix}"), work.file("report.json")
        # The join takes the options too: sound the container cannot hold
        # as it is is encoded there (--audio-codec).
        join = submit(tasks.run_videolimiter,
                      [program, *options, "--join", name, "{produced}", *pieces],
                      produced=joined)
        merge = submit(tasks.run_videolimiter,
                       [program, "--merge-reports", "{produced}", *reports,
                        "--merged-output", str(output)], produced=merged)
        _result(join, name)
        verdict_failed |= _result(merge, name)["code"] == EXIT_VERDICT_FAILED
        move_into_place(joined, output)
        move_into_place(merged, report)
        # Where the time went: the cost model's split and join overheads.
        tell(f"videolimiter-dask: wrote {output} and {report} "
             f"({len(stretches)} segments, {facts['frames']} frames; keyframes "
             f"{listed - started:.1f} s, segments {limited - listed:.1f} s, join and merge "
             f"{time.monotonic() - limited:.1f} s)")
        return EXIT_VERDICT_FAILED if verdict_failed else EXIT_SUCCESS
    except TaskFailed as failure:
        tell(str(failure))
        return EXIT_FAILURE
    finally:
        client.cancel(futures)
