#!/usr/bin/env bash
# Runs a command on its own Xvfb, like `xvfb-run -a`, but Xvfb picks the display itself
# (-displayfd), so runs started at the same moment never race for one display number.
#
#   scripts/xvfb_run.sh [-s "server arguments"] command [arguments...]
set -uo pipefail
server_args="-screen 0 1920x1080x24"
if [ "${1:-}" = "-s" ]; then
  server_args=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [-s \"server arguments\"] command..." >&2; exit 2; }
command -v Xvfb > /dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2> /dev/null
    wait "$xvfb_pid" 2> /dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck disable=SC2086 # the server arguments are words, as with xvfb-run -s
Xvfb -displayfd 3 -nolisten tcp $server_args 3> "$dir/display" 2> "$dir/xvfb.log" &
xvfb_pid=$!
# Xvfb writes the display's number once it accepts clients; a slow machine only makes this longer.
for _ in $(seq 1200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb_pid" 2> /dev/null || { echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2; exit 2; }
  sleep 0.1
done
display=$(tr -d '[:space:]' < "$dir/display")
[ -n "$display" ] || { echo "Xvfb gave no display within two minutes" >&2; exit 2; }

DISPLAY=":$display" "$@"
