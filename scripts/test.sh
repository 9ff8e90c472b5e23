#!/usr/bin/env bash
# Installs what the build and the tests need, builds, starts the services the tests use
# (PulseAudio with a null sink, Icecast fed by ffmpeg, tinyproxy, Xvfb) on 127.0.0.1, runs every
# test with ctest and stops the services again. Extra arguments go to ctest.
# SONETRA_BUILD_DIR and SONETRA_CMAKE_ARGS choose another build (CI uses them for sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh --with-tests
BUILD_DIR=${SONETRA_BUILD_DIR:-build/test}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug ${SONETRA_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR"

# Services already running in $SONETRA_SERVICES_DIR (a developer's session) are used as they are
# and left running; otherwise a fresh set is started and stopped at the end.
if [ -n "${SONETRA_SERVICES_DIR:-}" ] && [ -f "$SONETRA_SERVICES_DIR/env" ]; then
    tests/tools/services.sh start
else
    export SONETRA_SERVICES_DIR
    SONETRA_SERVICES_DIR=$(mktemp -d /tmp/sonetra-services.XXXXXX)
    chmod 755 "$SONETRA_SERVICES_DIR"
    trap 'tests/tools/services.sh stop' EXIT
    tests/tools/services.sh start
fi
# shellcheck disable=SC1091
source "$SONETRA_SERVICES_DIR/env"
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 "$@"
