#!/bin/sh
# compare_threads.sh OLD_BUILD NEW_BUILD [RUNS] [CPUS] [FRAMES]: the threaded
# frame of two builds side by side in one run. Runs
# OLD_BUILD/bench/scale/bench_scale FRAMES --threads-only and the same of
# NEW_BUILD in turn, RUNS times each (default 5), pinned to CPUS with taskset
# (default 0-4), and prints for every N and thread count the update and the
# frame (update + draw), ms, as the range over the runs for each build, and
# the speed-ups over one thread the goals ask for, as ranges too. Needs a
# display (or xvfb-run -a).
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/scale/compare_threads.sh \
#       ../old/build build 5 0-4 30
#   (taskset -c 0,1 for the two-core case: CPUS 0,1)
set -e
OLD=$1
NEW=$2
RUNS=${3:-5}
CPUS=${4:-0-4}
FRAMES=${5:-30}
if [ -z "$OLD" ] || [ -z "$NEW" ]; then
  echo "usage: compare_threads.sh OLD_BUILD NEW_BUILD [RUNS] [CPUS] [FRAMES]" >&2
  exit 2
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
i=1
while [ "$i" -le "$RUNS" ]; do
  for side in old new; do
    [ $side = old ] && dir=$OLD || dir=$NEW
    # Rows of the threads table: N, threads, then update at field 3, draw at
    # 6 and the frame (update + draw) at 9 in both builds' tables.
    taskset -c "$CPUS" "$dir/bench/scale/bench_scale" "$FRAMES" --threads-only |
      tr -d '|' | awk -v side=$side -v run="$i" '$1 ~ /^[0-9]+$/ && NF >= 10 { print side, run, $1, $2, $3, $6, $9 }' \
        >>"$WORK/rows"
  done
  i=$((i + 1))
done
echo "the threaded frame, old ($OLD) and new ($NEW), $RUNS runs each in turn, taskset -c $CPUS,"
echo "$FRAMES frames a run; ms a frame, the range over the runs (low .. high of the runs' medians)"
awk '
  {
    side = $1; run = $2; key = $3 " " $4
    for (f = 0; f < 3; f++) {
      k = side SUBSEP key SUBSEP f; v = $(5 + f)
      value[side, run, key, f] = v
      if (!(k in low) || v < low[k]) low[k] = v
      if (!(k in high) || v > high[k]) high[k] = v
    }
    if (run > runs) runs = run
    if (!(key in seen)) { seen[key] = 1; order[n++] = key }
  }
  END {
    printf "%8s %7s | %-15s %-15s | %-15s %-15s\n", "N", "threads", "update old", "update new", "frame old", "frame new"
    for (i = 0; i < n; i++) {
      key = order[i]; split(key, p, " ")
      printf "%8s %7s |", p[1], p[2]
      for (f = 0; f < 3; f += 2)
        for (s = 0; s < 2; s++) {
          side = s ? "new" : "old"; k = side SUBSEP key SUBSEP f
          printf " %6.3f..%-6.3f", low[k], high[k]
        }
      printf "\n"
    }
    # Speed-ups over one thread, each run against its own one-thread row.
    printf "\nspeed-ups over one thread (each run against its own one-thread row; low .. high)\n"
    printf "%-40s %-13s %-13s %s\n", "", "old", "new", "goal"
    split("100000 4 0 >=2.5x|1000000 4 2 >=3x|10000 2 2 >=1x|100000 2 2 >=1x|1000000 2 2 >=1x|100000 8 2 >=1x|1000000 8 2 >=1x", goals, "|")
    for (g = 1; g in goals; g++) {
      split(goals[g], q, " ")
      what = (q[3] == 0 ? "update" : "update + draw") " at " q[1] " on " q[2] " threads"
      printf "%-40s", what
      for (s = 0; s < 2; s++) {
        side = s ? "new" : "old"; lo = 1e9; hi = 0
        for (r = 1; r <= runs; r++) {
          x = value[side, r, q[1] " 1", q[3]] / value[side, r, q[1] " " q[2], q[3]]
          if (x < lo) lo = x
          if (x > hi) hi = x
        }
        printf " %5.2f..%-5.2fx", lo, hi
      }
      printf " %s\n", q[4]
    }
  }' "$WORK/rows"
