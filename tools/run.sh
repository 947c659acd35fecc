#!/bin/sh
# run.sh: installs what is missing, builds the test bed and its run directory
# (images, font, test.lsb) and starts it there.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh
JOBS=$(nproc)
[ "$JOBS" -gt 8 ] && JOBS=8
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS" --target testbed rundir
cd build/run
exec ../testbed "$@"
