#!/usr/bin/env bash
# Starts (or stops) the real services the tests talk to, all on 127.0.0.1:
#   PulseAudio with a null sink "testsink" (norewinds=1, so its monitor keeps every sample),
#   Icecast on 18000 fed by ffmpeg with a 440 Hz sine on /test.mp3 (MP3 128k) and /test.ogg (Vorbis),
#   tinyproxy on 18888 with basic auth puser/ppass, Xvfb with the trayer tray host.
# Usage: services.sh start|stop. State lives in $SONETRA_SERVICES_DIR (default /tmp/sonetra-services);
# after start, "source $SONETRA_SERVICES_DIR/env" gives the tests their environment. Stop ends the
# services and removes that folder.
# A start never settles for a service that merely answers: each port must be free before, and after
# it must be our own process that listens there (a leftover run, a system tinyproxy or another
# developer's Icecast would otherwise pass for ours, and stop would kill nothing).
set -euo pipefail

D=${SONETRA_SERVICES_DIR:-/tmp/sonetra-services}
TOOLS=$(cd "$(dirname "$0")" && pwd)
# Other ports can be chosen so that two developers (or two work trees) run their own sets side by side.
ICECAST_PORT=${SONETRA_ICECAST_PORT:-18000}
PROXY_PORT=${SONETRA_PROXY_PORT:-18888}

log() { echo "services: $*" >&2; }

