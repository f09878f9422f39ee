#!/usr/bin/env bash
# Runs every harness the fuzz preset built (or those named) for a bounded time
# each on its corpus, seeded first by fuzz/make-seed-corpus.sh. A finding (a
# crash, a sanitizer report, a mismatch, a timeout) stops the run with the
# harness's exit code; the input that caused it is kept in
# build/fuzz/fuzz/findings/.
#
# usage: fuzz/run-fuzzers.sh [SECONDS [NAME...]]     (default 60 seconds each)
# FUZZ_ARGS adds libFuzzer options, e.g. FUZZ_ARGS="-jobs=3 -workers=3";
# FUZZ_BUILD_DIR names another build of the fuzz preset (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
out=${FUZZ_BUILD_DIR:-build/fuzz}/fuzz
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < "$out/fuzzers.txt"
fi
mkdir -p "$out/findings"
# The most memory one allocation may take (MB): image files are a few hundred
# bytes and their pictures capped at 2^16 pixels, so a reader that takes far
# more for a size the file declares (a 2 GiB text chunk) is a finding.
malloc_limit_mb() {
  case $1 in
    image_file_fuzzer) echo 512 ;;
    *) echo 4096 ;;
  esac
}
for name in "${names[@]}"; do
  corpus=$out/corpus/$name
  if [ ! -d "$corpus" ]; then
    bash fuzz/make-seed-corpus.sh "$name" "$corpus"
  fi
  printf '\n---- %s: %s s on %s (%s inputs) ----\n' "$name" "$seconds" "$corpus" \
    "$(find "$corpus" -type f | wc -l)"
  # shellcheck disable=SC2086 # FUZZ_ARGS is a list of options
  "$out/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -malloc_limit_mb="$(malloc_limit_mb "$name")" -print_final_stats=1 \
    -artifact_prefix="$out/findings/$name-" ${FUZZ_ARGS:-} "$corpus"
done
