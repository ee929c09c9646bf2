#!/usr/bin/env bash
# Runs the given command (the test suite) with fuzzing beside it: the fuzz build, every kept input
# replayed under the sanitizers, and every target for FUZZ_SECONDS seconds (60) each, as
# scripts/fuzz.sh does. The fuzzers are CPU-bound and the suite mostly waits on processes, sockets
# and timers, so the fuzz side runs at a low priority and takes what the suite leaves. Fails when
# the command or the fuzzing fails.
#
#   bash scripts/fuzz-ci.sh ctest --preset default -j 8
set -uo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipped"
  exec "$@"
fi

mkdir -p build-fuzz/logs
log=build-fuzz/logs/ci.log
began=$SECONDS
cores=$(nproc)
FUZZ_PARALLEL="${FUZZ_PARALLEL:-$cores}" FUZZ_BUILD_JOBS="${FUZZ_BUILD_JOBS:-$cores}" FUZZ_NICE="${FUZZ_NICE:-15}" \
  nice -n "${FUZZ_NICE:-15}" bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}" >"$log" 2>&1 &
fuzzing=$!

"$@"
status=$?
echo "fuzz: the suite ended after $((SECONDS - began)) s; waiting for the fuzzers"
wait "$fuzzing"
fuzz_status=$?

# The fuzz log without the build's progress lines.
grep -Ev '^\[[0-9]+/[0-9]+\] ' "$log" || true
echo "fuzz: done after $((SECONDS - began)) s (exit $fuzz_status)"
if [ -n "${PPID:-}" ]; then
  echo "test: the run has taken $(ps -o etimes= -p "$PPID" | tr -d ' ') s so far"
fi
[ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
