"""How a task ended, in the words and exit codes the driver reports."""

import json
import os
import shutil
import sys
from pathlib import Path
from typing import Dict

EXIT_SUCCESS = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_VERDICT_FAILED = 3


def error_line(name: str, error: str) -> str:
    """One line naming the file: the program's own message when it names it."""
    error = error.strip().replace("\n", " ")
    if name in error:
        return error
    return f"videolimiter-dask: {name}: {error}"


def tell(line: str) -> None:
    sys.stderr.write(line + "\n")
    sys.stderr.flush()


def read_report(path: str) -> Dict:
    try:
        with open(path, encoding="utf-8") as text:
            return json.load(text)
    except (OSError, ValueError):
        return {}


def move_into_place(source: str, target: Path) -> None:
    """A rename within one file system; across two, a copy beside the target first."""
    try:
        os.replace(source, target)
    except OSError:
        temporary = target.with_name(f".{target.name}.{os.getpid()}")
        shutil.copyfile(source, temporary)
        os.replace(temporary, target)
        os.remove(source)
