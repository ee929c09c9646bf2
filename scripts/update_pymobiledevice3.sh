#!/usr/bin/env bash
# Moves the pymobiledevice3 release the application installs and is tested against forward.
# Usage: scripts/update_pymobiledevice3.sh [release]   (default: the newest on PyPI)
# Writes the pin file, makes an environment of that release in the build folder, records the
# transcripts the fake tool answers from against it, and says which tests to run next.
set -euo pipefail
cd "$(dirname "$0")/.."
pin_file=apps/desktop/features/toolchain/pymobiledevice3.version
build=${VEPRA_BUILD_DIR:-build}
release=${1:-}
if [ -z "$release" ]; then
  release=$(python3 - <<'PY'
import json, urllib.request
with urllib.request.urlopen("https://pypi.org/pypi/pymobiledevice3/json", timeout=30) as answer:
    print(json.load(answer)["info"]["version"])
PY
)
fi
if ! [[ "$release" =~ ^[0-9]+(\.[0-9]+)+$ ]]; then
  echo "not a release number: $release" >&2
  exit 1
fi
old=$(cat "$pin_file")
echo "$release" > "$pin_file.tmp" && mv "$pin_file.tmp" "$pin_file"
echo "pymobiledevice3: $old -> $release"
bash testing/pmd3/make_venv.sh "$build/pmd3-venv" "$release"
if [ -e "$build/pmd3-venv.unavailable" ]; then
  cat "$build/pmd3-venv.unavailable" >&2
  exit 1
fi
bash testing/pmd3/record_transcripts.sh "$build/pmd3-venv"
git --no-pager diff --stat -- testing/pmd3/transcripts "$pin_file" || true
cat <<TEXT
Next: cmake --build --preset default && ctest --preset default -L real_pmd3
and the tests of the fakes (ctest --preset default -L desktop_toolchain -L desktop_playback);
read the transcripts' diff for changed messages or options before committing.
TEXT
