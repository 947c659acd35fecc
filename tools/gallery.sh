#!/bin/sh
# gallery.sh: the gallery of patterns (patterns/gallery/).
#   tools/gallery.sh              lists them: each name and what it shows
#                                 (the first sentence of its opening comment)
#   tools/gallery.sh NAME [OPTIONS]
#                                 opens patterns/gallery/NAME.pat in the test
#                                 bed through tools/run.sh (which builds what
#                                 is missing), watched, so an edit shows at
#                                 once; OPTIONS as the test bed takes them
#                                 (--seed S, --view field, --capture N OUT ...)
#   tools/gallery.sh --help       this text
# An unknown NAME is said, with the names there are; status 2.
set -e
TOOLS=$(dirname "$0")
GALLERY=$(cd "$TOOLS/.." && pwd)/patterns/gallery

usage() {
  sed -n '2,11s/^# \{0,1\}//p' "$0"
}

list() {
  for f in "$GALLERY"/*.pat; do
    name=$(basename "$f" .pat)
    # "// NAME.pat: what it shows. More ..." -> "what it shows"
    what=$(awk '!/^\/\//{exit} {sub(/^\/\/ */, ""); text = text " " $0}
                END {sub(/^ *[^:]*: */, "", text); sub(/\. .*/, "", text); sub(/\.$/, "", text); print text}' "$f")
    printf '%-14s %s\n' "$name" "$what"
  done
}

case "${1:-}" in
  "") list ;;
  --help | -h) usage ;;
  -*)
    echo "gallery.sh: unknown option $1" >&2
    usage >&2
    exit 2
    ;;
  *)
    name=$1
    shift
    if [ ! -f "$GALLERY/$name.pat" ]; then
      echo "gallery.sh: no pattern \"$name\" in patterns/gallery; there are:" >&2
      list >&2
      exit 2
    fi
    exec "$TOOLS/run.sh" --watch "$@" "$GALLERY/$name.pat"
    ;;
esac
