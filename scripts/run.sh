#!/usr/bin/env bash
# Installs what Sonetra needs, builds a Release binary and starts the player.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONETRA_BUILD_TESTS=OFF
cmake --build build/release
exec ./build/release/src/sonetra "$@"
