#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-positioning-dev qt6-svg-dev
  libqt6opengl6-dev qt6-l10n-tools
  qcoro-qt6-dev
  nlohmann-json3-dev libpugixml-dev libzip-dev libhttp-parser-dev
  libmosquitto-dev mosquitto libprotozero-dev openssl dbus-daemon
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring
  libgtest-dev libgmock-dev googletest libbenchmark-dev libmicrohttpd-dev
  geographiclib-tools
  adb
  python3 python3-venv usbmuxd
  libxml2-dev libxml2-utils gpsbabel gdal-bin
  libssl-dev
  curl wrk
  libxkbcommon-dev
  xvfb xauth fonts-dejavu-core qt6-translations-l10n
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine fonts-wine nsis
  fonts-inter fonts-jetbrains-mono
  desktop-file-utils x11-utils appstream dpkg-dev file lintian
  clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
