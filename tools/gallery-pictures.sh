#!/bin/sh
# gallery-pictures.sh: remakes docs/images/gallery/NAME.png, a picture of each
# gallery pattern (patterns/gallery/NAME.pat) in the test bed's overview after
# five seconds, through the replay harness on the real program. Run it when a
# gallery pattern or the look changes, look at the pictures, commit them.
set -e
. "$(dirname "$0")/build-common.sh"
cmake --build build -j"$JOBS" --target replay rundir gallery
mkdir -p docs/images/gallery
for lsb in build/patterns/gallery/*.lsb; do
  name=$(basename "$lsb" .lsb)
  with_display ./build/tests/replay/replay --picture "$lsb" "docs/images/gallery/$name.png" \
    --frames 300 --half 2>/dev/null
  echo "gallery-pictures: docs/images/gallery/$name.png"
done
