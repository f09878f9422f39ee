"""A folder run's summary: one line per file (verdict, frames, time), as CSV
and JSON, each written whole or not at all."""

import csv
import io
import json
import os
from pathlib import Path
from typing import Dict, List

FIELDS = ["file", "verdict", "frames", "seconds", "error"]


def _write_whole(path: Path, text: str) -> None:
    temporary = path.with_name(f".{path.name}.{os.getpid()}")
    temporary.write_text(text, encoding="utf-8")
    os.replace(temporary, path)


def write_summary(folder: Path, rows: List[Dict]) -> List[Path]:
    """Writes summary.csv and summary.json into `folder`; returns their paths."""
    rows = [{k: row.get(k, "") for k in FIELDS} for row in rows]
    for row in rows:
        row["seconds"] = round(float(row["seconds"] or 0), 3)
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=FIELDS, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    csv_path, json_path = folder / "summary.csv", folder / "summary.json"
    _write_whole(csv_path, text.getvalue())
    _write_whole(json_path, json.dumps({"files": rows}, indent=2) + "\n")
    return [csv_path, json_path]
