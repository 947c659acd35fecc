#!/bin/sh
# embed_install.sh: the core as a game gets it. From this source tree, in a
# scratch folder: configures the core alone (-DTESTBED_CORE_ONLY=ON, which
# must look for nothing of the engine), builds and installs it into a prefix,
# builds examples/embed against that prefix only -- through
# find_package(VantorraCore) and through pkg-config vantorra-core -- and runs
# the host on the gallery's patterns, on a compiled .lsb with a good and a
# broken source map, on BulletML files, on a pattern that does not compile
# and on one that stops with a fatal script error. Also checks that the
# normal build installs the same files and gives the core's sources no
# include path of the engine's.
# Every command of docs/embedding.md is one of these.
# Usage: embed_install.sh SOURCE_DIR BUILD_DIR LSBC
# Needs cmake, a C++20 compiler, pkg-config and expat's development files.
set -u
SRC=$1 BUILD=$2 LSBC=$3
HERE=$SRC/tests/embed
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
JOBS=$(nproc 2>/dev/null || echo 4)
PREFIX=$WORK/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# run LOG CMD...: runs CMD with its output into LOG, shown when it fails.
run() {
    log=$1
    shift
    "$@" >"$log" 2>&1
    status=$?
    [ "$status" -eq 0 ] && return 0
    echo "FAIL: $* (status $status):"
    cat "$log"
    failures=$((failures + 1))
    return 1
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "embed_install: all checks passed"
    exit 0
}

# --- the core alone, built and installed ------------------------------------
cd "$WORK" || exit 1
run "$WORK/configure.txt" cmake -S "$SRC" -B build-core -DTESTBED_CORE_ONLY=ON \
    -DCMAKE_BUILD_TYPE=Release || finish
# Nothing of the engine, the tests' or the benchmarks' packages was looked for.
# (expat's own module may ask pkg-config about expat; that is allowed.)
engine_packages='^(pkgcfg_lib_|__pkg_config_checked_)(SDL2|FREETYPE|PNG|GIFLIB|FFMPEG)|^(OPENGL_|GTest|GTEST|GMock|benchmark)'
if looked=$(grep -E -i "$engine_packages" build-core/CMakeCache.txt); then
    fail "the core-only configure looked for the engine's packages:"
    echo "$looked"
fi
run "$WORK/build.txt" cmake --build build-core -j"$JOBS" || finish
run "$WORK/install.txt" cmake --install build-core --prefix "$PREFIX" || finish

# The normal build installs the same files.
run "$WORK/install-full.txt" cmake --install "$BUILD" --prefix "$WORK/prefix-full"
(cd "$PREFIX" && find . | sort) >core-files.txt
(cd "$WORK/prefix-full" && find . | sort) >full-files.txt
cmp -s core-files.txt full-files.txt ||
    fail "the normal build installs other files: $(diff core-files.txt full-files.txt)"

for f in include/vantorra/pattern/pattern_run.h include/vantorra/pattern/pattern_file.h \
    lib/cmake/VantorraCore/VantorraCoreConfig.cmake lib/cmake/VantorraCore/VantorraCoreConfigVersion.cmake \
    lib/pkgconfig/vantorra-core.pc lib/libvantorra_pattern.a lib/libvantorra_bulletml.a \
    lib/libvantorra_lang.a lib/libvantorra_script.a lib/libvantorra_world.a lib/libvantorra_io.a; do
    [ -f "$PREFIX/$f" ] || fail "the install has no $f"
done

# Every installed header compiles on its own from the prefix alone: what a
# header includes is installed too.
find "$PREFIX/include/vantorra" -name '*.h' | sed "s|^$PREFIX/include/vantorra/||" | sort >headers.txt
[ -s headers.txt ] || fail "the install has no headers"
while read -r h; do
    printf '#include "%s"\n' "$h" | c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only \
        -I"$PREFIX/include/vantorra" -x c++ - >header.txt 2>&1 || {
        fail "the installed $h does not compile alone:"
        cat header.txt
    }
done <headers.txt

