#!/usr/bin/env bash
# The program as Linux users get it: `cmake --install` into a throw-away prefix and the .deb that
# CPack makes from the same step, unpacked with dpkg -x into a throw-away root. Both trees are
# checked file by file and by the desktop's own validators; the unpacked program must start.
#   install_test.sh <build dir> <work dir> <id> <icon sizes, comma-separated>
set -euo pipefail

# On its own Xvfb: start the program on that display and print its main window's line from
# xwininfo ("instance" "class" and size) once it is mapped.
if [ "${1:-}" = --window-of ]; then
  program=$2 home=$3
  mkdir -p "$home/run" "$home/no-tools"
  chmod 700 "$home/run"
  # No phone tools on PATH: the device watch would start the machine's adb, whose server outlives
  # the test.
  env -i PATH="$home/no-tools" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent http_proxy=http://127.0.0.1:9 \
    https_proxy=http://127.0.0.1:9 "$program" > "$home.log" 2>&1 &
  pid=$!
  line=""
  for _ in $(seq 1 1200); do
    line=$(xwininfo -root -tree 2>/dev/null | grep -E '\("[^"]*" "[^"]*"\) +[0-9]{3,}x[0-9]{3,}' | head -1 || true)
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$line"
  exit 0
fi

build=$1 work=$2 id=$3 sizes=${4//,/ }

fail() { echo "FAIL: $*" >&2; exit 1; }

# A folder of this run's own: the suite may run more than once at a time from one build.
mkdir -p "$(dirname "$work")"
work=$(mktemp -d "$work.XXXXXX")
trap 'status=$?; if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "install test: kept $work" >&2; fi' EXIT

# Every file in its standard place under the prefix, and the validators content with them.
check_tree() {
  local root=$1 prefix=$2 what=$3
  local share="$root$prefix/share"
  [ -x "$root$prefix/bin/vepra" ] || fail "$what: no $prefix/bin/vepra"
  local entry="$share/applications/$id.desktop"
  [ -f "$entry" ] || fail "$what: no $entry"
  grep -qx "StartupWMClass=Vepra" "$entry" || fail "$what: StartupWMClass is not the window's class Vepra"
  grep -qx "Exec=vepra" "$entry" || fail "$what: Exec is not the installed program"
  grep -qx "Icon=$id" "$entry" || fail "$what: Icon is not $id"
  for size in $sizes; do
    local png="$share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] || fail "$what: no $png"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "$what: $png is not $size px: $(file "$png")"
  done
  [ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "$what: no scalable icon"
  [ -f "$share/metainfo/$id.metainfo.xml" ] || fail "$what: no metainfo"
  # The iPhone helper, where the installed program looks for it beside its bin folder.
  [ -s "$share/vepra/helper/vepra_location.py" ] || fail "$what: no $share/vepra/helper/vepra_location.py"
  desktop-file-validate "$entry" || fail "$what: desktop-file-validate"
  appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "$what: appstreamcli validate"
  # The metadata with its desktop entry and icons, as a software centre reads the tree.
  appstreamcli validate-tree --no-net "$root" || fail "$what: appstreamcli validate-tree"
}

cmake --install "$build" --prefix "$work/tree/usr" > "$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
check_tree "$work/tree" /usr "cmake --install"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" > "$work/cpack.log" 2>&1 \
  || fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/deb/vepra_*.deb)
[ -f "${debs[0]}" ] || fail "no vepra_*.deb: $(ls "$work/deb")"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6network6 qt6-qpa-plugins; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = vepra ] || fail "the package is not named vepra"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "./usr/bin/vepra" || fail "the .deb has no /usr/bin/vepra"
# Debian's own check of the package, where lintian is installed: no error and no warning. What it
# reports as information may stay (here the test build's unfortified calls, which the release
# build has, and a misspelling inside a library's message).
if command -v lintian > /dev/null; then
  lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
else
  echo "lintian missing (scripts/setup.sh installs it): the package is not checked by it"
fi
dpkg -x "$deb" "$work/root"
check_tree "$work/root" /usr ".deb"

# The unpacked program starts as on a desktop without a notification area: with --hidden it
# builds its window, finds no tray and says it stays shown. Each start has a fresh home.
start_program() {
  local home=$1
  mkdir -p "$home/run" "$home/no-tools"
  chmod 700 "$home/run"
  # No phone tools on PATH, as above.
  env -i PATH="$home/no-tools" HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 \
    "$work/root/usr/bin/vepra" --hidden > "$home.log" 2>&1 &
  local pid=$! started=no
  for _ in $(seq 1 1200); do
    if grep -q "Vepra: tray not set up (" "$home.log"; then started=yes; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$started" = yes ] || fail "the unpacked program did not start: $(cat "$home.log")"
}

start_program "$work/fresh"
[ ! -e "$work/fresh/Documents" ] || fail "the program made ~/Documents"
[ -d "$work/fresh/.local/share/Vepra" ] || fail "no data folder ~/.local/share/Vepra"

# An earlier build's language choice in ~/Documents moves to the data folder, kept as it was.
mkdir -p "$work/older/Documents"
printf '{"language":"en"}' > "$work/older/Documents/language.json"
start_program "$work/older"
[ "$(cat "$work/older/.local/share/Vepra/language.json" 2>/dev/null)" = '{"language":"en"}' ] \
  || fail "the language choice did not move to the data folder"
[ -z "$(ls -A "$work/older/Documents")" ] || fail "left in ~/Documents: $(ls -A "$work/older/Documents")"
# The desktop entry's StartupWMClass is the class of the window the installed program opens.
xvfb_run="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/xvfb_run.sh"
if command -v Xvfb > /dev/null && command -v xwininfo > /dev/null; then
  window=$("$xvfb_run" -s "-screen 0 1920x1080x24" bash "$0" --window-of "$work/root/usr/bin/vepra" "$work/x11")
  [ -n "$window" ] || fail "the unpacked program showed no window: $(cat "$work/x11.log")"
  class=$(sed -E 's/.*\("[^"]*" "([^"]*)"\).*/\1/' <<<"$window")
  wanted=$(sed -n 's/^StartupWMClass=//p' "$work/root/usr/share/applications/$id.desktop")
  [ "$class" = "$wanted" ] || fail "the window's class is $class, the entry names $wanted ($window)"
else
  echo "Xvfb or xwininfo missing: the window's class is not checked"
fi
echo "install tree and $(basename "$deb") pass"
