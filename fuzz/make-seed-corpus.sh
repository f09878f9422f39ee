#!/usr/bin/env bash
# Writes the seed corpus of one harness into a folder: fuzz/seeds/NAME.py (run
# with python3) or fuzz/seeds/NAME.sh (run with bash), given the folder. A
# harness without a seed script starts from an empty corpus.
# usage: fuzz/make-seed-corpus.sh NAME FOLDER
set -euo pipefail
name=$1
folder=$2
here=$(dirname "$0")
mkdir -p "$folder"
if [ -f "$here/seeds/$name.py" ]; then
  python3 "$here/seeds/$name.py" "$folder"
elif [ -f "$here/seeds/$name.sh" ]; then
  bash "$here/seeds/$name.sh" "$folder"
fi
