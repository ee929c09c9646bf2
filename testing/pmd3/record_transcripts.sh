#!/usr/bin/env bash
# Records what the pinned pymobiledevice3 answers with no phone attached, for the fake
# pymobiledevice3 (testing/fake_tools) to answer from. Run it again after the pin moves:
#   testing/pmd3/record_transcripts.sh [venv]    (default build/pmd3-venv, made when missing)
# Writes testing/pmd3/transcripts/<scenario>.{args,out,err,rc}; what changes from run to run is
# replaced by a placeholder the fake fills in again:
#   @TIME@ the date and time of a log record    @HOST@ the host name    @PID@ the process id
#   @PROG@ how the tool was started             @UDID@ the phone         @FILE@ a GPX file
# Scenarios that need root (a private usbmuxd, tunneld) are left as they are without it.
# To add one: a line in `scenarios` (name, setting, arguments); the settings are below.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
pin="$(cat "$root/apps/desktop/features/toolchain/pymobiledevice3.version")"
venv="${1:-$root/build/pmd3-venv}"
out="$root/testing/pmd3/transcripts"
if [ ! -f "$venv/.pin" ] || [ "$(cat "$venv/.pin")" != "$pin" ]; then
  bash "$root/testing/pmd3/make_venv.sh" "$venv" "$pin"
