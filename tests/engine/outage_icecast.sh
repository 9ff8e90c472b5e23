#!/usr/bin/env bash
# A private Icecast with one 440 Hz MP3 mount (/tone.mp3) that a test can take away and bring
# back, as a station's server goes down and comes up again.
#   outage_icecast.sh start DIR PORT   starts Icecast and its ffmpeg source, waits for the mount
#   outage_icecast.sh stop DIR         kills both (the listeners' connections break at once)
set -euo pipefail
cmd=$1 D=$2
stop() {
    for name in source icecast; do
        if [ -f "$D/$name.pid" ]; then
            kill -9 "$(cat "$D/$name.pid")" 2>/dev/null || true
            rm -f "$D/$name.pid"
        fi
    done
}
if [ "$cmd" = stop ]; then stop; exit 0; fi

PORT=$3
mkdir -p "$D/log"
owner=""
if [ "$(id -u)" -eq 0 ]; then
    # Icecast refuses to run as root; it drops to Debian's icecast2 user.
    chown icecast2:icecast "$D/log"
    owner="<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
fi
cat > "$D/icecast.xml" <<XML
<icecast>
  <limits><clients>20</clients><sources>2</sources><burst-size>65536</burst-size>
    <source-timeout>10</source-timeout></limits>
  <authentication><source-password>srcpass</source-password>
    <admin-user>admin</admin-user><admin-password>adminpass</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$D/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
XML
icecast2 -c "$D/icecast.xml" > "$D/icecast.out" 2>&1 &
echo $! > "$D/icecast.pid"
for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$PORT/status-json.xsl" && break
    sleep 0.1
done
ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -ac 2 -c:a libmp3lame -b:a 128k -id3v2_version 0 -content_type audio/mpeg -ice_name "Outage Radio" \
    -f mp3 "icecast://source:srcpass@127.0.0.1:$PORT/tone.mp3" > "$D/source.out" 2>&1 &
echo $! > "$D/source.pid"
for _ in $(seq 150); do
    curl -s -u admin:adminpass "http://127.0.0.1:$PORT/admin/stats" | grep -q 'mount="/tone.mp3"' && exit 0
    sleep 0.1
done
echo "outage_icecast: the mount did not come up" >&2
cat "$D/icecast.out" "$D/source.out" >&2
stop
exit 1
