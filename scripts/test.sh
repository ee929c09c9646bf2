#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
# Cache hits in any clone: paths inside the checkout are hashed relative to it, and the build
# folder's own path is left out of the debug information's hash.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default
cmake --build --preset default
# Most tests wait on processes, sockets and timers rather than compute, so a few per core keep
# the cores busy; the suite is built to pass on a loaded two-core machine.
jobs=$(( $(nproc) * 4 ))
if [ "$jobs" -gt 16 ]; then jobs=16; fi
# The fuzzers run beside the suite.
bash scripts/fuzz-ci.sh ctest --preset default -j "$jobs"

# The Windows program and its tests, cross-built and run under wine; its test preset ends its
# wine servers when done, and this makes sure of it when a test was cut short.
stop_wine() {
  local server
  server=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
  for prefix in build-windows/wineprefix*; do
    if [ -d "$prefix" ]; then WINEPREFIX="$PWD/$prefix" "$server" -k 2>/dev/null || true; fi
  done
}
trap stop_wine EXIT
cmake --preset windows
cmake --build --preset windows
# A loaded machine can make wine miss a step now and then: the tests that failed run once more,
# said in the log, and that second run decides (a test that fails every time still fails).
if ! ctest --preset windows -j "$jobs"; then
  echo "test.sh: Windows tests failed under wine; running the failed ones once more" >&2
  ctest --preset windows --rerun-failed
fi
