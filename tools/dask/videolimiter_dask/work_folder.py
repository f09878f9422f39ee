"""The work folder on shared storage beside OUTPUT: segments, reports and
outputs not yet complete live there, and it goes at the end of the run, or
on SIGINT or SIGTERM."""

import os
import shutil
import signal
from pathlib import Path


class Interrupted(Exception):
    def __init__(self, signum: int):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def _raise_interrupted(signum, _frame):
    raise Interrupted(signum)


class WorkFolder:
    """A folder beside `output` (so a rename into place stays on one file
    system), removed with everything in it when the run ends."""

    def __init__(self, output: Path):
        parent = output.resolve().parent
        self.path = parent / f".videolimiter-dask-{output.name}-{os.getpid()}"

    def __enter__(self) -> "WorkFolder":
        self.path.mkdir(parents=True, exist_ok=False)
        self._previous = {s: signal.signal(s, _raise_interrupted)
                          for s in (signal.SIGINT, signal.SIGTERM)}
        return self

    def __exit__(self, *_exc) -> None:
        # A second signal while cleaning up must not leave segments behind.
        for s in self._previous:
            signal.signal(s, signal.SIG_IGN)
        shutil.rmtree(self.path, ignore_errors=True)
        for s, handler in self._previous.items():
            signal.signal(s, handler)

    def file(self, name: str) -> str:
        return str(self.path / name)
