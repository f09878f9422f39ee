"""A folder of files, one of them broken: the others are written, the
summary names the broken one, the run fails, nothing partial is left."""

import csv
import json

from conftest import PRORES, leftovers, make_media, run_driver


def test_a_broken_file_fails_alone(program, tmp_path):
    source, output = tmp_path / "in", tmp_path / "out"
    source.mkdir()
    make_media(source / "a.mov", PRORES, 20)
    make_media(source / "c.mov", PRORES, 30)
    (source / "b.mov").write_bytes((source / "a.mov").read_bytes()[:2000])
    done = run_driver(["--videolimiter", program, str(source), str(output)])
    assert done.returncode == 1
    assert sum("b.mov" in line and "videolimiter" in line for line in done.stderr.splitlines()
               if "failed:" not in line) == 1, done.stderr
    assert sorted(p.name for p in output.iterdir()) == [
        "a.mov", "a.mov.json", "c.mov", "c.mov.json", "summary.csv", "summary.json"]
    rows = {row["file"]: row for row in csv.DictReader(open(output / "summary.csv"))}
    assert rows["b.mov"]["verdict"] == "error"
    assert rows["a.mov"]["verdict"] != "error" and rows["c.mov"]["verdict"] != "error"
    assert (rows["a.mov"]["frames"], rows["c.mov"]["frames"]) == ("20", "30")
    assert "b.mov" in rows["b.mov"]["error"]
    summary = json.loads((output / "summary.json").read_text())["files"]
    assert [row["file"] for row in summary] == ["a.mov", "b.mov", "c.mov"]
    assert leftovers(tmp_path) == [] and leftovers(output) == []