wait_for() {  # wait_for SECONDS COMMAND...: retry every 0.1 s
    local tries=$(( $1 * 10 )); shift
    for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

listeners() { ss -Hltnp "sport = :$1" 2>/dev/null; }  # who listens on TCP port $1

need_free_port() {  # need_free_port PORT WHAT
    local who
    who=$(listeners "$1")
    [ -z "$who" ] && return 0
    log "port $1 for $2 is taken already: $who"
    log "stop that program or choose another port (SONETRA_ICECAST_PORT, SONETRA_PROXY_PORT)"
    return 1
}

listens_on() {  # listens_on PID PORT: our own process (not a stranger) accepts on the port
    kill -0 "$1" 2>/dev/null && listeners "$2" | grep -q "pid=$1,"
}

alive() {  # alive NAME: the process of that pid file runs, and is still the program we started
    local pid comm
    [ -f "$D/$1.pid" ] || return 1
    read -r pid comm < "$D/$1.pid"
    [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = "$comm" ]
}

save_pid() {  # save_pid NAME PID PROGRAM: the program's name too, so that stop spares a reused pid
    echo "$2 $3" > "$D/$1.pid"
}

start_pulseaudio() {
    mkdir -p -m 700 "$D/xdg"
    # In the foreground of a background job, so that its pid is known before it is ready.
    XDG_RUNTIME_DIR="$D/xdg" HOME="$D" pulseaudio --daemonize=no -n --exit-idle-time=-1 --system=false \
        --log-target=file:"$D/pulse.log" \
        --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=testsink norewinds=1 sink_properties=device.description=TestSink" \
        > "$D/pulse.stdout.log" 2>&1 &
    save_pid pulseaudio $! pulseaudio
    # Ready when our own socket answers and names our null sink.
    wait_for 10 sh -c "PULSE_SERVER=unix:$D/xdg/pulse/native pactl list short sinks | grep -q testsink" \
        && alive pulseaudio || { log "PulseAudio did not start"; cat "$D/pulse.log" >&2; return 1; }
}

start_icecast() {
    mkdir -p "$D/ice/log"
    local owner=""
    if [ "$(id -u)" -eq 0 ]; then
        # Icecast refuses to run as root; it drops to Debian's icecast2 user.
        chown icecast2:icecast "$D/ice/log"
        owner="<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
    fi
    cat > "$D/ice/icecast.xml" <<XML
<icecast>
  <location>test</location><admin>admin@localhost</admin>
  <limits><clients>100</clients><sources>20</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-size>65536</burst-size></limits>
  <authentication><source-password>srcpass</source-password><relay-password>relpass</relay-password>
    <admin-user>admin</admin-user><admin-password>adminpass</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$ICECAST_PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>1</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$D/ice/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
  <mount type="normal"><mount-name>/noburst.mp3</mount-name><burst-size>0</burst-size></mount>
</icecast>
XML
    need_free_port "$ICECAST_PORT" Icecast
    icecast2 -c "$D/ice/icecast.xml" > "$D/ice/stdout.log" 2>&1 &
    save_pid icecast $! icecast2
    wait_for 10 listens_on "$!" "$ICECAST_PORT" \
        && curl -sf -o /dev/null "http://127.0.0.1:$ICECAST_PORT/status-json.xsl" \
        || { log "Icecast did not start"; cat "$D/ice/stdout.log" >&2; return 1; }
}

start_sources() {
    ffmpeg -nostdin -hide_banner -loglevel warning -re -f lavfi -i "sine=frequency=440:sample_rate=44100" \
        -ac 2 -c:a libmp3lame -b:a 128k -id3v2_version 0 -content_type audio/mpeg \
        -ice_name "Test Radio" -ice_genre "Testing" -ice_url "http://radio.example/" \
        -ice_description "Test description" \
        -f mp3 "icecast://source:srcpass@127.0.0.1:$ICECAST_PORT/test.mp3" > "$D/ff_mp3.log" 2>&1 &
    save_pid ff_mp3 $! ffmpeg
    ffmpeg -nostdin -hide_banner -loglevel warning -re -f lavfi -i "sine=frequency=440:sample_rate=44100" \
        -ac 2 -c:a libvorbis -b:a 96k -metadata title="Initial Title" -metadata artist="Initial Artist" \
        -content_type application/ogg -ice_name "Ogg Radio" -ice_genre "Testing" \
        -ice_url "http://radio.example/" \
        -f ogg "icecast://source:srcpass@127.0.0.1:$ICECAST_PORT/test.ogg" > "$D/ff_ogg.log" 2>&1 &
    save_pid ff_ogg $! ffmpeg
    for m in test.mp3 test.ogg; do
        wait_for 15 sh -c "curl -s -u admin:adminpass http://127.0.0.1:$ICECAST_PORT/admin/stats | grep -q 'mount=\"/$m\"'" \
            || { log "mount /$m did not come up"; return 1; }
    done
    alive ff_mp3 && alive ff_ogg || { log "an ffmpeg source died"; cat "$D"/ff_*.log >&2; return 1; }
}

start_tinyproxy() {
    mkdir -p "$D/tp" && chmod 777 "$D/tp"
    cat > "$D/tp/tinyproxy.conf" <<CONF
Port $PROXY_PORT
Listen 127.0.0.1
Timeout 60
LogFile "$D/tp/tinyproxy.log"
LogLevel Info
MaxClients 50
Allow 127.0.0.1
BasicAuth puser ppass
DisableViaHeader Yes
CONF
    need_free_port "$PROXY_PORT" tinyproxy
    tinyproxy -d -c "$D/tp/tinyproxy.conf" > "$D/tp/stdout.log" 2>&1 &
    save_pid tinyproxy $! tinyproxy
    wait_for 10 listens_on "$!" "$PROXY_PORT" || { log "tinyproxy did not start"; cat "$D/tp/stdout.log" >&2; return 1; }
}

start_x() {
    rm -f "$D/display.txt"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$D/display.txt" > "$D/xvfb.log" 2>&1 &
    save_pid xvfb $! Xvfb
    wait_for 10 test -s "$D/display.txt" || { log "Xvfb did not start"; return 1; }
    DISPLAY=":$(cat "$D/display.txt")" trayer --edge top --align right --widthtype request --height 24 \
        > "$D/trayer.log" 2>&1 &
    save_pid trayer $! trayer
    wait_for 10 env DISPLAY=":$(cat "$D/display.txt")" xdotool search --class trayer || log "trayer did not start (no tray)"
}

write_env() {
    cat > "$D/env" <<ENV
export SONETRA_SERVICES_DIR="$D"
export XDG_RUNTIME_DIR="$D/xdg"
export PULSE_SERVER="unix:$D/xdg/pulse/native"
export SONETRA_ICECAST="http://127.0.0.1:$ICECAST_PORT"
export SONETRA_ICECAST_ADMIN="admin:adminpass"
export SONETRA_PROXY="puser:ppass@127.0.0.1:$PROXY_PORT"
export SONETRA_PROXY_LOG="$D/tp/tinyproxy.log"
export DISPLAY=":$(cat "$D/display.txt")"
export DBUS_SESSION_BUS_ADDRESS="disabled:"
export SONETRA_TOOLS="$TOOLS"
ENV
}

stop_all() {
    local pids=() pid
    for name in ff_mp3 ff_ogg icecast tinyproxy trayer xvfb pulseaudio; do
        if alive "$name"; then
            read -r pid _ < "$D/$name.pid"
            pids+=("$pid")
            kill "$pid" 2>/dev/null || true
        fi
        rm -f "$D/$name.pid"
    done
    # Wait until they are gone, so that a following start finds its ports free.
    for _ in $(seq 50); do
        local left=0
        for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && left=1; done
        [ "$left" -eq 0 ] && return 0
        sleep 0.1
    done
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
}

remove_state() {  # only what start made, then the folder itself if nothing else is left in it
    rm -rf "$D/env" "$D/xdg" "$D/ice" "$D/tp" "$D/display.txt" "$D"/*.log "$D"/*.pid \
        "$D/.config" "$D/.pulse-cookie"
    rmdir "$D" 2>/dev/null || log "left $D: it holds files that are not ours"
}

running() {  # every service of a previous start is still alive
    [ -f "$D/env" ] || return 1
    for name in ff_mp3 ff_ogg icecast tinyproxy xvfb pulseaudio; do
        alive "$name" || return 1
    done
    listens_on "$(cut -d' ' -f1 "$D/icecast.pid")" "$ICECAST_PORT" \
        && listens_on "$(cut -d' ' -f1 "$D/tinyproxy.pid")" "$PROXY_PORT"
}

case "${1:-}" in
    start)
        mkdir -p "$D"; chmod 755 "$D"
        if running; then log "already running; source $D/env"; exit 0; fi
        stop_all
        trap 'stop_all; log "start failed; what had started is stopped again"' EXIT
        start_pulseaudio
        start_icecast
        start_sources
        start_tinyproxy
        start_x
        write_env
        trap - EXIT
        log "ready; source $D/env"
        ;;
    stop) stop_all; remove_state ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
