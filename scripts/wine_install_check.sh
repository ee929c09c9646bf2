#!/usr/bin/env bash
# Makes the Windows ZIP and installer of a cross build, looks into the ZIP, and tries the
# installer under wine in a wine prefix of its own (or one no other test uses at the time): a
# silent per-user install into the user's programs folder with its Start menu entry and
# uninstall entry; the installed copy started with nothing but the system's folders on its PATH
# (so it runs on what was installed with it) through the program's own test, which also moves an
# earlier build's roaming profile; then, with a copy running in the tray each time: the installed
# copy names itself at logon, a later version installs over it (the running copy is asked to
# quit and ends, the new one runs on the library as it was), a silent uninstall ends it and
# leaves no file of the program, no start-up value, no toast registration and no pymobiledevice3
# environment, but the user's data; and a portable copy from the ZIP never names itself at logon
# and removes a value naming a program that is gone.
# Usage: scripts/wine_install_check.sh <build folder> <prefix> <wineserver> <program test> <display runner...>
# where the display runner (scripts/xvfb_run.sh and its options, maybe behind a lock) comes before wine.
set -euo pipefail
steps=no
if [ "${1:-}" = --running-copy-steps ]; then
  steps=yes
  shift
fi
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

# The copies that run in the tray while the installer and uninstaller work, on one display and
# one wine server (run through the display runner as --running-copy-steps).
running_copy_steps() {
  local user_dir programs local_data run_key uninstall_key upgrade zip portable pid
  user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
  programs="$user_dir/AppData/Local/Programs/Vepra"
  local_data="$user_dir/AppData/Local/Vepra"
  run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
  uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vepra'
  upgrade="$work/Vepra-upgrade-win64.exe"
  zip=$(find "$work" -maxdepth 1 -name 'Vepra-*-win64.zip' | head -n 1)
  portable="$user_dir/Downloads/Vepra-portable"
  pid=

  # A copy started hidden, as at logon; it is up once its control interface lists the library.
  start_copy() {
    VEPRA_WINE_BARE=1 "${run[@]}" "$1" --hidden >"$work/$2.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 480); do
      if curl -s -m 2 http://127.0.0.1:8766/routes 2>/dev/null | grep -q "Walk by the river"; then return 0; fi
      kill -0 "$pid" 2>/dev/null || fail "$2: the copy ended: $(cat "$work/$2.log")"
      sleep 0.5
    done
    fail "$2: the copy's control interface never listed the library: $(cat "$work/$2.log")"
  }
  # The copy started last has ended (the installer asked it to quit).
  ended() {
    for _ in $(seq 1 240); do
      kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
      sleep 0.5
    done
    return 1
  }
  run_value() { "${run[@]}" reg query "$run_key" /v Vepra 2>/dev/null | tr -d '\r' | grep -i 'REG_SZ' || true; }
  wait_for_run_value() {
    for _ in $(seq 1 240); do
      if "$1" "$(run_value)"; then return 0; fi
      sleep 0.5
    done
    return 1
  }
  names_installed() { grep -qi 'AppData\\Local\\Programs\\Vepra\\Vepra.exe" --hidden' <<<"$1"; }
  is_empty() { [ -z "$1" ]; }

  # The installed copy names itself at logon.
  start_copy "$programs/Vepra.exe" installed
  wait_for_run_value names_installed || fail "the installed copy did not name itself at logon: $(run_value)"
  echo "wine_install_check: the installed copy runs and starts at logon"

  # A later version over the running copy: asked to quit, it ends, and the new one runs on the
  # library as it was.
  VEPRA_WINE_BARE=1 "${run[@]}" "$upgrade" /S || fail "the upgrade failed ($?)"
  ended || fail "the running copy was not ended by the upgrade"
  [ "$("${run[@]}" reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' | awk '/DisplayVersion/ {print $3}')" = "$upgrade_version" ] ||
    fail "the upgrade did not record its version"
  start_copy "$programs/Vepra.exe" upgraded
  echo "wine_install_check: upgraded over a running copy; the new version runs on the same library"

  # Uninstalling while it runs: it ends, and nothing of the program stays.
  "${run[@]}" reg add 'HKCU\Software\Classes\AppUserModelId\'"$app_id" /v DisplayName /d Vepra /f >/dev/null
  "${run[@]}" reg add 'HKCU\Software\Classes\CLSID\'"$toast_clsid"'\LocalServer32' /ve /d '"C:\x\Vepra.exe" -ToastActivated' /f >/dev/null
  mkdir -p "$local_data/pymobiledevice3/Scripts"
  echo 'home = C:\Python312' >"$local_data/pymobiledevice3/pyvenv.cfg"
  VEPRA_WINE_BARE=1 "${run[@]}" "$programs/Uninstall.exe" /S || fail "the uninstaller failed ($?)"
  # The uninstaller runs on from a copy of itself and returns at once: its work is waited for.
  for _ in $(seq 1 240); do
    [ -e "$programs" ] || break
    sleep 0.5
  done
  ended || fail "the running copy was not ended by the uninstaller"
  [ ! -e "$programs" ] || fail "left by the uninstaller: $(cd "$programs" && find . | tr '\n' ' ')"
  [ -z "$(run_value)" ] || fail "the start at logon is still there: $(run_value)"
  for key in 'HKCU\Software\Classes\AppUserModelId\'"$app_id" 'HKCU\Software\Classes\CLSID\'"$toast_clsid"; do
    if "${run[@]}" reg query "$key" >/dev/null 2>&1; then fail "the toast registration $key is still there"; fi
  done
  [ ! -e "$local_data/pymobiledevice3" ] || fail "the silent uninstall left the pymobiledevice3 environment"
  [ -d "$local_data/routes" ] && [ -f "$local_data/notice.json" ] || fail "the user's data went with the program"
  echo "wine_install_check: uninstalled a running copy; its process ended, the user's data stayed"

  # A portable copy (the ZIP unpacked into Downloads) never names itself at logon and removes a
  # value that names a program gone.
  rm -rf "$portable"
  mkdir -p "$portable"
  (cd "$portable" && cmake -E tar xf "$zip")
  "${run[@]}" reg add "$run_key" /v Vepra /d '"C:\gone\Vepra.exe" --hidden' /f >/dev/null
  start_copy "$portable/Vepra.exe" portable
  wait_for_run_value is_empty || fail "the portable copy left the stale start-up value: $(run_value)"
  VEPRA_WINE_BARE=1 "${run[@]}" "$portable/Vepra.exe" --quit || fail "the portable copy's --quit failed ($?)"
  ended || fail "the portable copy did not end when asked to quit"
  [ -z "$(run_value)" ] || fail "the portable copy named itself at logon: $(run_value)"
  rm -rf "$portable"
  echo "wine_install_check: the portable copy never starts at logon"
}

