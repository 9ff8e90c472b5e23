#!/usr/bin/env bash
# Installs the Debian packages that building and running Sonetra need; with --with-tests also
# those its tests and benchmarks need. Idempotent: packages already present are left alone;
# apt-get update runs only when something is missing. Works as root or through sudo.
#
# The player is a sound client (SDL2 speaks the PulseAudio protocol, which PipeWire serves too),
# so the run set installs no sound server. The test set brings the servers the tests start as
# private instances of their own; their system services are stopped and disabled again.
#   --list run|test   prints that set's packages, one per line, and installs nothing
set -euo pipefail

BUILD_PKGS=(build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev qttools5-dev-tools libqt5svg5-dev libqt5network5 libqt5dbus5
  libcurl4-openssl-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsdl2-dev libfftw3-dev libebur128-dev libprojectm-dev librsvg2-bin imagemagick libgtest-dev)
RUN_PKGS=(lame projectm-data)
TEST_PKGS=(clang libclang-rt-14-dev ffmpeg sox libsox-fmt-all icecast2 xvfb xauth trayer xdotool
  x11-apps mpv tinyproxy dbus dbus-x11 python3-dbus python3-gi libglib2.0-bin desktop-file-utils
  at-spi2-core time python3 curl procps psmisc iproute2 pulseaudio pulseaudio-utils)
# Servers of the test set that their packages would run for the whole system.
TEST_SERVICES=(tinyproxy icecast2)

if [ "${1:-}" = "--list" ]; then
  case "${2:-}" in
    run) printf '%s\n' "${BUILD_PKGS[@]}" "${RUN_PKGS[@]}" ;;
    test) printf '%s\n' "${BUILD_PKGS[@]}" "${RUN_PKGS[@]}" "${TEST_PKGS[@]}" ;;
    *) echo "usage: $0 --list run|test" >&2; exit 2 ;;
  esac
  exit 0
fi

with_tests=false
[ "${1:-}" = "--with-tests" ] && with_tests=true
want=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}")
$with_tests && want+=("${TEST_PKGS[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

services_running=false
if $with_tests && [ -d /run/systemd/system ]; then
  for s in "${TEST_SERVICES[@]}"; do
    if systemctl is-enabled --quiet "$s" 2>/dev/null || systemctl is-active --quiet "$s" 2>/dev/null; then
      services_running=true
    fi
  done
fi
[ ${#missing[@]} -eq 0 ] && ! $services_running && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null 2>&1 || ! sudo -v; then
    if [ ${#missing[@]} -gt 0 ]; then
      echo "Sonetra needs these Debian packages: ${missing[*]}; install them as root with \"apt-get install ${missing[*]}\" and run this command again." >&2
      exit 1
    fi
    echo "The test servers ${TEST_SERVICES[*]} run as system services; stop them as root with \"systemctl disable --now ${TEST_SERVICES[*]}\"." >&2
    exit 0
  fi
  SUDO="sudo"
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests start private instances of these; the system-wide ones the packages enable would
# otherwise run at every boot.
if $with_tests && [ -d /run/systemd/system ]; then
  for s in "${TEST_SERVICES[@]}"; do
    $SUDO systemctl disable --now "$s" > /dev/null 2>&1 || true
  done
fi
