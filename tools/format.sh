#!/bin/sh
# format.sh: formats the C and C++ changes of this branch with the root
# .clang-format (clang-format 14), leaving everything else as it is.
#
#   tools/format.sh            format the lines changed against main
#   tools/format.sh --check    only report: prints the changes the style wants
#                              and exits 1 if there are any
#   tools/format.sh --whole    format the whole of every file changed against main
#   (--base REF compares against REF instead of main)
#
# Only what differs from the merge base with main (committed, staged or not)
# is touched, so branches in flight keep their diffs small. Needs
# clang-format-14 (tools/install-deps.sh installs it).
set -e
cd "$(dirname "$0")/.."

mode=lines
check=0
base=main
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --whole) mode=whole ;;
    --base) base="$2"; shift ;;
    *) echo "format.sh: unknown argument $1 (use --check, --whole, --base REF)" >&2; exit 2 ;;
  esac
  shift
done

CLANG_FORMAT=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$CLANG_FORMAT" ]; then
  echo "format.sh: clang-format-14 not found; run tools/install-deps.sh" >&2
  exit 2
fi
mergebase=$(git merge-base "$base" HEAD)
pattern='*.c *.cc *.cpp *.h *.hpp'

if [ "$mode" = lines ]; then
  # git clang-format formats only the changed lines; --diff prints instead.
  if [ "$check" = 1 ]; then
    out=$(git clang-format-14 --binary "$CLANG_FORMAT" --diff "$mergebase" -- $pattern) || true
    case "$out" in
      ""|"no modified files to format"|"clang-format did not modify any files") exit 0 ;;
    esac
    printf '%s\n' "$out"
    echo "format.sh: the lines above are not in the tree's style (run tools/format.sh)" >&2
    exit 1
  fi
  git clang-format-14 --binary "$CLANG_FORMAT" -f "$mergebase" -- $pattern || true
  exit 0
fi

# Whole files: every C/C++ file changed against the merge base that still exists.
files=$(git diff --name-only --diff-filter=ACMR "$mergebase" -- $pattern)
[ -n "$files" ] || exit 0
status=0
for f in $files; do
  if [ "$check" = 1 ]; then
    if ! "$CLANG_FORMAT" --style=file "$f" | diff -u "$f" - >/dev/null; then
      "$CLANG_FORMAT" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true
      status=1
    fi
  else
    "$CLANG_FORMAT" --style=file -i "$f"
  fi
done
[ "$status" = 0 ] || echo "format.sh: the files above are not in the tree's style" >&2
exit "$status"
