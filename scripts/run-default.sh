#!/usr/bin/env bash
# From a fresh clone: install what the project needs, build the module and the
# videolimiter program, and run it on its built-in test frame. The limited
# frame and its scope picture are written into the current folder and the
# legality report is printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" --preset default >/dev/null
cmake --build "$root/build/default" --target videolimiter VXFilterVideoLimiter
"$root/build/default/tools/videolimiter" "$@"
