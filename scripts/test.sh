#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux suite with the
# fuzzers beside it, and the Windows program (built beside the Linux side) and its tests under
# wine. Each part runs and reports even when another failed; the run fails at the end if one did.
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

# Each phase says when it ended, in seconds from the start of the run.
phase() { echo "test: $1 after $SECONDS s"; }

# The Windows program and its tests are cross-built beside the Linux build and suite, at a lower
# priority: the Linux side goes first, and the Windows compile takes the cores the Linux link
# steps and the suite (which mostly waits on processes and timers) leave. Its log is shown once
# the Linux suite is done; its tests run then, after the build.
windows_log=build-windows/logs/ci.log
windows_build=""
if [ -n "$windows_sdk" ]; then
  mkdir -p build-windows/logs
  ( cmake --preset windows && nice -n 10 cmake --build --preset windows -j "$(nproc)" ) >"$windows_log" 2>&1 &
  windows_build=$!
fi

source scripts/fuzz-ci.sh
linux="passed"
if ! { cmake --preset default && cmake --build --preset default; }; then
  linux="did not build"
  phase "the Linux build failed"
else
  phase "the Linux build is done"
  # The fuzzers run beside the suite. The longest tests start first (their COST, then the times
  # ctest keeps from the last run in the build folder).
  fuzz_ci_start
  if ! ctest --preset default -j "$jobs"; then
    linux="failed"
  fi
  phase "the Linux suite is done"
fi

# The Windows tests under wine; its test preset ends its wine servers when done, and this makes
# sure of it when a test was cut short.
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
  wait "$windows_build"
  built=$?
  # The build's log without its progress lines.
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$windows_log" || true
  if [ "$built" -ne 0 ]; then
    windows="did not build"
    phase "the Windows build failed"
  else
    phase "the Windows build is done"
    # A loaded machine can make wine miss a step now and then: the tests that failed run once
    # more, said in the log, and that second run decides (a test that fails every time still
    # fails).
    if ! ctest --preset windows -j "$jobs"; then
      echo "test: Windows tests failed under wine; running the failed ones once more" >&2
      if ! ctest --preset windows --rerun-failed; then
        windows="failed"
      fi
    fi
    phase "the Windows tests are done"
  fi
fi

if [ -n "$fuzz_ci_pid" ]; then
  if ! fuzz_ci_finish; then
    [ "$linux" = "passed" ] && linux="failed (fuzzing)"
  fi
  phase "the fuzzing is done"
fi

echo "test: Linux $linux; Windows $windows"
[ "$linux" = "passed" ] && { [ "$windows" = "passed" ] || [ -z "$windows_sdk" ]; }
