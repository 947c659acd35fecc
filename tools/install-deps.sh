#!/bin/sh
# install-deps.sh: installs the Debian packages the test bed needs to build,
# run and test, skipping the ones already present.  Safe to run repeatedly.
# clang, its runtime libraries (libFuzzer, the sanitizers) and llvm are for
# the fuzz targets (tools/fuzz.sh); clang-format-14 for tools/format.sh.
# --quiet: says nothing when every package is there.
# libexpat1-dev parses BulletML files; libbulletml-dev (the format's
# reference runner and its samples), rrootage-data and noiz2sa-data (their
# games' BulletML files) are what the BulletML comparison test runs against.
set -e
QUIET=""
[ "${1:-}" = "--quiet" ] && QUIET=1

PACKAGES="build-essential cmake pkg-config \
  libsdl2-dev libgl-dev libgl1-mesa-dri mesa-utils \
  libfreetype-dev libstb-dev libpng-dev zlib1g-dev libgif-dev fonts-freefont-ttf \
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  xvfb xauth xdotool x11-utils \
  lua5.4 luajit \
  clang libclang-rt-14-dev llvm clang-format-14 \
  libexpat1-dev libbulletml-dev rrootage-data noiz2sa-data"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  [ -n "$QUIET" ] || echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q || true
$SUDO apt-get install -y -q --no-install-recommends $missing
