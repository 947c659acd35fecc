#!/bin/sh
# test.sh: installs what is missing, builds the test bed twice (optimised, and
# with AddressSanitizer + UBSan) and runs the whole test suite in both builds,
# under Xvfb when there is no display; then runs each fuzz target for a few
# seconds (clang, build-fuzz/).
#   tools/test.sh           both builds and the fuzz targets (what CI runs)
#   tools/test.sh --quick   the optimised build only
# JOBS=N in the environment limits each build to N jobs (else the cores, at
# most 8).
# Every phase runs even when one before it failed (a build that failed skips
# only its own tests), and the end is one summary of what failed; the exit
# status is 1 when anything did.
set -e
QUICK=""
[ "${1:-}" = "--quick" ] && QUICK=1
. "$(dirname "$0")/build-common.sh"
set +e

# Mesa and SDL keep allocations until exit; leak reports would be theirs.
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1"

FAILED=""
# phase NAME CMD...: runs CMD; a failure is noted under NAME and the rest
# goes on. Its status is CMD's.
phase() {
  name=$1
  shift
  echo "test.sh: == $name"
  if "$@"; then return 0; fi
  FAILED="$FAILED
  - $name"
  echo "test.sh: $name FAILED"
  return 1
}

# skipped NAME WHY: a phase that could not run is a failure too.
skipped() {
  FAILED="$FAILED
  - $1 (not run: $2)"
}

asan_build() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESTBED_SANITIZE=ON -DTESTBED_WERROR=ON \
    -DTESTBED_BENCHMARKS=OFF >/dev/null &&
    cmake --build build-asan -j"$JOBS"
}

if phase "optimised build" cmake --build build -j"$JOBS"; then
  phase "optimised build: tests" with_display ctest --test-dir build --output-on-failure -j4
else
  skipped "optimised build: tests" "the build failed"
fi
if [ -z "$QUICK" ]; then
  if phase "sanitizer build (ASan + UBSan)" asan_build; then
    phase "sanitizer build: tests" with_display ctest --test-dir build-asan --output-on-failure -j4
  else
    skipped "sanitizer build: tests" "the build failed"
  fi
  # Each fuzz target a short, fixed time: a smoke test of the fuzzers (the
  # long runs are by hand: tools/fuzz.sh all 600).
  phase "fuzz smoke (${FUZZ_SECONDS:-10} s a target)" ./tools/fuzz.sh all "${FUZZ_SECONDS:-10}"
fi

echo
if [ -n "$FAILED" ]; then
  echo "test.sh: FAILED:$FAILED"
  exit 1
fi
if [ -n "$QUICK" ]; then
  echo "test.sh: all tests passed (optimised build only)"
else
  echo "test.sh: all tests passed"
fi
