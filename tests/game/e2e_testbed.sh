#!/bin/sh
# e2e_testbed.sh: runs the real test bed under the current X display, the way
# a user does, and checks what the user sees from outside:
#   - in its full run directory: the window appears with its title and size,
#     S writes an 800 x 600 24-bit BMP, closing the window ends with status 0;
#   - with every image missing it still runs, and closing it gives status 0;
#   - without "FreeMono.ttf" it exits with status 1 and says why;
#   - a fatal script error in update ends it with status 3 and its one line,
#     which names the source when a map "test.lsb.map" lies beside the script.
# Usage: e2e_testbed.sh TESTBED RUN_DIR XCLOSE
set -u
TESTBED=$1 RUN_DIR=$2 XCLOSE=$3
TITLE="Vantorra Framework TestBed"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Budgets, in seconds, for what is waited for: generous, since a parallel
# ctest or a build beside it can slow the first start of a window tenfold;
# each wait ends as soon as its event is seen.
WINDOW_BUDGET=${WINDOW_BUDGET:-180}
EXIT_BUDGET=${EXIT_BUDGET:-60}
SHOT_BUDGET=${SHOT_BUDGET:-60}

# start_testbed DIR: starts the test bed in DIR; sets PID and WIN (empty when
# no window appeared within the budget or the program ended first).
start_testbed() {
    (cd "$1" && exec "$TESTBED" >"$1/stdout.txt" 2>"$1/stderr.txt") &
    PID=$!
    WIN=""
    started=$(date +%s)
    while [ -z "$WIN" ]; do
        WIN=$(xdotool search --pid "$PID" --name "^$TITLE\$" 2>/dev/null | head -n 1)
        [ -n "$WIN" ] && break
        kill -0 "$PID" 2>/dev/null || { echo "the test bed in $1 ended before its window showed"; break; }
        if [ $(($(date +%s) - started)) -ge "$WINDOW_BUDGET" ]; then
            echo "no window in $1 after ${WINDOW_BUDGET} s"
            break
        fi
        sleep 0.1
    done
}

# wait_exit: waits up to EXIT_BUDGET for PID; sets STATUS (124 on timeout).
wait_exit() {
    started=$(date +%s)
    while kill -0 "$PID" 2>/dev/null && [ $(($(date +%s) - started)) -lt "$EXIT_BUDGET" ]; do
        sleep 0.1
    done
    if kill -0 "$PID" 2>/dev/null; then
        kill -9 "$PID"; wait "$PID" 2>/dev/null; STATUS=124
    else
        wait "$PID"; STATUS=$?
    fi
}

u32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
# distinct_bytes FILE: how many different byte values the pixels hold (a
# blank or one-colour screenshot has very few).
distinct_bytes() { od -An -v -t u1 -j 54 "$1" | tr -s ' ' '\n' | sort -u | wc -l; }

# shoot DIR: presses S in the window and waits until DIR/shot000.bmp is
# there whole (the header and 800 x 600 pixels of 3 bytes).
shoot() {
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    xdotool key --delay 100 s
    started=$(date +%s)
    while [ "$(stat -c %s "$1/shot000.bmp" 2>/dev/null)" != 1440054 ] &&
        [ $(($(date +%s) - started)) -lt "$SHOT_BUDGET" ]; do
        sleep 0.1
    done
}
u16() { od -An -t u2 -j "$2" -N 2 "$1" | tr -d ' '; }

# --- 1. the full run directory ---------------------------------------------
FULL=$WORK/full
mkdir -p "$FULL" && cp -r "$RUN_DIR"/. "$FULL"/
rm -f "$FULL"/shot*.bmp "$FULL"/hge.log
start_testbed "$FULL"
if [ -z "$WIN" ]; then
    fail "no window titled '$TITLE' appeared"; cat "$FULL/stderr.txt" | tail -5
    kill -9 "$PID" 2>/dev/null
