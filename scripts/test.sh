#!/usr/bin/env bash
# Installs what the build and the tests need, builds, starts the services the tests use
# (PulseAudio with a null sink, Icecast fed by ffmpeg, tinyproxy, Xvfb) on 127.0.0.1, runs every
# test with ctest and stops the services again. Extra arguments go to ctest.
#
# The tests run on a build with AddressSanitizer and UndefinedBehaviorSanitizer, so that a memory
# fault or undefined behaviour anywhere a test reaches (the real player driven through its window
# included) fails the run, not only a wrong result. SONETRA_SANITIZE chooses other sanitizers
# ("thread", or "" for none), SONETRA_BUILD_DIR another build folder, SONETRA_CMAKE_ARGS adds options.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh --with-tests
BUILD_DIR=${SONETRA_BUILD_DIR:-build/test}
SANITIZE=${SONETRA_SANITIZE-address,undefined}
# A report stops the program (the test fails); the suppressions name leaks and races inside
# system libraries (fontconfig, libpulse's threads), never ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/tools/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tools/tsan.supp}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DSONETRA_SANITIZE=$SANITIZE" ${SONETRA_CMAKE_ARGS:-}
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
