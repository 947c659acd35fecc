#!/bin/sh
# run.sh: installs what is missing, builds the test bed, its run directory
# (images, font, test.lsb) and the script tools the docs use next
# (build/tools/lsbc/lsbc, build/tools/lsb/lsbrun, lsbasm, lsbdis), and starts
# the test bed:
#   tools/run.sh                 in the run directory, as it was built (test.lsb)
#   tools/run.sh [OPTIONS] FILE  on FILE (.lsb or .pat, named from where you
#                                are), with --assets pointing at the run
#                                directory; OPTIONS as the test bed takes them
#                                (--watch, --seed S, --capture N OUT)
# The build says one line; its whole output only when it fails. JOBS=N in
# the environment limits it to N jobs (else the cores, at most 8).
set -e
HERE=$(pwd)
QUIET_DEPS=1
. "$(dirname "$0")/build-common.sh"
ROOT=$(pwd)
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
if ! cmake --build build -j"$JOBS" --target testbed rundir lsbc lsbrun lsbasm lsbdis >"$LOG" 2>&1; then
  cat "$LOG"
  echo "run.sh: the build failed (above)"
  exit 1
fi
echo "run.sh: build/testbed and the tools (lsbc, lsbrun, lsbasm, lsbdis) are built"
rm -f "$LOG"
trap - EXIT
if [ $# -eq 0 ]; then
  cd build/run
  exec ../testbed
fi
cd "$HERE"
exec "$ROOT/build/testbed" --assets "$ROOT/build/run" "$@"
