#!/usr/bin/env bash
# private_home.sh COMMAND...: runs one test in a home of its own. HOME and the XDG folders (config,
# data, cache, state, runtime) are fresh and empty, and removed afterwards, so that no test reads or
# writes the developer's files, and no two tests share settings, station lists or sockets.
# The services of tests/tools/services.sh stay reachable: their addresses are in the environment.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/sonetra-test-home.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
"$@"
