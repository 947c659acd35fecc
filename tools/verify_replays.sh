#!/bin/sh
# verify_replays.sh [FRAMES]: records a bot replay of every gallery pattern
# and of every BulletML corpus file the tests use (those installed), then
# verifies each on 1 and on 4 threads with lsbrun --replay --verify; prints
# one line a file and the number of mismatches, and fails when there is one.
# Needs a build in build/ (tools/run.sh or the cmake line in README.md).
set -e
cd "$(dirname "$0")/.."
FRAMES=${1:-600}
LSBRUN=build/tools/lsb/lsbrun
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
files=$(ls patterns/gallery/*.pat)
for dir in /usr/share/doc/libbulletml-dev/doc/sample /usr/share/games/rrootage /usr/share/games/noiz2sa; do
  [ -d "$dir" ] && files="$files
$(find "$dir" -name '*.xml' | sort)"
done
total=0
mismatches=0
echo "$files" | {
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    total=$((total + 1))
    rep="$OUT/$total.rep"
    "$LSBRUN" --bot --frames "$FRAMES" --seed 1 --threads 4 --record "$rep" "$f" >/dev/null 2>"$OUT/err" ||
      { echo "record failed: $f: $(cat "$OUT/err")"; mismatches=$((mismatches + 1)); continue; }
    for t in 1 4; do
      if ! line=$("$LSBRUN" --replay "$rep" --verify --threads "$t" 2>/dev/null | grep '^verify:'); then
        mismatches=$((mismatches + 1))
      fi
      echo "$t thread(s): $f: $line"
    done
  done
  echo "files: $total, mismatches: $mismatches"
  [ "$mismatches" -eq 0 ]
}
