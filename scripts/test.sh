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
