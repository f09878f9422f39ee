#!/usr/bin/env bash
# What a delivery target costs beside ffmpeg's own transcode: a 1080p 25 fps
# 8-bit H.264 4:2:0 clip with AAC sound, re-encoded by
#   T: videolimiter --target r103 --report none in.mp4 out.mp4
#   P: videolimiter in.mp4 out.mp4                     (no target, as before)
#   F: ffmpeg -i in.mp4 -c:v libx264 -crf 10 -c:a copy out.mp4
# (F is the encoder videolimiter picks for H.264: libx264's default preset
# at constant quality 10, the sound copied). Each videolimiter run takes
# turns with an ffmpeg run (A B A B ...) after one warm-up each. Prints the
# medians of wall time and peak resident memory (/usr/bin/time) and the
# median of the wall-time ratios pair by pair, since a shared machine's
# speed drifts between rounds.
#
#   bash bench/target-vs-ffmpeg.sh [BUILD_DIR] [RUNS] [SECONDS]
#                                  (default build/default 5 10)
#
# Two clips: "illegal" (testsrc2 with contrast and saturation raised: Y'
# and R'G'B' far beyond R 103's -5..105 % on most of each picture, so the
# gamut stage corrects most chroma samples and libx264 puts some back) and
# "legal" (its saturation and contrast lowered: nothing for the stage to do).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-5}
seconds=${3:-10}
program="$build/tools/videolimiter"
for tool in ffmpeg /usr/bin/time "$program"; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "missing $tool (build the default preset; apt-get install ffmpeg time)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

clip() {  # name, filter
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds,$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/$1.mp4"
}

# Runs a command; prints "wall peakMiB", or stops the bench with the reason.
timed() {
  local line
  line=$(/usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1)
  awk '{ exit !(NF == 2 && $1 ~ /^[0-9.]+$/) }' <<<"$line" ||
    { echo "cannot time $*: $line" >&2; return 1; }
  awk '{ printf "%s %.0f\n", $1, $2 / 1024 }' <<<"$line"
}

ffmpeg_run() {
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$1" -c:v libx264 -crf 10 -c:a copy "$work/ff.mp4"
}

compare() {  # clip name, label, videolimiter options before the file names
  local in="$work/$1.mp4" label=$2 i
  shift 2
  local vw="" vm="" fw="" fm="" ratios=""
  "$program" "$@" "$in" "$work/vl.mp4" >/dev/null 2>&1 || true  # warm-up
  ffmpeg_run "$in"
  for ((i = 0; i < runs; i++)); do
    read -r aw am < <(timed "$program" "$@" "$in" "$work/vl.mp4")
    read -r bw bm < <(timed ffmpeg -hide_banner -loglevel error -nostdin -y -i "$in" \
      -c:v libx264 -crf 10 -c:a copy "$work/ff.mp4")
    vw+="$aw"$'\n'; vm+="$am"$'\n'; fw+="$bw"$'\n'; fm+="$bm"$'\n'
    ratios+=$(awk "BEGIN { print $aw / $bw }")$'\n'
  done
  printf '%-34s videolimiter %6.2f s %5d MiB   ffmpeg %6.2f s %5d MiB   wall ratio %.3f (min %.3f, max %.3f)\n' \
    "$label" "$(printf '%s' "$vw" | median)" "$(printf '%s' "$vm" | median)" \
    "$(printf '%s' "$fw" | median)" "$(printf '%s' "$fm" | median)" \
    "$(printf '%s' "$ratios" | median)" "$(printf '%s' "$ratios" | sort -g | head -1)" \
    "$(printf '%s' "$ratios" | sort -g | tail -1)"
}

echo "1920x1080 25 fps H.264 with AAC, $seconds s, $runs rounds, medians ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
clip illegal "eq=contrast=1.3:saturation=1.6"
clip legal "eq=saturation=0.8:contrast=0.9"
# What the target leaves to the retry, once: the report's tries and verdict.
"$program" --target r103 "$work/illegal.mp4" "$work/vl.mp4" 2>&1 |
  grep -iE 'verdict|tries|made again' | head -n 4 || true
compare illegal "illegal, --target r103 --report none" --target r103 --report none
compare illegal "illegal, no target"
compare legal "legal, --target r103 --report none" --target r103 --report none
compare legal "legal, no target"
