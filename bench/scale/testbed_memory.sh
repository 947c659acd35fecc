#!/bin/sh
# testbed_memory.sh [N] [RUNS]: the test bed's memory a bullet at N live
# bullets (default 1 000 000): its largest resident size (/usr/bin/time -f
# %M) running a pattern that fires N still bullets in its first frame and
# keeps them, less the same with an empty pattern, over N, in bytes a
# bullet; for the close view (the default) and the field view (every bullet
# in sight), each --capture 3 frames (under the software GL, llvmpipe, the
# driver's memory is the process's too). RUNS runs each (default 3), in
# turn; prints the range. Needs a display (or xvfb-run -a) and GNU time;
# uses the optimised build in build/ (BUILD=DIR for another).
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/scale/testbed_memory.sh 1000000 3
set -e
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD=${BUILD:-$ROOT/build}
N=${1:-1000000}
RUNS=${2:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cat >"$WORK/full.pat" <<PAT
update {
    if frame == 0 {
        for k in 0..$N {
            fire(20.0 + real(k % 760), 20.0 + real((k / 760) % 560), 0.0, 0.0, PELLET)
        }
    }
}
PAT
printf 'update {\n}\n' >"$WORK/empty.pat"
"$BUILD/tools/lsbc/lsbc" -o "$WORK/full.lsb" "$WORK/full.pat"
"$BUILD/tools/lsbc/lsbc" -o "$WORK/empty.lsb" "$WORK/empty.pat"
# peak PATTERN VIEW: the largest resident size in KB.
peak() {
  rm -rf "$WORK/out"
  mkdir "$WORK/out"
  (cd "$WORK" && /usr/bin/time -f %M -o "$WORK/kb" "$BUILD/testbed" --seed 1 --view "$2" \
    --assets "$BUILD/run" --capture 3 out "$1.lsb" >/dev/null 2>&1)
  cat "$WORK/kb"
}
echo "the test bed's largest resident size at $N live bullets, above an empty pattern"
printf '%-6s | %-17s | %-17s | %s\n' "view" "empty, KB" "$N, KB" "bytes a bullet"
for view in close field; do
  i=1
  : >"$WORK/rows"
  while [ "$i" -le "$RUNS" ]; do
    echo "$(peak empty $view) $(peak full $view)" >>"$WORK/rows"
    i=$((i + 1))
  done
  awk -v view=$view -v n="$N" '
    { e = $1; f = $2; b = (f - e) * 1024 / n
      if (NR == 1 || e < elo) elo = e; if (NR == 1 || e > ehi) ehi = e
      if (NR == 1 || f < flo) flo = f; if (NR == 1 || f > fhi) fhi = f
      if (NR == 1 || b < blo) blo = b; if (NR == 1 || b > bhi) bhi = b }
    END { printf "%-6s | %7d..%-7d | %7d..%-7d | %5.1f..%-5.1f\n", view, elo, ehi, flo, fhi, blo, bhi }' \
    "$WORK/rows"
done
echo "each run --capture 3 with --seed 1; the range over the runs (each full run against"
echo "the empty one before it)"
