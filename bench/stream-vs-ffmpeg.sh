#!/usr/bin/env bash
# videolimiter against ffmpeg's own limiter filter (which only clips each
# plane to the legal range) on YUV4MPEG2 streams pushed out of range, in one
# run on one machine, the two in turn (A B A B ...): 1080p and 2160p, 8-bit
# 4:2:0 and 10-bit 4:2:2, at 1, 4 and every thread; then what the report adds
# on a stream; then a ProRes 4:2:2 10-bit transcode against ffmpeg's limiter
# into the same encoder and settings, at 1, 4 and every thread.
#
#   bash bench/stream-vs-ffmpeg.sh [--short] [BUILD_DIR]   (default build/default)
#
# --short: fewer frames and three rounds (about a minute); otherwise five
# rounds of 100 frames at 1080p, 25 at 2160p (a few minutes). Each figure is
# the whole process as /usr/bin/time sees it: wall seconds, processor seconds
# (user + system), the peak resident memory. Every row gives min / median of
# videolimiter and of ffmpeg and the median of the ratios pair by pair (on a
# shared machine the ratios hold where absolute times drift). The videos go
# to /dev/null (a stream) or to a file in the work folder (the transcode).
set -euo pipefail
cd "$(dirname "$0")/.."
short=0
if [[ "${1:-}" == "--short" ]]; then
  short=1
  shift
fi
build=${1:-build/default}
videolimiter="$build/tools/videolimiter"
for tool in ffmpeg /usr/bin/time "$videolimiter"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing $tool (build the default preset; apt-get install ffmpeg time)" >&2
    exit 2
  fi
done
if ((short)); then
  rounds=3 frames_hd=40 frames_uhd=10
else
  rounds=5 frames_hd=100 frames_uhd=25
fi
all=$(nproc)
work="$build/bench/stream"
mkdir -p "$work"

# testsrc2 with its contrast and saturation raised: luma beyond 16..235 and
# chroma far outside the composite windows (about two thirds of the pixels
# change). name size pix_fmt frames
make_stream() {
  local file="$work/$1.y4m"
  if [[ ! -f "$file" ]]; then
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$2:rate=25" -frames:v "$4" \
      -vf "eq=contrast=1.3:saturation=1.5,format=$3" -strict -1 -y "$file"
  fi
}

# Runs a command under /usr/bin/time; prints "wall cpu peakKiB".
timed() {
  local line
  line=$(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1)
  if ! awk '{ exit !(NF == 4 && $1 ~ /^[0-9.]+$/) }' <<<"$line"; then
    echo "cannot time $*: $line" >&2  # the run stops here, this line its reason
    return 1
  fi
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' <<<"$line"
}

stats() {  # numbers on stdin -> "min median"
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                      printf "%.2f %.2f", v[1], m }'
}
median() { stats | cut -d' ' -f2; }

# label, command A (videolimiter or the run measured), command B (the
# reference): both given as one string for sh -c, run in turn `rounds` times
# after one warm-up each.
compare() {
  local label=$1 a=$2 b=$3 i ra rb
  local aw="" ac="" am="" bw="" bc="" bm="" rw="" rc="" rm=""
  sh -c "$a" >/dev/null 2>&1 || true
  sh -c "$b" >/dev/null 2>&1 || true
  for ((i = 0; i < rounds; i++)); do
    read -r wa ca ma < <(timed sh -c "exec $a")
    read -r wb cb mb < <(timed sh -c "exec $b")
    aw+="$wa"$'\n' ac+="$ca"$'\n' am+="$ma"$'\n'
    bw+="$wb"$'\n' bc+="$cb"$'\n' bm+="$mb"$'\n'
    rw+=$(awk -v x="$wa" -v y="$wb" 'BEGIN { print (y > 0 ? x / y : 0) }')$'\n'
    rc+=$(awk -v x="$ca" -v y="$cb" 'BEGIN { print (y > 0 ? x / y : 0) }')$'\n'
    rm+=$(awk -v x="$ma" -v y="$mb" 'BEGIN { print x / y }')$'\n'
  done
  printf '| %-34s | %11s | %11s | %5.2f | %11s | %11s | %5.2f | %5.0f / %-5.0f | %5.2f |\n' "$label" \
    "$(printf '%s' "$aw" | stats | tr ' ' /)" "$(printf '%s' "$bw" | stats | tr ' ' /)" \
    "$(printf '%s' "$rw" | median)" \
    "$(printf '%s' "$ac" | stats | tr ' ' /)" "$(printf '%s' "$bc" | stats | tr ' ' /)" \
    "$(printf '%s' "$rc" | median)" \
    "$(printf '%s' "$am" | median | awk '{ print $1 / 1024 }')" \
    "$(printf '%s' "$bm" | median | awk '{ print $1 / 1024 }')" "$(printf '%s' "$rm" | median)"
}

