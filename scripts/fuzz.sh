#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for the given number of seconds, seeded in place from the shared corpus and from the
# inputs kept under fuzz/<target>/. Fails when any target finds something; the input that broke
# it is left under build-fuzz/findings/<target>/ (fix the fault, then keep the input under
# fuzz/<target>/regressions/, where an ordinary test replays it).
#
#   bash scripts/fuzz.sh [seconds per target] [target...]
#
# Without clang the run is skipped. FUZZ_PARALLEL sets how many targets run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipped"
  exit 0
fi

corpus=""
for c in ../shared/corpus ../../shared/corpus; do
  if [ -d "$c" ]; then corpus="$(cd "$c" && pwd)"; break; fi
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for d in fuzz/*/; do
    name="$(basename "$d")"
    [ -f "fuzz/$name/${name}_fuzzer.cpp" ] && targets+=("$name")
  done
fi

# The corpus files that seed a target, by how their names end.
seeds_for() {
  local patterns=()
  case "$1" in
    route_sniff) patterns=('*.gpx' '*.kml' '*.kmz' '*.geojson' '*.json') ;;
    route_gpx) patterns=('*.gpx') ;;
    route_kml) patterns=('*.kml') ;;
    route_kmz) patterns=('*.kmz') ;;
    route_geojson) patterns=('*.geojson' '*.json') ;;
    vector_tile) patterns=('*.mvt' '*.pbf' '*.mvt.gz') ;;
    map_style) patterns=('*.json') ;;
  esac
  [ -n "$corpus" ] || return 0
  for p in "${patterns[@]}"; do
    find "$corpus" -type f -name "$p" -size -1024k
  done
}

max_len_for() {
  case "$1" in
    route_*|backup) echo 262144 ;;
    *) echo 65536 ;;
  esac
}

run_one() {
  local name="$1"
  local work="build-fuzz/corpus/$name" found="build-fuzz/findings/$name" log="build-fuzz/logs/$name.log"
  mkdir -p "$work" "$found" "$(dirname "$log")"
  local list="build-fuzz/corpus/$name.seeds"
  { seeds_for "$name"; find "fuzz/$name" -type f \( -path '*/regressions/*' -o -path '*/seeds/*' \); } | paste -sd, - > "$list"
  local args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len="$(max_len_for "$name")"
              -artifact_prefix="$found/" -print_final_stats=1)
  [ -s "$list" ] && args+=(-seed_inputs=@"$list")
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     QT_QPA_PLATFORM=offscreen "build-fuzz/fuzz/fuzz_$name" "${args[@]}" "$work" >"$log" 2>&1; then
    echo "fuzz: $name clean, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s"
    echo ok > "build-fuzz/status/$name"
  else
    echo "fuzz: $name FOUND something; see $log and $found/"
    tail -n 40 "$log"
    echo failed > "build-fuzz/status/$name"
  fi
}

parallel="${FUZZ_PARALLEL:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}"
rm -rf build-fuzz/status
mkdir -p build-fuzz/status
for name in "${targets[@]}"; do
  run_one "$name" &
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
done
wait
failed=0
for name in "${targets[@]}"; do
  [ "$(cat "build-fuzz/status/$name" 2>/dev/null)" = ok ] || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings above"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, nothing found"
