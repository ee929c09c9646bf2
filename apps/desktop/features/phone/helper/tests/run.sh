#!/usr/bin/env bash
# Runs one group of the helper's tests with the pinned pymobiledevice3's own python.
# Usage: run.sh <venv folder> <test class>; exits 77 (skipped) with one line when there is no venv.
set -uo pipefail
venv=$(realpath -m "$1")
group=$2
if [ -f "$venv.unavailable" ]; then
  echo "phone helper: $(cat "$venv.unavailable")"
  exit 77
fi
if [ ! -x "$venv/bin/python" ]; then
  echo "phone helper: no pymobiledevice3 environment at $venv"
  exit 77
fi
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here" && exec "$venv/bin/python" -m unittest -v "test_vepra_location.$group"
