#!/usr/bin/env bash
# Checks the Windows module against the Linux one.
#
#   run-windows-checks.sh [--skip-missing-build] <native-build-dir> <windows-build-dir> [resources|frames|all]
#
# resources: reads the built VXFilterVideoLimiter.vxx (image, exports, property
#            list, version resource, manifest) and the property list generator.
# frames:    runs the host's whole command sequence through the Linux module
#            natively and through the Windows module under Wine (64-bit loader,
#            private prefix in the Windows build tree, no display) and requires
#            every rendered byte to be the same, on every instruction set
#            (VIDEOLIMITER_ISA) of either module; then checks that the version
#            word and flags global setup wrote under Wine are those the
#            module's property list declares.
#
# Without Wine the frames check is skipped, except under CI (CI=true), where
# it fails. With --skip-missing-build a missing Windows build skips the checks
# (exit 77) instead of failing them. Ends with "N passed, N failed, N skipped".
set -uo pipefail

skip_missing_build=false
if [[ "${1:-}" == "--skip-missing-build" ]]; then
  skip_missing_build=true
  shift
fi
if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 [--skip-missing-build] <native-build-dir> <windows-build-dir> [resources|frames|all]" >&2
  exit 2
fi
native_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "no native build at $1" >&2; exit 2; }
windows_dir=$2
what=${3:-all}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
python=/usr/bin/python3  # Debian's, which has python3-pefile

passed=0 failed=0 skipped=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
skip() { echo "SKIPPED: $*"; skipped=$((skipped + 1)); }
finish() {
  echo "$passed passed, $failed failed, $skipped skipped"
  if ((failed > 0)); then exit 1; fi
  if ((passed == 0 && skipped > 0)); then exit 77; fi
  exit 0
}

windows_module="$windows_dir/entry/VXFilterVideoLimiter.vxx"
windows_driver="$windows_dir/tests/windows/vl_render_sequence.exe"
native_module="$native_dir/entry/VXFilterVideoLimiter.so"
native_driver="$native_dir/tests/windows/vl_render_sequence"

if [[ ! -f "$windows_module" ]]; then
  if $skip_missing_build; then
    skip "no Windows build at $windows_dir (cmake --preset windows && cmake --build --preset windows)"
    finish
  fi
  fail "no Windows module at $windows_module"
  finish
fi
windows_dir=$(cd "$windows_dir" && pwd)
windows_module="$windows_dir/entry/VXFilterVideoLimiter.vxx"
windows_driver="$windows_dir/tests/windows/vl_render_sequence.exe"

check_resources() {
  if "$python" "$here/check_module_resources.py" "$windows_module"; then
    pass "module file and resources"
  else
    fail "module file and resources"
  fi
  if "$python" "$here/check_property_list_generator.py" \
      --script "$source_dir/resources/GeneratePropertyList.cmake" \
      --header "$source_dir/entry/PluginIdentity.h"; then
    pass "property list generator"
  else
    fail "property list generator"
  fi
}

find_wine() {
  local candidate
  for candidate in "$(command -v wine64 2>/dev/null)" /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
    if [[ -n "$candidate" && -x "$candidate" ]]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

check_frames() {
  local wine work
  if ! wine=$(find_wine); then
    if [[ "${CI:-}" == "true" ]]; then
      fail "wine64 is not installed (apt-get install wine64); CI always runs this check"
    else
      skip "wine64 is not installed (apt-get install wine64): frames under Wine not compared"
    fi
    return
  fi
  for file in "$native_module" "$native_driver" "$windows_driver"; do
    if [[ ! -f "$file" ]]; then
      fail "missing $file: build both presets first"
      return
    fi
  done

  work="$windows_dir/windows-checks"
  mkdir -p "$work"
  rm -f "$work"/linux* "$work"/windows*

  # The Linux module on its scalar path is the reference; the Linux module on
  # every vector path and the Windows module on every path must render the
  # same bytes. A path the processor lacks runs on the widest it has.
  if ! VIDEOLIMITER_ISA=scalar "$native_driver" "$native_module" "$work/linux.frames" \
      "$work/linux.listing"; then
    fail "the command sequence through the Linux module"
    return
  fi
  local isa
  for isa in sse2 avx2 avx512; do
    if ! VIDEOLIMITER_ISA=$isa "$native_driver" "$native_module" "$work/linux-$isa.frames" \
        "$work/linux-$isa.listing" || ! cmp "$work/linux.frames" "$work/linux-$isa.frames"; then
      fail "the Linux module on $isa renders differently from its scalar path (see $work)"
      return
    fi
  done

  # A private prefix in the build tree; no display, no Mono or Gecko installers.
  export WINEPREFIX="$windows_dir/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  local status server
  server="$(dirname "$wine")/wineserver"
  [[ -x "$server" ]] || server=wineserver
  for isa in scalar sse2 avx2 avx512; do
    status=0
    # Wine reports creating a new prefix on stderr; keep that out of the way.
    VIDEOLIMITER_ISA=$isa timeout 600 "$wine" "$windows_driver" "$windows_module" \
      "$work/windows-$isa.frames" "$work/windows-$isa.listing" </dev/null \
      2>"$work/windows.stderr" || status=$?
    if ((status != 0)); then
      timeout 30 "$server" -k 2>/dev/null || true
      fail "the command sequence through the Windows module on $isa under Wine (exit $status)"
      cat "$work/windows.stderr"
      return
    fi
    if ! diff -u "$work/linux.listing" "$work/windows-$isa.listing" >"$work/listing.diff"; then
      timeout 30 "$server" -k 2>/dev/null || true
      fail "the Windows module on $isa under Wine renders differently (are both builds of the same sources?); first differences:"
      head -n 40 "$work/listing.diff"
      return
    fi
    if ! cmp "$work/linux.frames" "$work/windows-$isa.frames"; then
      timeout 30 "$server" -k 2>/dev/null || true
      fail "the frame files of the Windows module on $isa differ (see $work)"
      return
    fi
  done
  # Stop this prefix's wineserver rather than leave it lingering.
  timeout 30 "$server" -k 2>/dev/null || true
  cp "$work/windows-scalar.listing" "$work/windows.listing"

  local renders
  renders=$(grep -c '^render ' "$work/linux.listing")
  pass "$renders frames under Wine byte-identical to Linux, each module on every path ($(stat -c %s "$work/linux.frames") bytes)"

  if "$python" "$here/check_module_resources.py" "$windows_module" \
      --setup-listing "$work/windows.listing"; then
    pass "the property list agrees with what global setup writes"
  else
    fail "the property list disagrees with what global setup writes"
  fi
}

case "$what" in
  resources) check_resources ;;
  frames) check_frames ;;
  all) check_resources; check_frames ;;
  *) echo "unknown check: $what" >&2; exit 2 ;;
esac
finish
