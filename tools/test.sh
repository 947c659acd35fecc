#!/bin/sh
# test.sh: installs what is missing, builds the test bed twice (optimised, and
# with AddressSanitizer + UBSan) and runs the whole test suite in both builds,
# under Xvfb when there is no display; then runs each fuzz target for a few
# seconds (clang, build-fuzz/).
#   tools/test.sh           both builds and the fuzz targets (what CI runs)
#   tools/test.sh --quick   the optimised build only
set -e
QUICK=""
[ "${1:-}" = "--quick" ] && QUICK=1
. "$(dirname "$0")/build-common.sh"
cmake --build build -j"$JOBS"

# Mesa and SDL keep allocations until exit; leak reports would be theirs.
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1"
if [ -n "$QUICK" ]; then
  with_display ctest --test-dir build --output-on-failure -j4
  echo "test.sh: all tests passed (optimised build only)"
  exit 0
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESTBED_SANITIZE=ON -DTESTBED_WERROR=ON \
  -DTESTBED_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$JOBS"
with_display ctest --test-dir build --output-on-failure -j4
with_display ctest --test-dir build-asan --output-on-failure -j4
# Each fuzz target a short, fixed time: a smoke test of the fuzzers (the long
# runs are by hand: tools/fuzz.sh all 600).
./tools/fuzz.sh all "${FUZZ_SECONDS:-10}"
echo "test.sh: all tests passed"
