"""Where `videolimiter` is, and which of the user's options reach it."""

import os
import shutil
from pathlib import Path
from typing import List, Optional

# The driver reads the JSON report and shows its own progress, so these of
# the user's options would only get in the way; each takes a value or not.
_DRIVER_OWNED = {"--report": True, "--progress": False, "-q": False, "--quiet": False}


def find_program(given: Optional[str], beside: Path) -> str:
    """The program named by --videolimiter, else $VIDEOLIMITER, else the one
    beside this driver (an installed prefix), else the one on PATH."""
    for candidate in (given, os.environ.get("VIDEOLIMITER")):
        if candidate:
            return str(Path(candidate).resolve()) if os.sep in candidate else candidate
    local = beside / "videolimiter"
    if local.is_file() and os.access(local, os.X_OK):
        return str(local)
    found = shutil.which("videolimiter")
    if found:
        return found
    raise FileNotFoundError("cannot find videolimiter beside videolimiter-dask or on PATH "
                            "(name it with --videolimiter or $VIDEOLIMITER)")


def program_options(user: List[str]) -> List[str]:
    """The user's videolimiter options without the ones the driver sets itself."""
    kept: List[str] = []
    skip_value = False
    for argument in user:
        if skip_value:
            skip_value = False
            continue
        if argument in _DRIVER_OWNED:
            skip_value = _DRIVER_OWNED[argument]
            continue
        kept.append(argument)
    return kept


def threads_given(options: List[str]) -> bool:
    return "--threads" in options
