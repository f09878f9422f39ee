#!/usr/bin/env bash
# What the split and the join cost: a 1080p ProRes 422 HQ clip (60 s by
# default, with PCM sound) limited
#   A: by one videolimiter --threads 8
#   B: by videolimiter-dask on 4 local workers, 4 segments, --threads 2 each
#   C: by videolimiter-dask on 1 local worker, --threads 2
# run in turn A B C A B C ..., each run's wall time, medians and the ratios
# B/A (goal: at most 1.1) and C/B (goal: at least 3).
#
#   bash bench/dask/cluster-speed.sh [BUILD_DIR] [RUNS] [SECONDS]
set -euo pipefail
build=${1:-build/default}
runs=${2:-3}
seconds=${3:-60}
program="$build/tools/videolimiter"
driver="$(dirname "$0")/../../tools/dask/videolimiter-dask"
[ -x "$program" ] || { echo "no $program: build the default preset first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cluster-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -c:a pcm_s16le -shortest "$work/in.mov"

timed() {  # command...: prints its wall time in seconds
  local start end
  start=$(now)
  "$@" > /dev/null 2> "$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
  end=$(now)
  calc "$end - $start"
}

as="" bs="" cs=""
for run in $(seq "$runs"); do
  a=$(timed "$program" -q --report json --threads 8 "$work/in.mov" "$work/a.mov")
  b=$(timed /usr/bin/python3 "$driver" --workers 4 --segments 4 --videolimiter "$program" \
        "$work/in.mov" "$work/b.mov" -- --threads 2)
  c=$(timed /usr/bin/python3 "$driver" --workers 1 --videolimiter "$program" \
        "$work/in.mov" "$work/c.mov" -- --threads 2)
  printf 'run %d: one process --threads 8 %.2f s, 4 workers %.2f s, 1 worker %.2f s\n' \
    "$run" "$a" "$b" "$c"
  as+="$a"$'\n' bs+="$b"$'\n' cs+="$c"$'\n'
done
ma=$(printf '%s' "$as" | median) mb=$(printf '%s' "$bs" | median) mc=$(printf '%s' "$cs" | median)
printf 'medians: A %.2f s, B %.2f s, C %.2f s\n' "$ma" "$mb" "$mc"
printf '4 workers x --threads 2 / one --threads 8: %.3f (goal <= 1.1)\n' "$(calc "$mb / $ma")"
printf '1 worker / 4 workers: %.2f (goal >= 3)\n' "$(calc "$mc / $mb")"