# The core's objects were compiled with the repository root as their one
# include path of the project's: nothing of stb, SDL2 or FreeType.
# engine_paths COMPILE_COMMANDS: the commands of the core's sources that name one.
engine_paths() {
    awk -v src="$SRC" '
        /"command":/ { command = $0 }
        /"file":/ {
            f = $0
            sub(/^[^:]*: *"/, "", f)
            sub(/".*$/, "", f)
            rel = substr(f, length(src) + 2)
            if (substr(f, 1, length(src) + 1) == src "/" &&
                rel ~ /^(io|world|script|lang|bulletml|pattern)\/[^\/]*$/ &&
                command ~ /stb|SDL2|freetype|libav/) print rel
        }' "$1"
}
for db in build-core/compile_commands.json "$BUILD/compile_commands.json"; do
    if [ ! -s "$db" ]; then
        fail "no $db"
        continue
    fi
    grep -q '"file": *"'"$SRC"'/pattern/pattern_run.cpp"' "$db" || fail "$db has no pattern_run.cpp"
    bad=$(engine_paths "$db")
    [ -z "$bad" ] || fail "the core is compiled with the engine's include paths in $db: $bad"
done

# --- the example against the install only -----------------------------------
run "$WORK/example.txt" cmake -S "$SRC/examples/embed" -B build-embed -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF || finish
grep -q "^VantorraCore_DIR:PATH=$PREFIX/lib/cmake/VantorraCore\$" build-embed/CMakeCache.txt ||
    fail "find_package found VantorraCore elsewhere: $(grep VantorraCore_DIR build-embed/CMakeCache.txt)"
run "$WORK/example-build.txt" cmake --build build-embed || finish
flags=build-embed/CMakeFiles/embed_host.dir/flags.make
# (an imported target's include path is a system one: -isystem)
grep -q -- "\(-I\|-isystem \)$PREFIX/include/vantorra" "$flags" ||
    fail "the example is not compiled against the prefix: $(grep CXX_INCLUDES "$flags")"
if grep -q -- "-I$SRC\|-isystem $SRC\|/usr/include/stb" "$flags"; then
    fail "the example is compiled against the source tree or stb: $(grep CXX_INCLUDES "$flags")"
fi
HOST=$WORK/build-embed/embed_host

# check_run NAME OUT: OUT is a whole run's report -- 600 frames, the three
# counts as numbers, the snapshot's run the same.
check_run() {
    grep -q '^frames: 600$' "$2" || fail "$1: no 'frames: 600'"
    for count in "live bullets" collisions semi-collisions; do
        grep -q "^$count: [0-9][0-9]*\$" "$2" || fail "$1: no '$count: N'"
    done
    grep -q '^snapshot: the same run$' "$2" || fail "$1: the restored run is not the same"
    [ "$(wc -l <"$2")" -eq 5 ] || fail "$1: more than the report on standard output"
}
# host NAME ARGS...: runs the host; its output in NAME.out, NAME.err, its
# status in STATUS.
host() {
    name=$1
    shift
    "$HOST" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"
    STATUS=$?
}
count() { sed -n "s/^$2: //p" "$WORK/$1.out"; }

ran=0
for pat in "$SRC"/patterns/gallery/*.pat; do
    name=gallery-$(basename "$pat" .pat)
    host "$name" "$pat" 7
    if [ "$STATUS" -ne 0 ]; then
        fail "$name: status $STATUS: $(cat "$WORK/$name.err")"
        continue
    fi
    check_run "$name" "$WORK/$name.out"
    [ -s "$WORK/$name.err" ] && fail "$name: said on standard error: $(cat "$WORK/$name.err")"
    ran=$((ran + 1))
done
[ "$ran" -ge 1 ] || fail "no gallery pattern ran"
# A ring every 30 frames that flies for longer than that: bullets are live.
[ "$(count gallery-rings 'live bullets')" -gt 0 ] 2>/dev/null || fail "rings.pat: no live bullets at the end"

# The bullet passes on several threads give the same run.
host storm-threads "$SRC/patterns/gallery/storm.pat" 7 4
cmp -s "$WORK/storm-threads.out" "$WORK/gallery-storm.out" ||
    fail "storm.pat on 4 threads differs from 1: $(cat "$WORK/storm-threads.out" "$WORK/storm-threads.err")"

# The same pattern compiled by lsbc (.lsb with its map) runs the same; a map
# beside it that is broken is a warning, and the script runs without it.
run "$WORK/lsbc.txt" "$LSBC" -o "$WORK/rings.lsb" "$SRC/patterns/gallery/rings.pat"
host rings-lsb "$WORK/rings.lsb" 7
cmp -s "$WORK/rings-lsb.out" "$WORK/gallery-rings.out" || fail "rings.lsb runs otherwise than rings.pat"
[ -s "$WORK/rings-lsb.err" ] && fail "rings.lsb: said on standard error: $(cat "$WORK/rings-lsb.err")"
echo "not a source map" >"$WORK/rings.lsb.map"
host rings-badmap "$WORK/rings.lsb" 7
[ "$STATUS" -eq 0 ] || fail "rings.lsb with a broken map: status $STATUS"
grep -q '^script: ignoring the source map' "$WORK/rings-badmap.err" ||
    fail "rings.lsb with a broken map: no warning: $(cat "$WORK/rings-badmap.err")"
cmp -s "$WORK/rings-badmap.out" "$WORK/gallery-rings.out" || fail "rings.lsb with a broken map runs otherwise"

# BulletML, translated and compiled in the host's process: our own file, and
# the format's samples where Debian's libbulletml-dev put them.
for xml in "$HERE/spread.xml" /usr/share/doc/libbulletml-dev/doc/sample/*.xml; do
    [ -f "$xml" ] || continue
    name=xml-$(basename "$xml" .xml | tr -c 'A-Za-z0-9_\n' _)
    host "$name" "$xml"
    if [ "$STATUS" -ne 0 ]; then
        fail "$(basename "$xml"): status $STATUS: $(cat "$WORK/$name.err")"
        continue
    fi
    check_run "$(basename "$xml")" "$WORK/$name.out"
done
[ "$(count xml-spread 'live bullets')" -gt 0 ] 2>/dev/null || fail "spread.xml: no live bullets at the end"

# A pattern that does not compile: its message with file:line:col, status 1.
host broken "$HERE/broken.pat"
[ "$STATUS" -eq 1 ] || fail "broken.pat: status $STATUS, not 1"
grep -q "broken\.pat:[0-9]*:[0-9]*: error: " "$WORK/broken.err" ||
    fail "broken.pat: no located error: $(cat "$WORK/broken.err")"
[ -s "$WORK/broken.out" ] && fail "broken.pat: a report for a pattern that does not compile"

# A fatal script error: its one line, naming the source, status 3.
host faulty "$HERE/faulty.pat"
[ "$STATUS" -eq 3 ] || fail "faulty.pat: status $STATUS, not 3"
grep -q "^script error: slot [0-9]* (OpDiv in update) at .*faulty\.pat:[0-9]*:[0-9]*: integer division by zero\$" \
    "$WORK/faulty.err" || fail "faulty.pat: not the fault's line: $(cat "$WORK/faulty.err")"

host usage
[ "$STATUS" -eq 2 ] || fail "no file: status $STATUS, not 2"

# --- pkg-config ------------------------------------------------------------
export PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig"
pc_flags=$(pkg-config --cflags --libs --static vantorra-core) || fail "pkg-config does not take vantorra-core.pc"
case "$pc_flags" in
*-I"$PREFIX"/lib/pkgconfig/../../include/vantorra* | *-I"$PREFIX"/include/vantorra*) ;;
*) fail "pkg-config's flags do not name the prefix: $pc_flags" ;;
esac
case "$pc_flags" in *-lexpat*) ;; *) fail "pkg-config --static gives no expat: $pc_flags" ;; esac
# shellcheck disable=SC2086
run "$WORK/pc-build.txt" c++ -std=c++20 -O2 -Wall -Wextra -Werror "$SRC/examples/embed/embed_host.cpp" \
    -o "$WORK/embed_host_pc" $pc_flags
if [ -x "$WORK/embed_host_pc" ]; then
    "$WORK/embed_host_pc" "$SRC/patterns/gallery/rings.pat" 7 >"$WORK/pc.out" 2>&1 || fail "the pkg-config build: status $?"
    cmp -s "$WORK/pc.out" "$WORK/gallery-rings.out" || fail "the pkg-config build runs otherwise: $(cat "$WORK/pc.out")"
fi
# The prefix moved elsewhere: the file names where it lies now.
mv "$PREFIX" "$WORK/moved"
moved=$(PKG_CONFIG_PATH="$WORK/moved/lib/pkgconfig" pkg-config --cflags vantorra-core)
case "$moved" in *"$WORK/moved/"*) ;; *) fail "a moved prefix's vantorra-core.pc names another place: $moved" ;; esac

finish
