#!/bin/sh
# docs_commands.sh: the commands the pages show, run as a reader types them.
# For each page (README.md, CONTRIBUTING.md, docs/*.md), in a scratch folder
# of its own:
#   - HOME is a scratch folder, so `~/patterns` is the page's own;
#   - "the clone" is a scratch folder holding the tree's files (linked) and a
#     build/ of the suite's build (linked), whose build/run is a fresh set of
#     links to build/test-run: what a page writes there stays there;
#   - the clone's tools/run.sh stands in for the real one: the build is the
#     suite's own, and the test bed runs 2 frames into a capture instead of
#     until its window is closed (with a display it opens its window for
#     them). So `run.sh --watch mine.pat` checks that the test bed takes the
#     options and opens, compiles and runs the file from where it was named;
#   - the page's ```sh blocks run top to bottom in one shell that starts in
#     the clone: each line one command, which must end with status 0;
#   - a ```pat NAME.pat block is also saved as ~/patterns/NAME.pat where it
#     stands on the page (after the commands above it, before those below);
#   - an ```output block is what the command just before it printed: each
#     of its lines matches a line of that output, in order, `...` standing
#     for any text within a line and a line of `...` alone for any lines.
# ```sh fragment blocks are not run: the suite itself, installs, long
# builds (the core's install is run by the embed_install test).
# A failure names the page, its line, the command and its output.
# Usage: docs_commands.sh SOURCE_DIR BUILD_DIR
# Needs the built test bed and tools in BUILD_DIR, awk and a POSIX shell.
set -u
SRC=$(cd "$1" && pwd)
BUILD=$(cd "$2" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

# The shell script that runs one page's blocks (on standard output).
page_script() {
    awk -v page="$1" '
    function quote(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }
    /^[ \t]*```/ {
        line = $0
        sub(/^[ \t]*/, "", line)
        if (!inside) {
            inside = 1
            indent = match($0, /[^ \t]/) - 1
            info = line
            sub(/^`+[ \t]*/, "", info)
            sub(/[ \t]+$/, "", info)
            n = split(info, word, /[ \t]+/)
            kind = word[1]
            if (kind == "sh" && n > 1 && word[2] == "fragment") kind = "skip"
            if (kind == "pat" && n > 1 && word[2] ~ /^[A-Za-z0-9_-]+\.pat$/) {
                name = word[2]
                print "mkdir -p \"$HOME/patterns\" && cat >\"$HOME/patterns/" name "\" <<\047DOCS_EOF\047"
                kind = "save"
            } else if (kind == "output") {
                print "docs_expect " quote(page ":" NR) " <<\047DOCS_EOF\047"
            }
            start = NR
            pending = ""
            next
        }
        inside = 0
        if (kind == "save" || kind == "output") print "DOCS_EOF"
        next
    }
    !inside { next }
    {
        text = substr($0, indent + 1)
        if (kind == "save" || kind == "output") { print text; next }
        if (kind != "sh") next
        if (pending == "") at = NR
        if (text ~ /\\$/) { pending = pending substr(text, 1, length(text) - 1) " "; next }
        text = pending text
        pending = ""
        if (text ~ /^[ \t]*(#.*)?$/) next
        print "DOCS_AT=" quote(page ":" at)
        print "DOCS_CMD=" quote(text)
        print "{"
        print text
        print "} >\"$DOCS_OUT\" 2>&1 </dev/null"
        print "docs_ran $?"
    }'
}

# The pieces every page's script runs with.
cat >"$WORK/prelude.sh" <<'PRELUDE'
# docs_ran STATUS: the command just run ended with STATUS.
docs_ran() {
    [ "$1" -eq 0 ] && return 0
    echo "FAIL: $DOCS_AT: \`$DOCS_CMD\` ended with status $1; its output:"
    sed 's/^/    /' "$DOCS_OUT"
    exit 1
}
# docs_expect WHERE: the lines on standard input against the last output.
docs_expect() {
    if ! awk -v where="$1" '
        function glob(p,   r, i, c) {
            r = "^"
            for (i = 1; i <= length(p); i++) {
                if (substr(p, i, 3) == "...") { r = r ".*"; i += 2; continue }
                c = substr(p, i, 1)
                if (c ~ /[][\\.^$*+?(){}|\/]/) r = r "\\" c; else r = r c
            }
            return r "$"
        }
        NR == FNR { want[++nw] = $0; next }
        { got[++ng] = $0 }
        END {
            j = 1
            for (i = 1; i <= nw; i++) {
                if (want[i] == "...") {
                    if (i == nw) exit 0
                    while (j <= ng && got[j] !~ glob(want[i + 1])) j++
                    continue
                }
                if (j > ng || got[j] !~ glob(want[i])) {
                    printf "FAIL: %s: the output differs from the page at its line %d: expected \"%s\", got \"%s\"\n", where, i, want[i], (j > ng ? "(the end)" : got[j])
                    exit 1
                }
                j++
            }
            if (j <= ng) {
                printf "FAIL: %s: the output goes on past the page: \"%s\"\n", where, got[j]
                exit 1
            }
        }' /dev/stdin "$DOCS_OUT"; then
        echo "  the command: \`$DOCS_CMD\`; its output:"
        sed 's/^/    /' "$DOCS_OUT"
        exit 1
    fi
}
PRELUDE

# make_clone DIR: the clone a page's commands run in.
make_clone() {
    clone=$1
    mkdir -p "$clone/tools" "$clone/build/run"
    for entry in "$SRC"/* "$SRC"/.[!.]*; do
        [ -e "$entry" ] || continue
        case $(basename "$entry") in
        build* | tools | .git) ;;
        *) ln -s "$entry" "$clone/$(basename "$entry")" ;;
        esac
    done
    for tool in "$SRC"/tools/*; do
        [ "$(basename "$tool")" = run.sh ] || ln -s "$tool" "$clone/tools/$(basename "$tool")"
    done
    for entry in "$BUILD"/*; do
        case $(basename "$entry") in
        run) ;;
        *) ln -s "$entry" "$clone/build/$(basename "$entry")" ;;
        esac
    done
    for entry in "$BUILD"/test-run/*; do
        ln -s "$entry" "$clone/build/run/$(basename "$entry")"
    done
    cat >"$clone/tools/run.sh" <<'STANDIN'
#!/bin/sh
# Stands in for tools/run.sh in the docs test: the suite's own build, and
# 2 frames into a capture (a folder of PNGs) instead of a window kept open.
CLONE=$(cd "$(dirname "$0")/.." && pwd)
n=$(ls "$DOCS_CAPTURES" | wc -l)
out="$DOCS_CAPTURES/run$n"
mkdir -p "$out"
if [ $# -eq 0 ]; then
    cd "$CLONE/build/run" && exec ../testbed --capture 2 "$out"
fi
exec "$CLONE/build/testbed" --assets "$CLONE/build/run" --capture 2 "$out" "$@"
STANDIN
    chmod +x "$clone/tools/run.sh"
}

pages=0
for path in "$SRC/README.md" "$SRC/CONTRIBUTING.md" "$SRC"/docs/*.md; do
    [ -f "$path" ] || continue
    page=${path#"$SRC"/}
    pages=$((pages + 1))
    dir=$WORK/$(echo "$page" | tr / _)
    mkdir -p "$dir/home" "$dir/captures"
    make_clone "$dir/clone"
    {
        cat "$WORK/prelude.sh"
        page_script "$page" <"$SRC/$page"
        echo 'exit 0'
    } >"$dir/page.sh"
    commands=$(grep -c '^docs_ran \$?' "$dir/page.sh")
    if (cd "$dir/clone" && HOME="$dir/home" DOCS_OUT="$dir/out" DOCS_CAPTURES="$dir/captures" \
        sh "$dir/page.sh"); then
        runs=$(ls "$dir/captures" | wc -l)
        # Every stand-in run wrote its two frames.
        for run in "$dir"/captures/*; do
            [ -d "$run" ] || continue
            if [ "$(ls "$run" | wc -l)" -ne 2 ]; then
                echo "FAIL: $page: the test bed wrote $(ls "$run" | wc -l) frames into $run, not 2"
                failures=$((failures + 1))
            fi
        done
        echo "$page: $commands commands ran ($runs of them the test bed)"
    else
        failures=$((failures + 1))
    fi
done
[ "$pages" -gt 0 ] || { echo "FAIL: no pages under $SRC"; exit 1; }
if [ "$failures" -ne 0 ]; then
    echo "$failures page(s) failed"
    exit 1
fi
echo "docs_commands: every page's commands ran"
