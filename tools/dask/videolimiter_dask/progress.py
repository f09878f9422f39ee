"""The progress line on stderr: tasks done of the total, frames per second
over the whole cluster, time left."""

import sys
import time
from typing import Optional, TextIO


def clock(seconds: float) -> str:
    seconds = max(0, int(round(seconds)))
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    def __init__(self, tasks: int, frames: Optional[int] = None, stream: TextIO = sys.stderr):
        self.tasks = tasks
        self.frames = frames  # None: not known before the tasks end (a folder)
        self.done_tasks = 0
        self.done_frames = 0
        self.started = time.monotonic()
        self.stream = stream

    def task_done(self, frames: int) -> None:
        self.done_tasks += 1
        self.done_frames += frames
        self.stream.write(self.line() + "\n")
        self.stream.flush()

    def line(self) -> str:
        elapsed = max(time.monotonic() - self.started, 1e-6)
        fps = self.done_frames / elapsed
        if self.frames:
            share = self.done_frames / self.frames
            counted = f"{self.done_frames} of {self.frames} frames"
        else:
            share = self.done_tasks / self.tasks if self.tasks else 1.0
            counted = f"{self.done_frames} frames"
        left = elapsed * (1 - share) / share if share > 0 else 0.0
        return (f"videolimiter-dask: {self.done_tasks} of {self.tasks} tasks, {counted}, "
                f"{fps:.1f} fps, elapsed {clock(elapsed)}, {clock(left)} left")
