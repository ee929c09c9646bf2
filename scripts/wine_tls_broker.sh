#!/usr/bin/env bash
# Runs a command (a Windows test under wine) beside a real mosquitto broker on this machine's
# loopback, with two TLS listeners: one whose certificate a fresh CA signed, one signed by another
# CA that nothing trusts. Wine builds its ROOT store from the host's CA bundle only (additions
# through the Windows calls do not last), so the command runs in a private mount namespace where
# that bundle also holds the first CA; nothing outside it sees the change. The test finds the
# ports in VEPRA_TLS_BROKER_TRUSTED_PORT and VEPRA_TLS_BROKER_STRANGER_PORT, and
# VEPRA_TLS_BROKER_CA_IN_ROOTS=1 when the CA could be put among the roots.
# Usage: scripts/wine_tls_broker.sh <command> [arguments]
set -euo pipefail
for tool in mosquitto mosquitto_passwd openssl python3; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "wine_tls_broker: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
PATH="$PATH:/usr/sbin"
dir=$(mktemp -d)
broker=""
cleanup() {
  if [ -n "$broker" ]; then kill "$broker" 2>/dev/null || true; wait "$broker" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > ext.cnf
for who in trusted stranger; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vepra test CA $who" \
    -keyout "$who-ca.key" -out "$who-ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$who.key" -out "$who.csr" 2>/dev/null
  openssl x509 -req -in "$who.csr" -CA "$who-ca.pem" -CAkey "$who-ca.key" -CAcreateserial -days 2 \
    -extfile ext.cnf -out "$who.pem" 2>/dev/null
done
mosquitto_passwd -b -c passwd jwt good-token
read -r trusted stranger < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
cat > mosquitto.conf <<CONF
per_listener_settings false
allow_anonymous false
persistence false
user $(id -un)
password_file $dir/passwd
listener $trusted 127.0.0.1
cafile $dir/trusted-ca.pem
certfile $dir/trusted.pem
keyfile $dir/trusted.key
listener $stranger 127.0.0.1
cafile $dir/stranger-ca.pem
certfile $dir/stranger.pem
keyfile $dir/stranger.key
CONF
mosquitto -c mosquitto.conf >broker.log 2>&1 &
broker=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$trusted") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$stranger") 2>/dev/null; then
    break
  fi
  sleep 0.1
done
export VEPRA_TLS_BROKER_TRUSTED_PORT=$trusted VEPRA_TLS_BROKER_STRANGER_PORT=$stranger
bundle=/etc/ssl/certs/ca-certificates.crt
status=0
if [ -f "$bundle" ] && unshare -m true 2>/dev/null; then
  cat "$bundle" trusted-ca.pem > roots.crt
  VEPRA_TLS_BROKER_CA_IN_ROOTS=1 unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' \
    "$dir/roots.crt" "$@" || status=$?
else
  echo "wine_tls_broker: no private mount namespace here; the CA stays out of wine's roots" >&2
  VEPRA_TLS_BROKER_CA_IN_ROOTS=0 "$@" || status=$?
fi
if [ "$status" -ne 0 ]; then cat broker.log >&2; fi
exit "$status"
