#!/usr/bin/env bash
# Damaged media through the program as a pipeline would meet it: real-size
# clips (1080p, 2 s) cut at several offsets and with bytes overwritten, each
# limited into the same kind of file with the report on. A run fails the stage
# when the program dies of a signal, prints a sanitizer report, hangs, leaves a
# file behind after an error, or exits 0 with frames missing from what it
# wrote; the same damaged file must give the same exit code and messages at
# one thread and at several.
#
# usage: tests/damaged/run-damaged-media.sh PROGRAM [WORK_FOLDER]
#   PROGRAM       a videolimiter build (an AddressSanitizer or ThreadSanitizer
#                 one, say), which finds its own module
#   WORK_FOLDER   where the clips are made (default: a new temporary folder)
# DAMAGED_CLIPS  the clips to use (default: mxf mov mp4 mkv)
# DAMAGED_REPEAT runs of each damaged file (default 2: one thread, then four)
set -euo pipefail

program=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")
read -r -a clips <<< "${DAMAGED_CLIPS:-mxf mov mp4 mkv}"
repeat=${DAMAGED_REPEAT:-2}
frames=50  # 2 s at 25 fps
timeout_s=600  # a sanitizer build on a loaded machine is slow; a hang is still one
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
suppressions=$(realpath "$(dirname "$0")/../sanitizers/tsan.supp")
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$suppressions:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failures=0
fail() {
  printf 'FAIL %s\n' "$*"
  failures=$((failures + 1))
}

# The whole clip of each kind, made once. The MP4's index goes first
# (faststart), so that a cut one still opens with frames missing; the MOV's
# goes last, as a camera writes it, so that a cut one does not open at all.
make_clip() {
  local kind=$1 file=$work/whole.$1
  [ -s "$file" ] && return 0
  local source=(-f lavfi -i "testsrc2=size=1920x1080:rate=25,format=yuv422p" -t 2)
  case $kind in
    mxf) ffmpeg -nostdin -v error -y "${source[@]}" -c:v mpeg2video -pix_fmt yuv422p \
           -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "$file" ;;
    mov) ffmpeg -nostdin -v error -y "${source[@]}" -c:v prores_ks -profile:v 3 \
           -pix_fmt yuv422p10le "$file" ;;
    mp4) ffmpeg -nostdin -v error -y "${source[@]}" -c:v libx264 -pix_fmt yuv420p \
           -preset veryfast -g 25 -movflags +faststart "$file" ;;
    mkv) ffmpeg -nostdin -v error -y "${source[@]}" -c:v ffv1 -level 3 -slices 4 \
           -pix_fmt yuv422p "$file" ;;
  esac
}

# Damaged copies: cut at a share of the file, or bytes overwritten at shares
# of it (from a fixed seed, so that every run meets the same damage).
damage() {
  local kind=$1 whole=$work/whole.$1 size
  size=$(stat -c %s "$whole")
  for percent in 30 50 75 95; do
    head -c $((size * percent / 100)) "$whole" > "$work/cut$percent.$kind"
  done
  for percent in 20 45 70; do
    python3 - "$whole" "$work/hit$percent.$kind" "$percent" <<'PY'
import random, sys
whole, damaged, percent = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = bytearray(open(whole, "rb").read())
at = len(data) * percent // 100
noise = random.Random(f"{damaged.rsplit('/', 1)[-1]}").randbytes(4096)
data[at:at + len(noise)] = noise
open(damaged, "wb").write(data)
PY
  done
}

frames_in() {
  ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$1" 2>/dev/null | head -n 1 | tr -dc 0-9
}

# One run of the program on a damaged file; sets `result` to its exit code and
# messages.
run_one() {
  local input=$1 output=$2 threads=$3 log=$4
  local folder
  folder=$(dirname "$output")
  rm -rf "$folder"
  mkdir -p "$folder"
  local code=0
  timeout -k 10 "$timeout_s" "$program" --threads "$threads" --quiet "$input" "$output" \
    > "$log.out" 2> "$log.err" || code=$?
  if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
    fail "$input (threads $threads): no answer within $timeout_s s"
  elif [ "$code" -ge 128 ]; then
    fail "$input (threads $threads): died of signal $((code - 128))"
  fi
  if grep -qE 'Sanitizer|runtime error:|double free|corrupted' "$log.err"; then
    fail "$input (threads $threads): sanitizer report (in $log.err)"
    grep -m 1 -A 12 -E 'Sanitizer|runtime error:' "$log.err" || head -n 5 "$log.err"
  fi
  if [ "$code" -eq 0 ]; then
    local written
    written=$(frames_in "$output")
    if [ "${written:-0}" -ne "$frames" ]; then
      fail "$input (threads $threads): exit 0 with ${written:-0} of $frames frames written"
    fi
  elif [ "$code" -eq 2 ]; then
    fail "$input (threads $threads): a damaged input called a bad option (exit 2)"
  elif [ -n "$(ls -A "$folder")" ]; then
    fail "$input (threads $threads): exit $code left $(ls -A "$folder" | tr '\n' ' ')"
  fi
  result="exit $code: $(head -n 3 "$log.err" | cut -c 1-300 | tr '\n' ' ')"
}

for kind in "${clips[@]}"; do
  make_clip "$kind"
  damage "$kind"
  for input in "$work"/cut*."$kind" "$work"/hit*."$kind"; do
    name=$(basename "$input")
    first=""
    for ((run = 0; run < repeat; run++)); do
      threads=$((run == 0 ? 1 : 4))
      run_one "$input" "$work/out-$name/o.$kind" "$threads" "$work/log-$name-$run"
      printf '%-14s threads %d: %s\n' "$name" "$threads" "$result"
      if [ -z "$first" ]; then
        first=$result
      elif [ "$result" != "$first" ]; then
        fail "$name: one thread gave [$first], four gave [$result]"
      fi
    done
  done
done

if [ "$failures" -ne 0 ]; then
  printf '\n%d damaged-media failure(s); the clips and logs are in %s\n' "$failures" "$work"
  exit 1
fi
printf '\nevery damaged file was refused or written whole, the same way each run\n'
