# build-common.sh: sourced by run.sh, test.sh and update-references.sh:
# installs what is missing and configures the optimised build in build/.
# With QUIET_DEPS set, says nothing when no package is missing. JOBS is
# the build's job count.
cd "$(dirname "$0")/.."
./tools/install-deps.sh ${QUIET_DEPS:+--quiet}
# JOBS=N in the environment limits the build to N jobs; else the cores, at
# most 8.
if [ -z "${JOBS:-}" ]; then
  JOBS=$(nproc)
  if [ "$JOBS" -gt 8 ]; then JOBS=8; fi
elif ! [ "$JOBS" -gt 0 ] 2>/dev/null; then
  echo "$(basename "$0"): JOBS takes a job count above 0, not \"$JOBS\"" >&2
  exit 2
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESTBED_WERROR=ON >/dev/null

# with_display CMD...: runs CMD on the display, or under Xvfb when there is none.
with_display() {
  if [ -n "$DISPLAY" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}
