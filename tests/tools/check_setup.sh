#!/usr/bin/env bash
# The set-up leaves a listener's system as it was: the run command's packages hold no sound server
# (the player is a client of whatever server the desktop runs), and where systemd runs, the test
# servers' system services are neither enabled nor running after the test command's set-up.
set -euo pipefail
cd "$(dirname "$0")/../.."

servers='^(pulseaudio|pipewire|pipewire-pulse|pipewire-audio|wireplumber|jackd|jackd2|esound|nas)$'
found=$(scripts/setup-deps.sh --list run | grep -E "$servers" || true)
if [ -n "$found" ]; then
    echo "FAIL: the run command installs a sound server: $found"
    exit 1
fi
echo "the run command installs no sound server"

if [ ! -d /run/systemd/system ]; then
    echo "systemd does not run here: no system service can be enabled; nothing more to check"
    exit 0
fi
status=0
for s in tinyproxy icecast2; do
    enabled=$(systemctl is-enabled "$s" 2>/dev/null || true)
    if [ "$enabled" = "enabled" ] || systemctl is-active --quiet "$s"; then
        echo "FAIL: $s is ${enabled:-active} as a system service"
        status=1
    else
        echo "$s: ${enabled:-not installed}, not running"
    fi
done
exit $status
