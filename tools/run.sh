#!/bin/sh
# run.sh: installs what is missing, builds the test bed and its run directory
# (images, font, test.lsb) and starts it there.
set -e
. "$(dirname "$0")/build-common.sh"
cmake --build build -j"$JOBS" --target testbed rundir
cd build/run
exec ../testbed "$@"
