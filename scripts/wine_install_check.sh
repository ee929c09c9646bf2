#!/usr/bin/env bash
# Makes the Windows ZIP and installer of a cross build, looks into the ZIP, and tries the
# installer under wine in a wine prefix of its own (or one no other test uses at the time): a
# silent per-user install into the user's programs folder with its Start menu entry and
# uninstall entry; the installed copy started with nothing but the system's folders on its PATH
# (so it runs on what was installed with it) through the program's own test; then a silent
# uninstall, which takes the program away and leaves the user's data.
# Usage: scripts/wine_install_check.sh <build folder> <prefix> <wineserver> <program test> <display runner...>
# where the display runner (scripts/xvfb_run.sh and its options, maybe behind a lock) comes before wine.
set -euo pipefail
build="$1" prefix="$2" wineserver="$3" program_test="$4"
shift 4
display=("$@")
work="$build/install-check"
export VEPRA_WINEPREFIX="$prefix"
export WINEPREFIX="$VEPRA_WINEPREFIX"
run=("$build/wine-run")

stop() { "$wineserver" -k 2>/dev/null || true; }
trap stop EXIT
# A fresh wine server for this display and this run.
stop

fail() {
  echo "wine_install_check: $*" >&2
  exit 1
}

# The ZIP and the installer as a release makes them, the installer with faster compression.
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack --config CPackConfig.cmake -G "ZIP;NSIS" -B "$work" -D CPACK_NSIS_COMPRESSOR=zlib >"$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
installer=$(find "$work" -maxdepth 1 -name 'Vepra-*-win64.exe' | head -n 1)
[ -n "$installer" ] || fail "no installer in $work"
zip=$(find "$work" -maxdepth 1 -name 'Vepra-*-win64.zip' | head -n 1)
[ -n "$zip" ] || fail "no ZIP in $work"
# Unpacked anywhere, it is the program with what it runs on, at the top of the archive.
listed=$(cmake -E tar tf "$zip") || fail "the ZIP cannot be read"
for file in Vepra.exe qt.conf Qt6Core.dll Qt6Widgets.dll libstdc++-6.dll platforms/qwindows.dll \
  styles/qwindowsvistastyle.dll tls/qschannelbackend.dll translations/qtbase_fa.qm helper/vepra_location.py; do
  grep -qxF "$file" <<<"$listed" || fail "not in the ZIP: $file"
done

# A prefix made once (the launcher makes it); what an earlier run installed is taken away.
"${run[@]}" cmd /c exit 0
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
programs="$user_dir/AppData/Local/Programs/Vepra"
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vepra.lnk"
data="$user_dir/AppData/Roaming/Vepra"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vepra'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
rm -rf "$programs" "$start_menu" "$data"
"${run[@]}" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true

VEPRA_WINE_BARE=1 "${run[@]}" "$installer" /S || fail "the installer failed ($?)"
for file in Vepra.exe Uninstall.exe qt.conf Qt6Core.dll Qt6Widgets.dll platforms/qwindows.dll \
  tls/qschannelbackend.dll translations/qtbase_fa.qm helper/vepra_location.py; do
  [ -f "$programs/$file" ] || fail "not installed: $file"
done
[ -f "$start_menu" ] || fail "no Start menu entry"
"${run[@]}" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry"
echo "wine_install_check: installed into $programs"

# The installed copy, on its own DLLs: its window, title, size and control interface, and the
# file's icon, manifest and version. Its wine server starts afresh on the display (one started
# without a display would keep its desktop away from it).
stop
VEPRA_INSTALLED_PROGRAM='C:\users\'"$(basename "$user_dir")"'\AppData\Local\Programs\Vepra\Vepra.exe' \
  "${display[@]}" "${run[@]}" "$program_test" \
  --gtest_filter='WindowsProgramFile.*:WindowsProgramTest.TheWindowShows*' ||
  fail "the installed program failed its test"

# What the user made stays; the program, its entries and its start at logon go.
mkdir -p "$data"
echo '{"accepted":true}' >"$data/notice.json"
"${run[@]}" reg add "$run_key" /v Vepra /d '"C:\x\Vepra.exe" --hidden' /f >/dev/null 2>&1
VEPRA_WINE_BARE=1 "${run[@]}" "$programs/Uninstall.exe" /S || fail "the uninstaller failed ($?)"
# The uninstaller runs on from a copy of itself and returns at once: its work is waited for.
for _ in $(seq 1 120); do
  [ -e "$programs/Vepra.exe" ] || [ -e "$programs/Uninstall.exe" ] || break
  sleep 0.5
done
"$wineserver" -w
[ ! -e "$programs" ] || fail "the program folder is still there: $(ls -A "$programs" | tr '\n' ' ')"
[ ! -e "$start_menu" ] || fail "the Start menu entry is still there"
if "${run[@]}" reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
if "${run[@]}" reg query "$run_key" /v Vepra >/dev/null 2>&1; then fail "the start at logon is still there"; fi
[ -f "$data/notice.json" ] || fail "the user's data went with the program"
echo "wine_install_check: uninstalled; the user's data stayed"
rm -rf "$work"
