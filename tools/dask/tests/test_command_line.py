"""What the driver refuses before it starts a cluster: usage errors are exit
2, a missing input exit 1, each with one line, and nothing is written."""

import pytest

from conftest import FAKE, run_driver

CASES = [
    # arguments (after --workers 3), exit code, words of the one line
    (["--workers", "0", "IN", "OUT"], 2, "--workers takes a number from 1"),
    (["--segments", "0", "IN", "OUT"], 2, "--segments takes a number from 1"),
    (["IN", "OUT", "--", "--frames", "0:9"], 2, "--frames is not for the driver"),
    (["IN", "IN"], 2, "cannot be the input folder"),
    (["MISSING", "OUT"], 1, "MISSING: no such file or folder"),
    (["--videolimiter", "/nonexistent/videolimiter", "IN", "OUT"], 1,
     "/nonexistent/videolimiter: no such program"),
]


@pytest.mark.parametrize("arguments, code, words", CASES)
def test_refused_before_anything_runs(tmp_path, arguments, code, words):
    (tmp_path / "IN").mkdir()
    (tmp_path / "IN" / "a.mov").write_bytes(b"")
    names = {"IN": str(tmp_path / "IN"), "OUT": str(tmp_path / "OUT"),
             "MISSING": str(tmp_path / "MISSING")}
    arguments = [names.get(a, a) for a in arguments]
    if "--videolimiter" not in arguments:
        arguments = ["--videolimiter", str(FAKE), *arguments]
    done = run_driver(arguments)
    lines = done.stderr.strip().splitlines()
    assert done.returncode == code, done.stderr
    assert len(lines) == 1 and words in lines[0], done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["IN"]
