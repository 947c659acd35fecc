#!/bin/sh
# bulletml-pictures.sh: remakes docs/images/bulletml/NAME.png, a picture of
# six BulletML files of the corpus Debian packages (libbulletml-dev's samples,
# by Kenta Cho) in the test bed's overview after five seconds at rank 0.5,
# through the replay harness on the real program. Needs libbulletml-dev
# (tools/install-deps.sh). Run it when the look or the translation changes,
# look at the pictures, commit them.
set -e
. "$(dirname "$0")/build-common.sh"
cmake --build build -j"$JOBS" --target replay rundir lsbc
samples=/usr/share/doc/libbulletml-dev/doc/sample
mkdir -p docs/images/bulletml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "[Progear]_round_5_boss_last_round_wave" "[Psyvariar]_X-A_boss_winder" \
            "[Guwange]_round_2_boss_circle_fire" "[Progear]_round_6_boss_parabola_shot" \
            "[1943]_rolling_fire" "[Psyvariar]_X-B_colony_shape_satellite"; do
  out=$(echo "$name" | tr -d '[]' | tr 'A-Z-' 'a-z_')
  ./build/tools/lsbc/lsbc --fixed-rand 0.5 -o "$work/$out.lsb" "$samples/$name.xml"
  with_display ./build/tests/replay/replay --picture "$work/$out.lsb" "docs/images/bulletml/$out.png" \
    --frames 300 --half 2>/dev/null
  echo "bulletml-pictures: docs/images/bulletml/$out.png"
done
