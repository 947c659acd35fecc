#!/bin/sh
# gallery-pictures.sh: remakes docs/images/gallery/NAME.png, a picture of each
# gallery pattern (patterns/gallery/NAME.pat) in the test bed's overview after
# five seconds, and docs/images/mirrored.png (the camera's mirror, from
# docs/images/mirrored.pat), through the replay harness on the real program.
# Run it when a gallery pattern or the look changes, look at the pictures,
# commit them.
set -e
. "$(dirname "$0")/build-common.sh"
cmake --build build -j"$JOBS" --target replay rundir gallery lsbc
mkdir -p docs/images/gallery
for lsb in build/patterns/gallery/*.lsb; do
  name=$(basename "$lsb" .lsb)
  with_display ./build/tests/replay/replay --picture "$lsb" "docs/images/gallery/$name.png" \
    --frames 300 --half 2>/dev/null
  echo "gallery-pictures: docs/images/gallery/$name.png"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
./build/tools/lsbc/lsbc -o "$work/mirrored.lsb" docs/images/mirrored.pat
with_display ./build/tests/replay/replay --picture "$work/mirrored.lsb" docs/images/mirrored.png \
  --frames 150 --half 2>/dev/null
echo "gallery-pictures: docs/images/mirrored.png"
