#!/usr/bin/env bash
# Runs the whole suite several times at once, in random order, beside a CPU hog, and prints every
# test that failed in any run. A test that passes here does not depend on how fast the machine is.
#
#   scripts/stress-tests.sh [runs]
#
# Settings (environment):
#   STRESS_JOBS   tests each run starts at once        (default: half the CPUs, at least 2)
#   STRESS_HOGS   busy loops beside the runs           (default: half the CPUs, at least 1)
#   STRESS_CPUS   CPU list to pin everything to, as for taskset, e.g. 0,1 for a two-core machine
#   STRESS_BUILD  build folder                          (default: build)
#   STRESS_LABELS only tests whose label matches this ctest -L expression
# The build is brought up to date first. On a shared machine run it under `nice -n 10`.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
cpus=$(nproc)
half=$(( cpus / 2 ))
jobs=${STRESS_JOBS:-$(( half > 2 ? half : 2 ))}
hogs=${STRESS_HOGS:-$(( half > 1 ? half : 1 ))}
build=${STRESS_BUILD:-build}
pin=()
if [ -n "${STRESS_CPUS:-}" ]; then pin=(taskset -c "$STRESS_CPUS"); fi
filter=()
if [ -n "${STRESS_LABELS:-}" ]; then filter=(-L "$STRESS_LABELS"); fi

export QT_QPA_PLATFORM=offscreen
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset default; fi
cmake --build "$build"

out=$(mktemp -d "${TMPDIR:-/tmp}/stress-tests.XXXXXX")
hog_pids=()
run_pids=()
cleanup() {
    for p in "${hog_pids[@]}" "${run_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for _ in $(seq "$hogs"); do
    "${pin[@]}" sh -c 'while :; do :; done' &
    hog_pids+=("$!")
done

echo "stress: $runs runs of $jobs jobs each, $hogs busy loops${STRESS_CPUS:+, on CPUs $STRESS_CPUS}; logs in $out"
started=$(date +%s)
for i in $(seq "$runs"); do
    # Each run keeps its own ctest records, so runs never write over each other's lists.
    "${pin[@]}" ctest --test-dir "$build" -j "$jobs" --schedule-random --output-on-failure \
        "${filter[@]}" --output-junit "$out/run-$i.xml" > "$out/run-$i.log" 2>&1 &
    run_pids+=("$!")
done

failed_runs=0
for i in "${!run_pids[@]}"; do
    if ! wait "${run_pids[$i]}"; then failed_runs=$(( failed_runs + 1 )); fi
done
run_pids=()
elapsed=$(( $(date +%s) - started ))

# ctest lists each failed test as "<n> - <name> (<reason>)" after "The following tests FAILED:".
failures=$(for i in $(seq "$runs"); do
    sed -n '/The following tests FAILED:/,$p' "$out/run-$i.log" | sed -nE 's/^[[:space:]]*[0-9]+ - (.*)$/\1/p'
done | sort | uniq -c | sort -rn)

totals=$(for i in $(seq "$runs"); do grep -E 'tests passed, [0-9]+ tests failed' "$out/run-$i.log" || echo "run $i: no summary"; done)
echo "$totals"
echo "stress: ${elapsed}s"
if [ "$failed_runs" -eq 0 ]; then
    echo "stress: every run passed"
    exit 0
fi
echo "stress: $failed_runs of $runs runs failed; tests that failed (times):"
if [ -n "$failures" ]; then echo "$failures"; else echo "  (no test list: see $out/run-*.log)"; fi
exit 1
