#!/usr/bin/env bash
# Cross-compiles every Windows-only source (platform layer, runner, resources) with mingw-w64
# into a console check program, and runs it under wine when wine is installed.
# Usage: scripts/windows_check.sh [build folder]   (default build/windows_check)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/windows_check}"

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v x86_64-w64-mingw32-windres >/dev/null; then
  echo "windows_check: mingw-w64 is missing (scripts/setup.sh installs g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

# Suites run at once on one machine share this folder and its wine prefix, and one run's
# `wineserver -k` would end another's wine: one run at a time.
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9

cmake -S "$root/apps/desktop/windows/windows_check" -B "$out" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out"
echo "windows_check: compiled $out/windows_check.exe"

wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then wine="$candidate"; break; fi
done
if [ -z "$wine" ]; then
  echo "windows_check: wine is not installed; compiled only"
  exit 0
fi

# A private prefix beside the build, made once; no desktop integration, no debug noise.
export WINEPREFIX="$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
runner=()
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # The window checks need a window station; everything else runs without one.
  runner=("$(dirname "$0")/xvfb_run.sh")
fi
status=0
"${runner[@]}" "$wine" "$out/windows_check.exe" || status=$?
for server in wineserver64 /usr/lib/wine/wineserver64 wineserver; do
  if command -v "$server" >/dev/null 2>&1; then "$server" -k 2>/dev/null || true; break; fi
done
exit $status
