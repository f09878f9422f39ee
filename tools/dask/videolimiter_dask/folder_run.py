"""A folder of files, each limited whole on a worker; OUTPUT is a folder
that receives each output (and its JSON report) as it completes, and the
summary of every file at the end."""

from pathlib import Path
from typing import List

from distributed import as_completed

from videolimiter_dask import tasks
from videolimiter_dask.outcome import (EXIT_FAILURE, EXIT_SUCCESS, EXIT_VERDICT_FAILED,
                                       error_line, move_into_place, read_report, tell)
from videolimiter_dask.progress import Progress
from videolimiter_dask.summary import write_summary
from videolimiter_dask.work_folder import WorkFolder


def folder_inputs(folder: Path) -> List[Path]:
    return sorted(p for p in folder.iterdir() if p.is_file() and not p.name.startswith("."))


def run_folder(client, work: WorkFolder, program: str, options: List[str], source: Path,
               output: Path, retries: int) -> int:
    inputs = folder_inputs(source)
    rows = {}
    futures = {}
    try:
        for path in inputs:
            command = [program, *options, "--report", "json", "-q", str(path), "{produced}"]
            future = client.submit(tasks.run_videolimiter, command,
                                   produced=work.file(path.name),
                                   report=work.file(path.name + ".json"),
                                   pure=False, retries=retries)
            futures[future] = path
        progress = Progress(len(futures))
        for future in as_completed(list(futures)):
            path = futures[future]
            try:
                result = future.result()
            except Exception as error:  # a task Dask gave up on
                result = {"ok": False, "error": f"{type(error).__name__}: {error}",
                          "seconds": 0, "code": EXIT_FAILURE}
            row = {"file": path.name, "seconds": result["seconds"], "code": result["code"]}
            if result["ok"]:
                report = read_report(work.file(path.name + ".json"))
                row.update(verdict=report.get("verdict", "unknown"),
                           frames=report.get("frames", 0))
                move_into_place(work.file(path.name), output / path.name)
                move_into_place(work.file(path.name + ".json"), output / (path.name + ".json"))
            else:
                row.update(verdict="error", frames=0, error=error_line(path.name, result["error"]))
                tell(row["error"])
            rows[path.name] = row
            progress.task_done(int(row["frames"] or 0))
    finally:
        client.cancel(list(futures))
    ordered = [rows[p.name] for p in inputs if p.name in rows]
    written = write_summary(output, ordered)
    broken = [row["file"] for row in ordered if row["verdict"] == "error"]
    tell(f"videolimiter-dask: {len(ordered) - len(broken)} of {len(inputs)} files written to "
         f"{output}; summary in {written[0].name} and {written[1].name}" +
         (f"; failed: {', '.join(broken)}" if broken else ""))
    if broken:
        return EXIT_FAILURE
    if any(row["code"] == EXIT_VERDICT_FAILED for row in ordered):
        return EXIT_VERDICT_FAILED
    return EXIT_SUCCESS
