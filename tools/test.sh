#!/bin/sh
# test.sh: installs what is missing, builds the test bed twice (optimised, and
# with AddressSanitizer + UBSan) and runs the whole test suite in both builds,
# under Xvfb when there is no display.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh

JOBS=$(nproc)
[ "$JOBS" -gt 8 ] && JOBS=8

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESTBED_SANITIZE=ON \
  -DTESTBED_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$JOBS"

with_display() {
  if [ -n "$DISPLAY" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}

# Mesa and SDL keep allocations until exit; leak reports would be theirs.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1"
with_display ctest --test-dir build --output-on-failure -j4
with_display ctest --test-dir build-asan --output-on-failure -j4
echo "test.sh: all tests passed"
