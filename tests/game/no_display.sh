#!/bin/sh
# no_display.sh: the real test bed where there is no display to open its
# window on. Without --capture it ends at once with status 2 and the one line
# that says so; with --capture it runs on SDL's offscreen driver and writes
# the frames, status 0.
# Usage: no_display.sh TESTBED RUN_DIR
set -u
TESTBED=$1 RUN_DIR=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# How long a run may take before it counts as hanging, in seconds; the wait
# ends as soon as the program does.
EXIT_BUDGET=${EXIT_BUDGET:-60}

# run_case NAME STATUS STDERR OUT ENV... -- ARGS...: runs the test bed in a
# copy of the run directory with ENV (env's own words: -u NAME, NAME=VALUE)
# and ARGS; it must end within the budget with STATUS, its standard error
# exactly STDERR (unless STDERR is "-"), and OUT (unless "-") written there.
run_case() {
    name=$1 want_status=$2 want_err=$3 out=$4
    shift 4
    dir=$WORK/$name
    mkdir -p "$dir" && cp -r "$RUN_DIR"/. "$dir"/
    envargs=""
    while [ "$1" != "--" ]; do envargs="$envargs $1"; shift; done
    shift
    # shellcheck disable=SC2086  # envargs holds several words on purpose
    (cd "$dir" && exec env $envargs "$TESTBED" "$@" >"$dir/stdout.txt" 2>"$dir/stderr.txt") &
    pid=$!
    started=$(date +%s)
    while kill -0 "$pid" 2>/dev/null && [ $(($(date +%s) - started)) -lt "$EXIT_BUDGET" ]; do
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"; wait "$pid" 2>/dev/null
        fail "$name: still running after ${EXIT_BUDGET} s"
        return
    fi
    wait "$pid"; status=$?
    [ "$status" -eq "$want_status" ] || fail "$name: status $status, not $want_status ($(cat "$dir/stderr.txt"))"
    if [ "$want_err" != "-" ] && [ "$(cat "$dir/stderr.txt")" != "$want_err" ]; then
        fail "$name: standard error is
$(cat "$dir/stderr.txt")
not
$want_err"
    fi
    if [ "$out" != "-" ] && [ ! -s "$dir/$out" ]; then fail "$name: $out was not written"; fi
    [ "$out" = "-" ] && [ -n "$(ls "$dir"/*.gif 2>/dev/null)" ] && fail "$name: a capture was written"
    return 0
}

NONE="testbed: no display to open the window on (DISPLAY is not set); --capture N OUT runs without one"
OFFSCREEN="testbed: no display to open the window on (SDL's video driver is offscreen); --capture N OUT runs without one"
DUMMY="testbed: no display to open the window on (SDL's video driver is dummy); --capture N OUT runs without one"

run_case plain 2 "$NONE" - -u DISPLAY -u WAYLAND_DISPLAY --
run_case empty-names 2 "$NONE" - DISPLAY= WAYLAND_DISPLAY= --
run_case pattern-given 2 "$NONE" - -u DISPLAY -u WAYLAND_DISPLAY -- --seed 5 test.lsb
run_case watch 2 "$NONE" - -u DISPLAY -u WAYLAND_DISPLAY -- --watch test.lsb
# A display named, but SDL told to draw nowhere: no window anyone sees.
run_case offscreen-driver 2 "$OFFSCREEN" - DISPLAY=:99999 SDL_VIDEODRIVER=offscreen --
run_case dummy-driver 2 "$DUMMY" - DISPLAY=:99999 SDL_VIDEODRIVER=dummy --
# A capture needs no one to look: it runs offscreen.
run_case capture 0 - out.gif -u DISPLAY -u WAYLAND_DISPLAY -- --capture 1 out.gif
run_case capture-folder 0 - frames/frame0001.png -u DISPLAY -u WAYLAND_DISPLAY -- --capture 2 frames

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "no_display: all cases passed"
