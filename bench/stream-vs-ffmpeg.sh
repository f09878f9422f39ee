#!/usr/bin/env bash
# videolimiter on a 1080p 8-bit 4:2:0 YUV4MPEG2 stream with every core,
# against `cat` of the same stream (the cost of moving its bytes) and
# ffmpeg's own limiter filter (which only clips each plane to a range), in one
# run on one machine. Prints wall time, processor time (user + system) and
# peak memory of each, and videolimiter's wall time as a ratio to ffmpeg's.
#
#   bench/stream-vs-ffmpeg.sh [BUILD_DIR [FRAMES]]   (default build/default, 100)
#
# The stream is made once with ffmpeg's testsrc2 source into BUILD_DIR/bench;
# every output goes to a file there as well.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
frames=${2:-100}
videolimiter="$build/tools/videolimiter"
work="$build/bench"
mkdir -p "$work"
input="$work/stream-1080p-420-$frames.y4m"

for tool in ffmpeg /usr/bin/time "$videolimiter"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing $tool (build the default preset; apt-get install ffmpeg time)" >&2
    exit 2
  fi
done

if [[ ! -f "$input" ]]; then
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" \
    -pix_fmt yuv420p -y "$input"
fi
bytes=$(stat -c %s "$input")
threads=$(nproc)

# One line per command: label, wall seconds, user + system seconds, peak KiB.
# The best of three runs by wall time, after one run that warms the caches.
measure() {
  local label=$1
  shift
  local best="" line
  "$@" >/dev/null 2>&1
  for _ in 1 2 3; do
    line=$(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1)
    if [[ -z "$best" ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best=$line
    fi
  done
  read -r wall user system peak <<<"$best"
  printf '%-34s %8.2f s %8.2f s %8.0f MB\n' "$label" "$wall" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  eval "${label%% *}_wall=$wall"
}

echo "$frames frames of 1920x1080 8-bit 4:2:0 Y4M ($((bytes / 1048576)) MB), $threads threads"
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
printf '%-34s %10s %10s %11s\n' "" "wall" "cpu" "peak memory"
measure "cat" sh -c "cat '$input' > '$work/cat.y4m'"
measure "ffmpeg -vf limiter" ffmpeg -v error -threads "$threads" -i "$input" -vf limiter \
  -f yuv4mpegpipe -y "$work/ffmpeg.y4m"
measure "videolimiter (--threads $threads)" "$videolimiter" --quiet --report none \
  --threads "$threads" "$input" "$work/videolimiter.y4m"
awk -v v="$videolimiter_wall" -v f="$ffmpeg_wall" -v c="$cat_wall" \
  'BEGIN { printf "videolimiter / ffmpeg: %.2fx wall; videolimiter / cat: %.2fx wall\n", v / f, v / c }'
