"""videolimiter-dask's command line, and the run it asks for."""

import argparse
import os
import shutil
import sys
from pathlib import Path
from typing import List

from videolimiter_dask.outcome import EXIT_FAILURE, EXIT_USAGE, tell
from videolimiter_dask.program import find_program, program_options, threads_given
from videolimiter_dask.work_folder import Interrupted, WorkFolder

USAGE = "videolimiter-dask [--scheduler ADDRESS | --workers N] [--segments K] INPUT OUTPUT " \
        "[-- videolimiter options]"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="videolimiter-dask", usage=USAGE,
        description="Runs videolimiter on the workers of a Dask cluster: one file cut into "
                    "keyframe-aligned segments and joined again, or each file of a folder. "
                    "Every worker must see INPUT and OUTPUT at the same paths.")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, e.g. tcp://head:8786")
    where.add_argument("--workers", metavar="N", type=int,
                       help="worker processes of a local cluster (default: half the cores)")
    parser.add_argument("--segments", metavar="K", type=int,
                        help="segments of one file (default: one per worker thread)")
    parser.add_argument("--report", metavar="PATH",
                        help="the whole file's JSON report (default: OUTPUT.json)")
    parser.add_argument("--retries", metavar="R", type=int, default=2,
                        help="times a task runs again after an error of its worker (default 2)")
    parser.add_argument("--videolimiter", metavar="PROGRAM",
                        help="the program the workers run (default: $VIDEOLIMITER, the one "
                             "beside videolimiter-dask, else videolimiter on PATH)")
    parser.add_argument("input", metavar="INPUT", help="a video file, or a folder of them")
    parser.add_argument("output", metavar="OUTPUT", help="the output file, or folder")
    return parser


def main(argv: List[str]) -> int:
    ours, theirs = (argv[:argv.index("--")], argv[argv.index("--") + 1:]) if "--" in argv \
        else (argv, [])
    parser = _parser()
    try:
        args = parser.parse_args(ours)
    except SystemExit as leaving:
        return EXIT_USAGE if leaving.code else 0
    for value, option in ((args.workers, "--workers"), (args.segments, "--segments")):
        if value is not None and value < 1:
            tell(f"videolimiter-dask: {option} takes a number from 1 (got {value})")
            return EXIT_USAGE
    if "--frames" in theirs:
        tell("videolimiter-dask: --frames is not for the driver's runs: it cuts the file itself")
        return EXIT_USAGE
    source, output = Path(args.input), Path(args.output)
    if not source.exists():
        tell(f"videolimiter-dask: {source}: no such file or folder")
        return EXIT_FAILURE
    if source.is_dir() and output.exists() and output.resolve() == source.resolve():
        tell(f"videolimiter-dask: {output}: the output folder cannot be the input folder")
        return EXIT_USAGE
    try:
        program = find_program(args.videolimiter, Path(sys.argv[0]).resolve().parent)
    except FileNotFoundError as missing:
        tell(f"videolimiter-dask: {missing}")
        return EXIT_FAILURE
    # A local cluster's workers run what this machine has; a remote one's may
    # hold the program where the driver's machine does not.
    if not args.scheduler and not shutil.which(program):
        tell(f"videolimiter-dask: {program}: no such program")
        return EXIT_FAILURE
    options = program_options(theirs)
    cores = os.cpu_count() or 1
    workers = args.workers or max(1, cores // 2)
    if not args.scheduler and not threads_given(options):
        options += ["--threads", str(max(1, cores // workers))]

    # Dask is loaded only for a run: --help and usage errors stay quick.
    from videolimiter_dask.cluster import connect, worker_threads
    from videolimiter_dask.file_run import run_file
    from videolimiter_dask.folder_run import run_folder
    try:
        if source.is_dir():
            output.mkdir(parents=True, exist_ok=True)
        # The cluster stops (and a local one's programs with it) before the
        # work folder goes, so nothing writes into it while it is removed.
        with WorkFolder(output) as work, connect(args.scheduler, workers) as client:
            if source.is_dir():
                return run_folder(client, work, program, options, source, output, args.retries)
            report = Path(args.report) if args.report else output.with_name(output.name + ".json")
            segments = args.segments or worker_threads(client)
            return run_file(client, work, program, options, source, output, report, segments,
                            args.retries)
    except Interrupted as interruption:
        tell(f"videolimiter-dask: stopped by {interruption}; no output written, "
             "segments removed")
        return 128 + interruption.signum
    except OSError as error:
        tell(f"videolimiter-dask: {error}")
        return EXIT_FAILURE
