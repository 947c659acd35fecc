#!/bin/sh
# foreign_run_script.sh: the fixture around the window tests that puts a
# user's own script into the user's run directory, as the README's "make it
# the test bed's own" step does, so that a test reading build/run instead of
# the build's own copy fails.
#   foreign_run_script.sh setup RUN_DIR TEST_RUN_DIR KEEP LSBC PATTERN
#       keeps RUN_DIR's test.lsb and test.lsb.map in KEEP (unless KEEP holds
#       them already, from a run that was cut short), then compiles PATTERN
#       with LSBC into RUN_DIR/test.lsb (and its map)
#   foreign_run_script.sh cleanup RUN_DIR TEST_RUN_DIR KEEP
#       puts the kept files back and removes KEEP
set -u
ACTION=$1 RUN_DIR=$2 TEST_RUN_DIR=$3 KEEP=$4
case $ACTION in
setup)
    LSBC=$5 PATTERN=$6
    if [ ! -d "$KEEP" ]; then
        mkdir -p "$KEEP.new" || exit 1
        for f in test.lsb test.lsb.map; do
            if [ -e "$RUN_DIR/$f" ]; then cp -p "$RUN_DIR/$f" "$KEEP.new/$f" || exit 1; fi
        done
        mv "$KEEP.new" "$KEEP" || exit 1
    fi
    "$LSBC" -o "$RUN_DIR/test.lsb" "$PATTERN" || exit 1
    [ -f "$RUN_DIR/test.lsb.map" ] || { echo "lsbc wrote no test.lsb.map"; exit 1; }
    if cmp -s "$RUN_DIR/test.lsb" "$TEST_RUN_DIR/test.lsb"; then
        echo "the foreign script is the build's own: the fixture would prove nothing"
        exit 1
    fi
    echo "build/run/test.lsb is now $(basename "$PATTERN")'s (kept the user's in $KEEP)"
    ;;
cleanup)
    [ -d "$KEEP" ] || { echo "nothing kept in $KEEP"; exit 1; }
    rm -f "$RUN_DIR/test.lsb" "$RUN_DIR/test.lsb.map"
    for f in test.lsb test.lsb.map; do
        if [ -e "$KEEP/$f" ]; then cp -p "$KEEP/$f" "$RUN_DIR/$f" || exit 1; fi
    done
    rm -rf "$KEEP"
    echo "build/run/test.lsb put back as it was"
    ;;
*)
    echo "usage: foreign_run_script.sh setup|cleanup RUN_DIR TEST_RUN_DIR KEEP [LSBC PATTERN]"
    exit 2
    ;;
esac
