#!/bin/sh
# fuzz.sh [TARGET|all] [SECONDS]: builds the libFuzzer programs with clang,
# ASan and UBSan in build-fuzz/ and runs TARGET (every target by default) for
# SECONDS each (60 by default) from its seed corpus and dictionary, printing
# the executions and coverage of each run.
#
# New interesting inputs go to build-fuzz/corpus/TARGET/ (kept between runs;
# the seeds in tests/fuzz/corpus/TARGET/ are only read). A finding -- a
# crash, a sanitizer report, a leak, a failed check of the target's body --
# is written to build-fuzz/findings/TARGET/ and makes the script fail; copy
# it into tests/fuzz/findings/TARGET/ with the fix, where the test suite
# replays it from then on.
set -e
cd "$(dirname "$0")/.."
TARGET=${1:-all}
SECONDS_EACH=${2:-60}
JOBS=$(nproc)
[ "$JOBS" -gt 8 ] && JOBS=8

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESTBED_FUZZ=ON -DTESTBED_WERROR=ON \
  -DTESTBED_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null

targets=$(sed -n 's/^add_fuzz_target(\([a-z_0-9]*\) .*/\1/p' fuzz/CMakeLists.txt)
# A target whose libraries this machine lacks (bulletml without libbulletml)
# has no program: it is skipped, saying so.
made=$(cmake --build build-fuzz --target help | sed -n 's/^\.\.\. fuzz_\([a-z_0-9]*\)_fuzzer$/\1/p')
present=""
for t in $targets; do
  if echo "$made" | grep -qx "$t"; then
    present="$present
$t"
  else
    echo "fuzz.sh: no program for target $t here (a library it needs is not installed): skipped"
  fi
done
targets=$present
if [ "$TARGET" != all ]; then
  echo "$targets" | grep -qx "$TARGET" || { echo "fuzz.sh: no target $TARGET (have: $(echo $targets))"; exit 2; }
  targets=$TARGET
fi
programs=""
for t in $targets; do programs="$programs --target fuzz_${t}_fuzzer"; done
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$JOBS" $programs

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
# Leaks of the reference libraries the targets compare against are theirs.
export LSAN_OPTIONS="suppressions=$(pwd)/tests/fuzz/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for t in $targets; do
  corpus=build-fuzz/corpus/$t
  findings=build-fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  dict=""
  [ -f "tests/fuzz/$t.dict" ] && dict="-dict=tests/fuzz/$t.dict"
  log=build-fuzz/fuzz-$t.log
  # shellcheck disable=SC2086
  if ./build-fuzz/fuzz/fuzz_${t}_fuzzer -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
       -rss_limit_mb=2048 -timeout=10 -max_len=16384 -artifact_prefix="$findings/" $dict \
       "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    status=passed
  else
    status=FAILED
    failed=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  echo "fuzz $t: $status, ${SECONDS_EACH} s, ${execs:-0} executions (${rate:-0}/s), coverage ${cov:-?} edges, ${ft:-?} features, corpus ${corp:-?} inputs (log $log)"
  if [ $status = FAILED ]; then
    grep -E "ERROR|SUMMARY|fuzz $t:|runtime error" "$log" | head -5
    ls "$findings"
  fi
done
exit $failed
