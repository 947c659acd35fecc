#!/bin/sh
# update-references.sh: remakes the replay harness's reference screenshots
# (tests/replay/reference/) and the README's two screenshots (docs/images/)
# from the current build. Run it when the look changes on purpose, look at
# the images, and commit them. The harness draws the overlay's figures on the
# pattern's clock (FPS 60.00, IPS from the frames' instructions), so on an
# unchanged tree it writes the same files again: `git status` stays clean.
set -e
. "$(dirname "$0")/build-common.sh"
cmake --build build -j"$JOBS" --target replay rundir
with_display ./build/tests/replay/replay --update tests/replay/reference
mkdir -p docs/images
cp tests/replay/reference/walked.png docs/images/close_view.png
cp tests/replay/reference/overview.png docs/images/overview.png
echo "update-references: done; look at tests/replay/reference/*.png and docs/images/*.png"
