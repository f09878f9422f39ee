#!/usr/bin/env bash
# How much limiting costs beside the transcode itself: a 1080p 8-bit H.264
# 4:2:0 clip with AAC sound, re-encoded by
#   A: videolimiter in.mp4 out.mp4
#   B: ffmpeg -i in.mp4 -c:v libx264 -crf 10 -c:a copy out.mp4
# (the settings videolimiter chooses for H.264: libx264's default preset at
# constant quality 10, the sound copied), run in turn A B A B ... on the same
# machine, each run's wall time and the ratio A/B pair by pair, with medians.
#
#   bash bench/video/transcode-speed.sh [BUILD_DIR] [RUNS] [SECONDS]
#
# With --report none nothing is measured for the report, so the figures show
# what limiting costs and what measuring adds.
#
# Two clips: "mostly legal" (a test pattern with its saturation and contrast
# lowered, a few pixels outside the windows: what a grade usually gives) and
# "illegal" (the full test pattern, about a third of its pixels outside).
set -euo pipefail
build=${1:-build/default}
runs=${2:-5}
seconds=${3:-8}
program="$build/tools/videolimiter"
[ -x "$program" ] || { echo "no $program: build the default preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

clip() {  # name, extra filter
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/$1.mp4"
}

compare() {  # name, label, videolimiter options before the file names
  local in="$work/$1.mp4" label=$2 a b ratios="" as="" bs=""
  shift 2
  "$program" -q "$in" "$work/warm-vl.mp4" > "$work/report.txt"  # warm-up, and its report
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$in" -c:v libx264 -crf 10 -c:a copy "$work/warm-ff.mp4"
  for ((i = 0; i < runs; i++)); do
    local t0 t1 t2
    t0=$(now)
    "$program" -q "$@" "$in" "$work/vl.mp4" > "$work/run.txt"
    t1=$(now)
    ffmpeg -hide_banner -loglevel error -nostdin -y -i "$in" -c:v libx264 -crf 10 -c:a copy "$work/ff.mp4"
    t2=$(now)
    a=$(awk "BEGIN { print $t1 - $t0 }"); b=$(awk "BEGIN { print $t2 - $t1 }")
    as+="$a"$'\n'; bs+="$b"$'\n'; ratios+=$(awk "BEGIN { print $a / $b }")$'\n'
  done
  printf '%-28s videolimiter %6.2f s   ffmpeg %6.2f s   ratio %.3f (min %.3f, max %.3f)   %s\n' "$label" \
    "$(printf '%s' "$as" | median)" "$(printf '%s' "$bs" | median)" \
    "$(printf '%s' "$ratios" | median)" "$(printf '%s' "$ratios" | sort -g | head -1)" \
    "$(printf '%s' "$ratios" | sort -g | tail -1)" \
    "$(grep -m1 'pixels changed' "$work/report.txt" || true)"
}

echo "1920x1080 25 fps, $seconds s, $runs runs each, medians of wall time ($(nproc) cores)"
clip legal ",eq=saturation=0.8:contrast=0.9"
clip illegal ""
compare legal "mostly legal"
compare legal "mostly legal, --report none" --report none
compare illegal "illegal"
compare illegal "illegal, --report none" --report none