else
    geometry=$(xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$geometry" = "800x600" ] || fail "window is $geometry, not 800x600"
    shoot "$FULL"
    if [ -f "$FULL/shot000.bmp" ]; then
        [ "$(od -An -c -N 2 "$FULL/shot000.bmp" | tr -d ' ')" = "BM" ] || fail "shot000.bmp is not a BMP"
        [ "$(u32 "$FULL/shot000.bmp" 18)" = 800 ] || fail "shot000.bmp width $(u32 "$FULL/shot000.bmp" 18)"
        h=$(u32 "$FULL/shot000.bmp" 22)
        [ "$h" = 600 ] || [ "$h" = 4294966696 ] || fail "shot000.bmp height $h"
        [ "$(u16 "$FULL/shot000.bmp" 28)" = 24 ] || fail "shot000.bmp is $(u16 "$FULL/shot000.bmp" 28) bits a pixel"
        [ "$(distinct_bytes "$FULL/shot000.bmp")" -gt 64 ] || fail "the screenshot shows no scene"
    else
        fail "S wrote no shot000.bmp"
    fi
    "$XCLOSE" "$WIN"
    wait_exit
    [ "$STATUS" = 0 ] || { fail "closing the window gave status $STATUS"; tail -5 "$FULL/stderr.txt"; }
    # Looked at once the program has ended, so a late second file is seen.
    [ -f "$FULL/shot001.bmp" ] && fail "one press of S wrote two screenshots"
fi

# --- 2. every image missing ------------------------------------------------
BARE=$WORK/bare
mkdir -p "$BARE" && cp "$RUN_DIR/FreeMono.ttf" "$BARE"/
[ -f "$RUN_DIR/test.lsb" ] && cp "$RUN_DIR/test.lsb" "$BARE"/
start_testbed "$BARE"
if [ -z "$WIN" ]; then
    fail "without images: no window"; tail -5 "$BARE/stderr.txt"; kill -9 "$PID" 2>/dev/null
else
    shoot "$BARE"
    # The screenshot was taken in a frame: the frame loop runs without images.
    kill -0 "$PID" 2>/dev/null || fail "without images: the test bed ended by itself"
    if [ -f "$BARE/shot000.bmp" ]; then
        # Untextured, the scene is translucent white over the first clear,
        # with the overlay's red text: still more than a blank window.
        [ "$(distinct_bytes "$BARE/shot000.bmp")" -gt 16 ] || fail "without images: nothing is drawn"
    else
        fail "without images: S wrote no shot000.bmp"
    fi
    "$XCLOSE" "$WIN"
    wait_exit
    [ "$STATUS" = 0 ] || fail "without images: closing gave status $STATUS"
fi

# --- 3. no font ------------------------------------------------------------
NOFONT=$WORK/nofont
mkdir -p "$NOFONT" && cp -r "$RUN_DIR"/. "$NOFONT"/ && rm -f "$NOFONT/FreeMono.ttf"
(cd "$NOFONT" && exec "$TESTBED" >"$NOFONT/stdout.txt" 2>"$NOFONT/stderr.txt") &
PID=$!
wait_exit
[ "$STATUS" = 1 ] || fail "without FreeMono.ttf: status $STATUS, not 1"
HINT="(start the test bed in its run directory, or name that directory with --assets DIR)"
[ "$(cat "$NOFONT/stderr.txt")" = "testbed: cannot load the overlay font \"FreeMono.ttf\" from the working directory $HINT" ] ||
    fail "without FreeMono.ttf: stderr says '$(cat "$NOFONT/stderr.txt")'"
# Named with --assets, the folder it looked in.
(cd "$NOFONT" && exec "$TESTBED" --assets "$NOFONT" test.lsb >"$NOFONT/stdout.txt" 2>"$NOFONT/stderr.txt") &
PID=$!
wait_exit
[ "$STATUS" = 1 ] && [ "$(cat "$NOFONT/stderr.txt")" = "testbed: cannot load the overlay font \"FreeMono.ttf\" from $NOFONT $HINT" ] ||
    fail "--assets without FreeMono.ttf: status $STATUS, stderr says '$(cat "$NOFONT/stderr.txt")'"

# --- 4. a fatal script error ----------------------------------------------
# init: a header and its end; update: "inc 5" (an immediate as the target).
FATAL=$WORK/fatal
mkdir -p "$FATAL" && cp -r "$RUN_DIR"/. "$FATAL"/
printf '\377\004init\376\377\006update\015\000\000\000\000\005\376' >"$FATAL/test.lsb"
(cd "$FATAL" && exec "$TESTBED" >"$FATAL/stdout.txt" 2>"$FATAL/stderr.txt") &
PID=$!
wait_exit
[ "$STATUS" = 3 ] || fail "a fatal script error: status $STATUS, not 3"
LAST=$(grep -v '^got inst id' "$FATAL/stderr.txt")
[ "$LAST" = "script error: slot 4 (OpInc in update): operand A is an immediate" ] ||
    fail "a fatal script error: stderr says '$LAST'"
# With a compiled pattern's source map beside it, the line names the source.
# The map's program line: the 22 bytes above and their FNV-1a checksum.
printf 'lsbmap 2\nprogram 22 abf64ef9b1c07eae\n4 fatal.pat:2:5\n' >"$FATAL/test.lsb.map"
(cd "$FATAL" && exec "$TESTBED" >"$FATAL/stdout.txt" 2>"$FATAL/stderr.txt") &
PID=$!
wait_exit
LAST=$(grep -v '^got inst id' "$FATAL/stderr.txt")
[ "$STATUS" = 3 ] && [ "$LAST" = "script error: slot 4 (OpInc in update) at fatal.pat:2:5: operand A is an immediate" ] ||
    fail "a fatal script error with a map: status $STATUS, stderr says '$LAST'"
# A map of another program, or /dev/zero as the map: one warning, then the
# plain line; the map is not believed and not read without end.
printf 'lsbmap 2\nprogram 23 abf64ef9b1c07eae\n4 other.pat:9:9\n' >"$FATAL/test.lsb.map"
for map in other zero; do
    [ "$map" = zero ] && ln -sf /dev/zero "$FATAL/test.lsb.map"
    (cd "$FATAL" && exec "$TESTBED" >"$FATAL/stdout.txt" 2>"$FATAL/stderr.txt") &
    PID=$!
    wait_exit
    LAST=$(grep -v '^got inst id' "$FATAL/stderr.txt")
    case $map in
    other) WHY="it belongs to another program (23 bytes, checksum abf64ef9b1c07eae; this one: 22 bytes, checksum abf64ef9b1c07eae)" ;;
    zero) WHY="not a regular file" ;;
    esac
    EXPECTED="script: ignoring the source map test.lsb.map: $WHY
script error: slot 4 (OpInc in update): operand A is an immediate"
    [ "$STATUS" = 3 ] && [ "$LAST" = "$EXPECTED" ] ||
        fail "a fatal script error with a bad map ($map): status $STATUS, stderr says '$LAST'"
done

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "end-to-end: all checks passed"