header() {
  echo
  echo "$1"
  echo
  echo "| $(printf '%-34s' "$2") | A wall s    | B wall s    | A/B   | A cpu s     | B cpu s     | A/B   | peak MB A / B | A/B   |"
  echo "|---|---|---|---|---|---|---|---|---|"
}

streams=(
  "1080p-420p8 1920x1080 yuv420p $frames_hd 16 235"
  "1080p-422p10 1920x1080 yuv422p10le $frames_hd 64 940"
  "2160p-420p8 3840x2160 yuv420p $frames_uhd 16 235"
  "2160p-422p10 3840x2160 yuv422p10le $frames_uhd 64 940"
)
for s in "${streams[@]}"; do
  read -r name size format count _ _ <<<"$s"
  make_stream "$name-$count" "$size" "$format" "$count"
done

echo "videolimiter (A) against ffmpeg -vf limiter (B); $rounds rounds each, min / median"
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $all threads;" \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
header "Streams through the effect, --report none (frames: $frames_hd at 1080p, $frames_uhd at 2160p)" \
  "stream, threads"
for s in "${streams[@]}"; do
  read -r name _ _ count low high <<<"$s"
  input="$work/$name-$count.y4m"
  for threads in 1 4 "$all"; do
    compare "$name, $threads" \
      "'$videolimiter' -q --report none --threads $threads '$input' - >/dev/null" \
      "ffmpeg -v error -nostdin -threads $threads -filter_threads $threads -i '$input' -vf limiter=min=$low:max=$high -strict -1 -f yuv4mpegpipe - >/dev/null"
  done
done

header "The report on a stream: videolimiter with the text report (A) against --report none (B), every thread" \
  "stream"
for s in "${streams[@]}"; do
  read -r name _ _ count _ _ <<<"$s"
  input="$work/$name-$count.y4m"
  compare "$name" \
    "'$videolimiter' -q --threads $all '$input' - >/dev/null 2>/dev/null" \
    "'$videolimiter' -q --report none --threads $all '$input' - >/dev/null"
done

# ProRes 422 (profile 2, 10-bit 4:2:2) in and out: videolimiter
# picks prores_ks with the input's profile and vendor apl0; ffmpeg is given the same.
prores="$work/prores-$frames_hd.mov"
if [[ ! -f "$prores" ]]; then
  ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames_hd" \
    -vf "eq=contrast=1.3:saturation=1.5,format=yuv422p10le" -c:v prores_ks -profile:v 2 -y "$prores"
fi
header "A ProRes 422 1080p transcode ($frames_hd frames) at 1, 4 and every thread" "transcode, threads"
for threads in 1 4 "$all"; do
  ff="ffmpeg -v error -nostdin -threads $threads -filter_threads $threads -i '$prores' -vf limiter=min=64:max=940 -c:v prores_ks -profile:v 2 -vendor apl0 -threads $threads -y '$work/ff-prores.mov'"
  compare "prores_ks, --report none, $threads" \
    "'$videolimiter' -q --report none --threads $threads '$prores' '$work/vl-prores.mov'" "$ff"
  compare "prores_ks, with the report, $threads" \
    "'$videolimiter' -q --threads $threads '$prores' '$work/vl-prores.mov' >/dev/null" "$ff"
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
