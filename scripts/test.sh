#!/usr/bin/env bash
# From a fresh clone: install what the project needs, configure and build the
# default preset, and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
