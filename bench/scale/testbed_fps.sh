#!/bin/sh
# testbed_fps.sh [SECONDS] [N...]: the real test bed's frame rate with N still
# bullets (made in the first frame), in the close view, in the overview
# (Space held, where the bullets are small) and in the field view (--view
# field, the whole field from above), every bullet sent to the driver
# (--no-cull) and only those the camera can see, read from its own log:
# P twice (paused and resumed after frame F0), SECONDS later P again (paused
# after frame F1); the rate is (F1 - F0) / SECONDS. Needs a display (or
# xvfb-run -a) and xdotool; uses the optimised build in build/. Extra options
# for the test bed (--threads N, say) come from TESTBED_ARGS.
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/scale/testbed_fps.sh 10 1000 10000 100000 1000000
set -e
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
SECS=${1:-10}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 10000 100000 1000000
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for view in close overview field; do
for cull in --no-cull --cull; do
for n in "$@"; do
  cat >"$WORK/n$n.pat" <<PAT
update {
    if frame == 0 {
        for k in 0..$n {
            fire(20.0 + real(k % 760), 20.0 + real((k / 760) % 560), 0.0, 0.0, PELLET)
        }
    }
}
PAT
  [ -f "$WORK/n$n.lsb" ] || "$ROOT/build/tools/lsbc/lsbc" -o "$WORK/n$n.lsb" "$WORK/n$n.pat"
  rm -rf "$WORK/run$n"
  mkdir -p "$WORK/run$n"
  [ $cull = --cull ] && flag="" || flag=--no-cull
  [ $view = field ] && flag="$flag --view field"
  # shellcheck disable=SC2086
  (cd "$WORK/run$n" && exec "$ROOT/build/testbed" --seed 1 $flag $TESTBED_ARGS \
     --assets "$ROOT/build/run" "$WORK/n$n.lsb" >/dev/null 2>&1) &
  pid=$!
  win=""
  i=0
  while [ -z "$win" ] && [ $i -lt 300 ]; do
    win=$(xdotool search --pid $pid --name '^Vantorra Framework TestBed$' 2>/dev/null | head -n 1)
    sleep 0.1
    i=$((i + 1))
  done
  sleep 1
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  [ $view = overview ] && xdotool keydown space && sleep 1
  xdotool key p key p
  start=$(date +%s.%N)
  sleep "$SECS"
  xdotool key p
  end=$(date +%s.%N)
  sleep 0.5
  [ $view = overview ] && xdotool keyup space
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  frames=$(sed -n 's/.*paused after pattern frame \([0-9]*\).*/\1/p' "$WORK/run$n/hge.log" | tr '\n' ' ')
  [ $cull = --cull ] && sent=culled || sent=all
  echo "$view $sent $n $frames $start $end" | awk '{ printf "%-8s %-6s N = %8d  %6.2f frames a second (frames %d .. %d in %.1f s)\n", $1, $2, $3, ($5 - $4) / ($7 - $6), $4, $5, $7 - $6 }'
done
done
done
