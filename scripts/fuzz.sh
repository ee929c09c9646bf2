#!/usr/bin/env bash
# Builds the libFuzzer programs (clang; AddressSanitizer with LeakSanitizer, and
# UndefinedBehaviorSanitizer; assertions on), replays every input kept under fuzz/<target>/ under
# the sanitizers, then runs each target for the given number of seconds, seeded in place from the
# shared corpus and from the kept inputs. Fails when any target finds something; the input that
# broke it is kept under fuzz/<target>/regressions/ (commit it with the fix: an ordinary test
# replays it too), and the log is under build-fuzz/logs/ (or $FUZZ_OUT/logs/).
#
#   bash scripts/fuzz.sh [seconds per target] [target...]
#
# 0 seconds only replays. Without clang the run is skipped. VEPRA_CORPUS_DIR names another corpus,
# FUZZ_PARALLEL how many targets run at once, FUZZ_BUILD_JOBS the build's jobs, FUZZ_NICE the
# niceness of the fuzzers, FUZZ_OUT the folder of the working corpora, findings and logs
# (build-fuzz), so that a long run can go on beside the test command's.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipped"
  exit 0
fi

corpus=""
for c in "${VEPRA_CORPUS_DIR:-}" ../shared/corpus ../../shared/corpus; do
  if [ -n "$c" ] && [ -d "$c" ]; then corpus="$(cd "$c" && pwd)"; break; fi
done
if [ -z "$corpus" ]; then
  echo "fuzz: no shared corpus beside the checkout; seeded from the kept inputs only"
fi

out="${FUZZ_OUT:-build-fuzz}"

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
    route_kmz|backup) patterns=('*.kmz') ;;
    route_geojson) patterns=('*.geojson' '*.json') ;;
    vector_tile) patterns=('*.mvt' '*.pbf' '*.mvt.gz') ;;
    map_style|places_json|saved_route_json|settings_json) patterns=('*.json') ;;
  esac
  [ -n "$corpus" ] || return 0
  for p in "${patterns[@]}"; do
    find "$corpus" -type f -name "$p" -size -1024k
  done
}

# The dictionaries of fuzz/dictionaries/ that fit a target's input.
dictionaries_for() {
  case "$1" in
    route_gpx|route_kml) echo xml ;;
    route_kmz) echo zip xml ;;
    route_sniff) echo xml json zip ;;
    route_geojson|map_style|places_json|saved_route_json|settings_json) echo json ;;
    control_request) echo http json ;;
    backup) echo zip json ;;
    backup_zip) echo zip json xml ;;
  esac
}

max_len_for() {
  case "$1" in
    route_*|backup|backup_zip) echo 262144 ;;
    *) echo 65536 ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

# Keeps what a target found as a regression input, named by its content.
keep_findings() {
  local name="$1" found="$2"
  local f
  for f in "$found"/*; do
    [ -f "$f" ] || continue
    mkdir -p "fuzz/$name/regressions"
    cp "$f" "fuzz/$name/regressions/$(basename "$f")"
    echo "fuzz: $name kept fuzz/$name/regressions/$(basename "$f")"
  done
}

run_one() {
  local name="$1"
  local work="$out/corpus/$name" found="$out/findings/$name" log="$out/logs/$name.log"
  local program="build-fuzz/fuzz/fuzz_$name"
  rm -rf "$found"
  mkdir -p "$work" "$found" "$(dirname "$log")"
  : > "$log"
  local status=ok

  # Every kept input once, under the sanitizers.
  local kept=()
  while IFS= read -r f; do kept+=("$f"); done < <(find "fuzz/$name" -type f \( -path '*/regressions/*' -o -path '*/seeds/*' \) | sort)
  if [ ${#kept[@]} -gt 0 ]; then
    if ! nice -n "${FUZZ_NICE:-0}" "$program" -timeout=60 -rss_limit_mb=2560 "${kept[@]}" >>"$log" 2>&1; then
      status=failed
      echo "fuzz: $name FAILED on a kept input; see $log"
      tail -n 40 "$log"
    fi
  fi

  if [ "$status" = ok ] && [ "$seconds" -gt 0 ]; then
    local list="$out/corpus/$name.seeds"
    { seeds_for "$name"; printf '%s\n' "${kept[@]}"; } | sed '/^$/d' | paste -sd, - > "$list"
    local dict="$out/corpus/$name.dict"
    : > "$dict"
    for d in $(dictionaries_for "$name"); do cat "fuzz/dictionaries/$d.dict" >> "$dict"; done
    local args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len="$(max_len_for "$name")"
                -artifact_prefix="$found/" -print_final_stats=1)
    [ -s "$list" ] && args+=(-seed_inputs=@"$list")
    [ -s "$dict" ] && args+=(-dict="$dict")
    if nice -n "${FUZZ_NICE:-0}" "$program" "${args[@]}" "$work" >>"$log" 2>&1; then
      echo "fuzz: $name clean, ${#kept[@]} kept inputs replayed, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s"
    else
      status=failed
      echo "fuzz: $name FOUND something; see $log"
      tail -n 40 "$log"
      keep_findings "$name" "$found"
    fi
  elif [ "$status" = ok ]; then
    echo "fuzz: $name replayed ${#kept[@]} kept inputs"
  fi
  echo "$status" > "$out/status/$name"
}

parallel="${FUZZ_PARALLEL:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}"
rm -rf "$out/status"
mkdir -p "$out/status"
for name in "${targets[@]}"; do
  run_one "$name" &
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
done
wait
failed=0
for name in "${targets[@]}"; do
  [ "$(cat "$out/status/$name" 2>/dev/null)" = ok ] || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings above"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, nothing found"
