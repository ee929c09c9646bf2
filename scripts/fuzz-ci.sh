#!/usr/bin/env bash
# Runs the given command (the test suite) with fuzzing beside it: the fuzz build, every kept input
# replayed under the sanitizers, and every target for FUZZ_SECONDS seconds (60) each, as
# scripts/fuzz.sh does. The fuzzers are CPU-bound and the suite mostly waits on processes, sockets
# and timers, so the fuzz side runs at a low priority and takes what the suite leaves. Fails when
# the command or the fuzzing fails.
#
#   bash scripts/fuzz-ci.sh ctest --preset default -j 8
#
# Sourced (as scripts/test.sh does), it only defines fuzz_ci_start, which starts the fuzzing in
# the background, and fuzz_ci_finish, which waits for it, prints its log and fails as it did.
fuzz_ci_pid=""
fuzz_ci_began=$SECONDS

fuzz_ci_start() {
  fuzz_ci_began=$SECONDS
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ is not installed; skipped"
    return 0
  fi
  mkdir -p build-fuzz/logs
  local cores
  cores=$(nproc)
  # The fuzz build at niceness 10, beside the Windows build at the same; the fuzzers 5 lower
  # still (15), taking what the suite and the builds leave.
  FUZZ_PARALLEL="${FUZZ_PARALLEL:-$cores}" FUZZ_BUILD_JOBS="${FUZZ_BUILD_JOBS:-$cores}" FUZZ_NICE="${FUZZ_NICE:-5}" \
    nice -n 10 bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}" >build-fuzz/logs/ci.log 2>&1 &
  fuzz_ci_pid=$!
}

fuzz_ci_finish() {
  [ -n "$fuzz_ci_pid" ] || return 0
  echo "fuzz: waiting for the fuzzers ($((SECONDS - fuzz_ci_began)) s since they started)"
  wait "$fuzz_ci_pid"
  local status=$?
  # The fuzz log without the build's progress lines.
  grep -Ev '^\[[0-9]+/[0-9]+\] ' build-fuzz/logs/ci.log || true
  echo "fuzz: done after $((SECONDS - fuzz_ci_began)) s (exit $status)"
  return "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  cd "$(dirname "$0")/.."
  fuzz_ci_start
  "$@"
  status=$?
  fuzz_ci_finish
  fuzz_status=$?
  [ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
fi
