#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux suite (with the
# fuzzers beside it), then the Windows program and its tests under wine. Each part runs and reports
# even when the one before it failed; the run fails at the end if either did.
set -uo pipefail
cd "$(dirname "$0")/.."

# The corpus of real files and the Windows SDK live in `shared/` beside the checkout (or beside the
# folder of worktrees holding it), where the configure steps look for them; a plain clone has
# neither, and says so first.
corpus=""
windows_sdk=""
for shared in ../shared ../../shared; do
  if [ -z "$corpus" ] && [ -d "$shared/corpus" ]; then corpus="$shared/corpus"; fi
  if [ -z "$windows_sdk" ] && [ -f "$shared/windows-sdk/mingw64-sdk.tar.zst" ]; then
    windows_sdk="$shared/windows-sdk/mingw64-sdk.tar.zst"
  fi
done
if [ -z "$windows_sdk" ] && [ -f build-windows/mingw64-sdk/toolchain-mingw64.cmake ]; then
  windows_sdk=build-windows/mingw64-sdk
fi
if [ -z "$corpus" ]; then
  echo "test: no shared/corpus beside the checkout: the tests that read real route files, tiles and styles skip"
fi
if [ -z "$windows_sdk" ]; then
  echo "test: no shared/windows-sdk beside the checkout: the Windows program and its tests are skipped"
fi

bash scripts/setup.sh || exit 1
export QT_QPA_PLATFORM=offscreen
# Cache hits in any clone: paths inside the checkout are hashed relative to it, and the build
# folder's own path is left out of the debug information's hash.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Most tests wait on processes, sockets and timers rather than compute, so a few per core keep
# the cores busy; the suite is built to pass on a loaded two-core machine.
jobs=$(( $(nproc) * 4 ))
if [ "$jobs" -gt 16 ]; then jobs=16; fi

linux="passed"
if ! { cmake --preset default && cmake --build --preset default; }; then
  linux="did not build"
# The fuzzers run beside the suite. The longest tests start first (their COST, then the times
# ctest keeps from the last run in the build folder).
elif ! bash scripts/fuzz-ci.sh ctest --preset default -j "$jobs"; then
  linux="failed"
fi

# The Windows program and its tests, cross-built and run under wine; its test preset ends its
# wine servers when done, and this makes sure of it when a test was cut short.
stop_wine() {
  local server
  server=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
  for prefix in build-windows/wineprefix*; do
    if [ -d "$prefix" ]; then WINEPREFIX="$PWD/$prefix" "$server" -k 2>/dev/null || true; fi
  done
}
windows="passed"
if [ -z "$windows_sdk" ]; then
  windows="skipped (no Windows SDK)"
else
  trap stop_wine EXIT
  if ! { cmake --preset windows && cmake --build --preset windows; }; then
    windows="did not build"
  # A loaded machine can make wine miss a step now and then: the tests that failed run once more,
  # said in the log, and that second run decides (a test that fails every time still fails).
  elif ! ctest --preset windows -j "$jobs"; then
    echo "test: Windows tests failed under wine; running the failed ones once more" >&2
    if ! ctest --preset windows --rerun-failed; then
      windows="failed"
    fi
  fi
fi

echo "test: Linux $linux; Windows $windows"
[ "$linux" = "passed" ] && { [ "$windows" = "passed" ] || [ -z "$windows_sdk" ]; }
