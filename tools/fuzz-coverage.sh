#!/bin/sh
# fuzz-coverage.sh [TARGET|all]: the line coverage of what the fuzzers found:
# builds the fuzz programs once more with clang's source coverage in
# build-fuzz-cov/, runs each over its seeds and its corpus from tools/fuzz.sh
# (build-fuzz/corpus/TARGET/) once, and prints llvm-cov's line coverage of
# the files the target's body names on its "// Covers:" lines.
set -e
cd "$(dirname "$0")/.."
TARGET=${1:-all}
JOBS=$(nproc)
[ "$JOBS" -gt 8 ] && JOBS=8
FLAGS="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B build-fuzz-cov -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESTBED_FUZZ=ON \
  -DTESTBED_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >/dev/null
targets=$(sed -n 's/^add_fuzz_target(\([a-z_0-9]*\) .*/\1/p' fuzz/CMakeLists.txt)
[ "$TARGET" != all ] && targets=$TARGET
programs=""
for t in $targets; do programs="$programs --target fuzz_${t}_fuzzer"; done
# shellcheck disable=SC2086
cmake --build build-fuzz-cov -j"$JOBS" $programs >/dev/null
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
for t in $targets; do
  profile=build-fuzz-cov/$t
  rm -f "$profile".profraw "$profile".profdata
  mkdir -p "build-fuzz/corpus/$t"
  LLVM_PROFILE_FILE="$profile.profraw" ./build-fuzz-cov/fuzz/fuzz_${t}_fuzzer -runs=0 \
    -rss_limit_mb=2048 "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" >/dev/null 2>&1
  llvm-profdata merge -sparse "$profile.profraw" -o "$profile.profdata"
  source=$(sed -n "s/^add_fuzz_target($t \([^ ]*\) .*/\1/p" fuzz/CMakeLists.txt)
  covers=$(sed -n 's|^// Covers: ||p' "fuzz/$source")
  echo "== $t: lines covered by its corpus ($(find "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" -type f | wc -l) inputs)"
  # shellcheck disable=SC2086
  llvm-cov report "build-fuzz-cov/fuzz/fuzz_${t}_fuzzer" -instr-profile="$profile.profdata" \
    $covers | awk 'NR > 2 && NF >= 10 && $1 !~ /^-/ {
      n = split($1, p, "/"); printf "  %-28s %6s lines, %5s missed, %s\n", p[n], $8, $9, $10 }'

done
