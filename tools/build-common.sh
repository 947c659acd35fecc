# build-common.sh: sourced by run.sh, test.sh and update-references.sh:
# installs what is missing and configures the optimised build in build/.
# With QUIET_DEPS set, says nothing when no package is missing.
cd "$(dirname "$0")/.."
./tools/install-deps.sh ${QUIET_DEPS:+--quiet}
JOBS=$(nproc)
[ "$JOBS" -gt 8 ] && JOBS=8
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESTBED_WERROR=ON >/dev/null

# with_display CMD...: runs CMD on the display, or under Xvfb when there is none.
with_display() {
  if [ -n "$DISPLAY" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}