if [ "$steps" = yes ]; then
  work="$build/install-check"
  run=("$build/wine-run")
  export VEPRA_WINEPREFIX="$prefix" WINEPREFIX="$prefix"
  fail() {
    echo "wine_install_check: $*" >&2
    exit 1
  }
  running_copy_steps
  exit 0
fi

# The ZIP and the installer as a release makes them, the installer with faster compression.
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack --config CPackConfig.cmake -G "ZIP;NSIS" -B "$work" -D CPACK_NSIS_COMPRESSOR=zlib >"$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
installer=$(find "$work" -maxdepth 1 -name 'Vepra-*-win64.exe' | head -n 1)
[ -n "$installer" ] || fail "no installer in $work"
zip=$(find "$work" -maxdepth 1 -name 'Vepra-*-win64.zip' | head -n 1)
[ -n "$zip" ] || fail "no ZIP in $work"
# A later version's installer from the same files: CPack's script again, its version raised.
nsi=$(find "$work/_CPack_Packages" -name project.nsi | head -n 1)
[ -n "$nsi" ] || fail "no project.nsi under $work/_CPack_Packages"
version=$(sed -n 's/.*"DisplayVersion" "\([^"]*\)".*/\1/p' "$nsi" | head -n 1)
upgrade_version="$version.1"
sed -e "s|\"DisplayVersion\" \"$version\"|\"DisplayVersion\" \"$upgrade_version\"|" \
  -e "s|^OutFile .*|OutFile \"$work/Vepra-upgrade-win64.exe\"|" "$nsi" >"$work/upgrade.nsi"
makensis -V1 "$work/upgrade.nsi" >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; fail "makensis failed on the upgrade"; }
app_id=$(sed -n 's/^!define APP_MUTEX "Local\\\(.*\)"$/\1/p' "$nsi")
toast_clsid=$(sed -n 's/^!define TOAST_CLASS_KEY ".*\\\({[^}]*}\)"$/\1/p' "$nsi")
[ -n "$app_id" ] && [ -n "$toast_clsid" ] || fail "the installer's script names no mutex or toast class"
export upgrade_version app_id toast_clsid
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
local_data="$user_dir/AppData/Local/Vepra"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vepra'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
rm -rf "$programs" "$start_menu" "$data" "$local_data"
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
VEPRA_PROGRAM_TEST_KEEP_PROFILE=1 \
VEPRA_INSTALLED_PROGRAM='C:\users\'"$(basename "$user_dir")"'\AppData\Local\Programs\Vepra\Vepra.exe' \
  "${display[@]}" "${run[@]}" "$program_test" \
  --gtest_filter='WindowsProgramFile.*:WindowsProgramTest.TheWindowShows*' ||
  fail "the installed program failed its test"

# The copies that run while the installer and uninstaller work, on one display.
stop
"${display[@]}" bash "$0" --running-copy-steps "$build" "$prefix" "$wineserver" "$program_test" ||
  fail "the steps with a running copy failed"
"$wineserver" -w
[ ! -e "$start_menu" ] || fail "the Start menu entry is still there"
if "${run[@]}" reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
rm -rf "$work"
