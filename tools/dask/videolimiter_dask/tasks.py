"""What runs on a worker: one `videolimiter` command. Shipped to the workers
by value, so they need only Python and Dask, not this package."""

import ctypes
import os
import signal
import subprocess
import time
import uuid
from typing import Dict, List, Optional

_PR_SET_PDEATHSIG = 1


def _die_with_worker() -> None:
    # A worker killed mid-task must not leave its videolimiter writing on
    # shared storage while the task runs again elsewhere.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except OSError:
        pass


def _last_line(text: str) -> str:
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def run_videolimiter(command: List[str], produced: Optional[str] = None,
                     report: Optional[str] = None, frames: int = 0) -> Dict:
    """Runs `command`; its stdout becomes `report`. Files are written under
    names of this attempt and renamed into place when it succeeded, so a run
    again after a dead worker never meets a half-written file. `produced`:
    the file the command writes, named in `command` by the placeholder
    "{produced}". Exit 0 and 3 (the verdict failed) count as done."""
    attempt = uuid.uuid4().hex[:8]
    temporary = None
    if produced:
        head, tail = os.path.split(produced)
        temporary = os.path.join(head, f".{attempt}-{tail}")
        command = [temporary if a == "{produced}" else a for a in command]
    started = time.monotonic()
    report_temporary = f"{report}.{attempt}" if report else None
    try:
        with open(report_temporary or os.devnull, "wb") as out:
            finished = subprocess.run(command, stdout=out, stderr=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL, preexec_fn=_die_with_worker)
        ok = finished.returncode in (0, 3)
        if ok:
            if temporary:
                os.replace(temporary, produced)
            if report_temporary:
                os.replace(report_temporary, report)
        error = "" if ok else (_last_line(finished.stderr.decode("utf-8", "replace")) or
                               f"videolimiter stopped with exit code {finished.returncode}")
        return {"ok": ok, "code": finished.returncode, "error": error, "frames": frames,
                "seconds": time.monotonic() - started, "host": os.uname().nodename}
    finally:
        for leftover in (temporary, report_temporary):
            if leftover and os.path.exists(leftover):
                os.remove(leftover)


def read_stdout(command: List[str]) -> Dict:
    """Runs a command that answers on stdout (the keyframe listing)."""
    finished = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL,
                              preexec_fn=_die_with_worker)
    if finished.returncode != 0:
        return {"ok": False, "code": finished.returncode,
                "error": _last_line(finished.stderr.decode("utf-8", "replace")) or
                f"videolimiter stopped with exit code {finished.returncode}"}
    return {"ok": True, "code": 0, "stdout": finished.stdout.decode("utf-8", "replace")}
