#!/usr/bin/env bash
# Makes the virtual environment with the pinned pymobiledevice3 that the real_pmd3 tests run.
# Usage: make_venv.sh <venv folder> <release>
# Made once per build folder and release: <venv>/.pin names the release it holds. The wheels
# stay in <venv>.wheels, from which the install test installs without the network. When the
# package index cannot be reached, <venv>.unavailable says so and the tests skip with that line.
set -euo pipefail
venv=$1
pin=$2
wheels="$venv.wheels"
unavailable="$venv.unavailable"

mkdir -p "$(dirname "$venv")"
# Two runs in one build folder must not build one environment at once.
exec 9>"$venv.lock"
flock 9

if [ -f "$venv/.pin" ] && [ "$(cat "$venv/.pin")" = "$pin" ] && [ -x "$venv/bin/python" ]; then
  echo "real_pmd3: pymobiledevice3 $pin is ready in $venv"
  exit 0
fi
rm -f "$unavailable"

python=${VEPRA_PYTHON:-$(command -v python3 || true)}
if [ -z "$python" ]; then
  echo "real_pmd3: no python3 (scripts/setup.sh installs python3-venv)" >&2
  exit 1
fi

index=${PIP_INDEX_URL:-https://pypi.org/simple}
if ! "$python" - "$index" <<'PY'
import sys, urllib.request
urllib.request.urlopen(sys.argv[1].rstrip('/') + '/pymobiledevice3/', timeout=20).read(1)
PY
then
  echo "the package index $index cannot be reached, so pymobiledevice3 $pin could not be installed" > "$unavailable"
  echo "real_pmd3: $(cat "$unavailable")"
  exit 0
fi

start=$(date +%s)
rm -rf "$venv" "$wheels"
"$python" -m venv "$venv"
pip=("$venv/bin/python" -m pip --disable-pip-version-check --no-input)
"${pip[@]}" wheel --quiet --wheel-dir "$wheels" "pymobiledevice3==$pin"
"${pip[@]}" install --quiet --no-index --find-links "$wheels" "pymobiledevice3==$pin"
installed=$("$venv/bin/python" -m pymobiledevice3 version)
if [ "$installed" != "$pin" ]; then
  echo "real_pmd3: the environment reports pymobiledevice3 $installed, not $pin" >&2
  exit 1
fi
echo "$pin" > "$venv/.pin"
echo "real_pmd3: installed pymobiledevice3 $pin in $venv in $(( $(date +%s) - start )) s"