fi
python="$venv/bin/python"
mkdir -p "$out"
work="$(mktemp -d)"
usbmuxd_pid=""
tunneld_pid=""
cleanup() {
  [ -n "$usbmuxd_pid" ] && kill "$usbmuxd_pid" 2>/dev/null || true
  [ -n "$tunneld_pid" ] && kill "$tunneld_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

udid=00008110-001A2B3C4D5E6F70
gpx="$work/route.gpx"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="Vepra"><trk><trkseg><trkpt lat="52.0" lon="4.5"><time>2025-01-01T00:00:00Z</time></trkpt></trkseg></trk></gpx>\n' > "$gpx"
free_port() { "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
is_root() { [ "$(id -u)" -eq 0 ]; }

# name | setting | arguments (@UDID@ and @FILE@ filled in before the run)
scenarios=$(cat <<'TABLE'
version|none|version
usbmux-list-no-usbmuxd|no-usbmuxd|usbmux list
usbmux-list-empty|usbmuxd|usbmux list
amfi-no-usbmuxd|no-usbmuxd|amfi developer-mode-status --udid @UDID@
set-no-usbmuxd|no-usbmuxd|developer simulate-location set --udid @UDID@ -- 52.0 4.5
userspace-set-no-usbmuxd|no-usbmuxd|developer dvt simulate-location set --userspace --udid @UDID@ -- 52.0 4.5
userspace-play-no-usbmuxd|no-usbmuxd|developer dvt simulate-location play --userspace --udid @UDID@ @FILE@
mount-no-usbmuxd|no-usbmuxd|mounter auto-mount --userspace --udid @UDID@
tunnel-set-no-tunneld|no-tunneld|developer dvt simulate-location set --tunnel @UDID@ -- 52.0 4.5
tunnel-set-not-listed|tunneld|developer dvt simulate-location set --tunnel @UDID@ -- 52.0 4.5
usage-no-such-option|none|developer dvt simulate-location set --bogus -- 52.0 4.5
usage-missing-argument|none|developer dvt simulate-location set --udid @UDID@ -- 52.0
usage-invalid-number|none|developer dvt simulate-location set --udid @UDID@ -- north 4.5
usage-exclusive|none|developer dvt simulate-location set --tunnel @UDID@ --userspace -- 52.0 4.5
usage-extra-argument|none|developer dvt simulate-location clear --udid @UDID@ extra
usage-no-such-command|none|developer dvt simulate-location bogus
usage-missing-file|none|developer dvt simulate-location play --udid @UDID@ /nonexistent/route.gpx
usage-missing-timing|none|developer simulate-location play --udid @UDID@ @FILE@
tunneld-not-root|not-root|remote tunneld
TABLE
)

normalize() {
  sed -E \
    -e 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(,[0-9]+)? [^ ]+ ([^ []+)\[[0-9]+\]/@TIME@ @HOST@ \2[@PID@]/' \
    -e "s#python -m pymobiledevice3#@PROG@#g" \
    -e "s#$udid#@UDID@#g" \
    -e "s#$gpx#@FILE@#g" \
    -e "s#127\\.0\\.0\\.1:${tunneld_port:-49151}#127.0.0.1:49151#g"
}

start_usbmuxd() {
  # Debian's usbmuxd has its socket path built in (/var/run/usbmuxd): a private mount namespace
  # puts a temporary folder there, and the socket is reached through that folder from outside.
  mkdir -p "$work/run"
  unshare --mount --propagation private sh -c "mount --bind '$work/run' /run && exec usbmuxd -f" \
    >"$work/usbmuxd.log" 2>&1 &
  usbmuxd_pid=$!
  for _ in $(seq 100); do [ -S "$work/run/usbmuxd" ] && return 0; sleep 0.1; done
  return 1
}

tunneld_port=""
start_tunneld() {
  tunneld_port=$(free_port)
  "$python" -m pymobiledevice3 remote tunneld --host 127.0.0.1 --port "$tunneld_port" \
    >"$work/tunneld.out" 2>"$work/tunneld.err" &
  tunneld_pid=$!
  for _ in $(seq 300); do
    curl -s "http://127.0.0.1:$tunneld_port/" >"$work/listing" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

record() {
  local name=$1 setting=$2 words=$3
  local args=() env=(env USBMUXD_SOCKET_ADDRESS="$work/absent/usbmuxd") runner=()
  case "$setting" in
    usbmuxd)
      is_root && command -v usbmuxd >/dev/null || { echo "skipped $name (needs root and usbmuxd)"; return; }
      [ -n "$usbmuxd_pid" ] || start_usbmuxd || { echo "skipped $name (usbmuxd did not start)"; return; }
      env=(env USBMUXD_SOCKET_ADDRESS="$work/run/usbmuxd") ;;
    tunneld)
      is_root || { echo "skipped $name (needs root)"; return; }
      [ -n "$tunneld_pid" ] || start_tunneld || { echo "skipped $name (tunneld did not start)"; return; }
      # The tunnel form names tunneld's default port; the recording reaches the private one.
      words=${words/--tunnel @UDID@/--tunnel @UDID@:$tunneld_port} ;;
    not-root)
      is_root || { echo "skipped $name (needs root to become another user)"; return; }
      runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
      mkdir -p "$work/nobody" && chmod 777 "$work/nobody" && chmod 755 "$work"
      env+=(HOME="$work/nobody") ;;
  esac
  words=${words//@UDID@/$udid}
  words=${words//@FILE@/$gpx}
  read -r -a args <<<"$words"
  local rc=0
  (cd "$work" && "${runner[@]}" "${env[@]}" "$python" -m pymobiledevice3 "${args[@]}") \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null || rc=$?
  printf '%s\n' "$3" > "$out/$name.args"
  normalize <"$work/$name.out" >"$out/$name.out"
  normalize <"$work/$name.err" >"$out/$name.err"
  printf '%s\n' "$rc" > "$out/$name.rc"
  echo "recorded $name (exit $rc)"
}

while IFS='|' read -r name setting words; do
  [ -n "$name" ] && record "$name" "$setting" "$words"
done <<<"$scenarios"

if [ -n "$tunneld_pid" ]; then
  # What tunneld lists with no phone, and what it logs while it starts and stops.
  normalize <"$work/listing" >"$out/tunneld-listing.out"
  kill -INT "$tunneld_pid"; wait "$tunneld_pid" || true; tunneld_pid=""
  normalize <"$work/tunneld.err" | sed -E "s/port $tunneld_port/port 49151/; s/\\[[0-9]+\\]/[@PID@]/g" >"$out/tunneld-run.err"
  echo "recorded tunneld-listing and tunneld-run"
fi

# The prompt the location commands print once they hold the position, on POSIX systems: with
# print(), which Python keeps in a buffer on a pipe, so a reader sees it only once the buffer is
# flushed (at the end) unless PYTHONUNBUFFERED is set. Ended by SIGTERM, as the application ends it.
prompt_probe='import os, signal, threading
from pymobiledevice3.osu.os_utils import get_os_utils
threading.Timer(1.0, lambda: os.kill(os.getpid(), signal.SIGTERM)).start()
get_os_utils().wait_return()'
for mode in buffered unbuffered; do
  rc=0
  if [ "$mode" = unbuffered ]; then
    PYTHONUNBUFFERED=1 "$python" -c "$prompt_probe" >"$out/set-prompt-$mode.out" 2>/dev/null || rc=$?
  else
    env -u PYTHONUNBUFFERED "$python" -c "$prompt_probe" >"$out/set-prompt-$mode.out" 2>/dev/null || rc=$?
  fi
  printf '%s\n' "$rc" > "$out/set-prompt-$mode.rc"
done
# Windows prompts with input(), which flushes first.
grep -o 'input("[^"]*")' "$venv"/lib/python3*/site-packages/pymobiledevice3/osu/win_util.py | head -n 1 |
  sed -E 's/input\("(.*)"\)/\1/' >"$out/set-prompt-windows.out"
echo "recorded the set prompts"
printf '%s\n' "$pin" > "$out/RELEASE"
echo "transcripts of pymobiledevice3 $pin are in $out"
