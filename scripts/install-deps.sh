#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and cross-compiles
# with. Safe to run again; needs root (or sudo).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev   # tests and benchmarks
  libopenimageio-dev openimageio-tools          # videolimiter's image files
  fonts-dejavu-core                             # the text on videolimiter's pictures
  ffmpeg                                        # video tests and examples
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev  # videolimiter's video files
  help2man                                      # videolimiter's manual page
  nlohmann-json3-dev                            # reading JSON reports back (--merge-reports)
  frei0r-plugins-dev melt                       # the frei0r plug-in: its header, and MLT to test it in
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev  # the GStreamer element
  gstreamer1.0-tools gstreamer1.0-plugins-base  # the element's tests: gst-launch-1.0, videotestsrc
  python3 python3-pefile                        # the Windows module's resource check
  python3-distributed python3-pytest            # videolimiter-dask and its tests
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64  # the Windows x64 module
  wine64 wine                                   # loading the Windows module as a host does
  clang libclang-rt-14-dev                      # the fuzz preset: libFuzzer and the sanitizers
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
