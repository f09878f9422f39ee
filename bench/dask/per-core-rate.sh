#!/usr/bin/env bash
# What one videolimiter limits per second at 1080p, for the formats a cluster
# is likely to meet: frames per second of wall time at --threads 1 (the
# codec libraries keep threads of their own) and frames per second of CPU
# time, the cost model's figure in docs/SCALING.md. Each clip is limited RUNS
# times; the medians are printed.
#
#   bash bench/dask/per-core-rate.sh [BUILD_DIR] [RUNS] [SECONDS]
set -euo pipefail
build=${1:-build/default}
runs=${2:-3}
seconds=${3:-4}
program="$build/tools/videolimiter"
[ -x "$program" ] || { echo "no $program: build the default preset first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/per-core-rate.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=$((seconds * 25))
calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {  # label, file name, ffmpeg encoder options...
  local label=$1 name=$2 walls="" cpus="" t
  shift 2
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" "$@" "$work/$name"
  for _ in $(seq "$runs"); do
    # bash's own timer: wall time, and the CPU time of the program and its threads
    t=$( { TIMEFORMAT='%R %U %S'; time "$program" -q --report json --threads 1 "$work/$name" \
           "$work/out-$name" > /dev/null 2>&1; } 2>&1 )
    walls+="$(echo "$t" | awk '{ print $1 }')"$'\n'
    cpus+="$(echo "$t" | awk '{ print $2 + $3 }')"$'\n'
  done
  local wall cpu
  wall=$(printf '%s' "$walls" | median)
  cpu=$(printf '%s' "$cpus" | median)
  printf '%-24s %6.1f fps per process at --threads 1, %6.1f frames per CPU second\n' \
    "$label" "$(calc "$frames / $wall")" "$(calc "$frames / $cpu")"
}

measure "ProRes 422 HQ 10-bit" prores.mov -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le
measure "DNxHR HQX 10-bit" dnxhr.mov -c:v dnxhd -profile:v dnxhr_hqx -pix_fmt yuv422p10le
measure "H.264 8-bit 4:2:0" h264.mp4 -c:v libx264 -pix_fmt yuv420p
measure "FFV1 10-bit 4:2:2" ffv1.mkv -c:v ffv1 -pix_fmt yuv422p10le
measure "MPEG-2 4:2:2 50 Mbit/s" mpeg2.mxf -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792
