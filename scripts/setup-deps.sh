#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Sonetra needs.
# Idempotent: packages already present are left alone; apt-get update runs only when
# something is missing. Works as root or through sudo.
set -euo pipefail

BUILD_PKGS=(build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev qttools5-dev-tools libqt5svg5-dev libqt5network5 libqt5dbus5
  libcurl4-openssl-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsdl2-dev libfftw3-dev librsvg2-bin imagemagick libgtest-dev)
RUN_PKGS=(lame pulseaudio pulseaudio-utils)
TEST_PKGS=(clang libclang-rt-14-dev ffmpeg sox libsox-fmt-all icecast2 xvfb xauth trayer xdotool
  x11-apps mpv tinyproxy dbus dbus-x11 time python3 curl procps psmisc)

want=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}")
[ "${1:-}" = "--with-tests" ] && want+=("${TEST_PKGS[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
