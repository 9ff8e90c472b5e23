#!/usr/bin/env python3
"""e2e_faults.py SONETRA_BINARY - faults as a listener meets them, in the real player under Xvfb.
1. A station whose only address refuses connections: the window's track line says that the station
   could not be reached and why, without a box to dismiss (read from the accessibility tree; a
   screenshot is kept in the work folder as failed-station.png when SONETRA_TEST_VERBOSE is set).
2. Recording the local Icecast mount, the player gets SIGTERM (as at a desktop logout): it ends
   within 5 s with status 0, the recording is a complete MP3 with its title tag, and the station
   list and the history are intact.
Needs the services of tests/tools/services.sh (its env file sourced)."""
import json, os, signal, socket, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from playerlaunch import PlayerRun
from playertest import double_click, fail, need_env, set_icecast_title, wait_for

need_env("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST")
BIN = sys.argv[1]
ICECAST = os.environ["SONETRA_ICECAST"]

# A port that refuses every connection while the test runs: bound, never listening.
closed = socket.socket()
closed.bind(("127.0.0.1", 0))
dead_url = f"http://127.0.0.1:{closed.getsockname()[1]}/"

song = f"Fault Artist - Logout {int(time.time()) % 100000}"
set_icecast_title(song)
stations = f"Tests\n Dead Station\t\t{dead_url}\n Local Icecast\t\t{ICECAST}/test.mp3\n"
run = PlayerRun(BIN, stations, prefix="sonetra-faults-")
try:
    win = run.window()
    ui = run.accessible()
    double_click(ui.wait_for("Tests"))

    # 1. The dead station says why, in the track line.
    double_click(ui.wait_for("Dead Station"))
    said = "Could not connect to Dead Station: connection refused"
    ui.wait_for(said, seconds=30)
    ui.wait_for("Play", "push button")
    print("the window says:", said, flush=True)
    if os.environ.get("SONETRA_TEST_VERBOSE"):
        shot = os.path.join(os.environ.get("SONETRA_SCREENSHOT_DIR", run.work), "failed-station.png")
        subprocess.run(["import", "-window", win, shot], timeout=30)
        print("screenshot:", shot, flush=True)

    # 2. Recording, then SIGTERM.
    double_click(ui.wait_for("Local Icecast"))
    ui.wait_for("Stop", "push button")
    ui.wait_for(song, seconds=20)
    if not ui.wait_for("Rec", "push button").press():
        fail("the Rec button did not take the press")
    music = os.path.join(run.home, "Music")
    files = wait_for(lambda: os.path.isdir(music) and os.listdir(music), 20, "a recording to start")
    path = os.path.join(music, files[0])
    wait_for(lambda: os.path.getsize(path) > 40000, 20, "the recording to grow")
    stations_before = open(run.stations, encoding="utf-8").read()
    history_before = run.history_text()

    asked = time.monotonic()
    run.app.send_signal(signal.SIGTERM)
    try:
        status = run.app.wait(5)
    except subprocess.TimeoutExpired:
        fail("the player did not end within 5 s of SIGTERM")
    print(f"ended {time.monotonic() - asked:.2f} s after SIGTERM, status {status}", flush=True)
    if status != 0:
        fail(f"the player ended with status {status}")

    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags=title",
                            "-of", "json", path], capture_output=True, text=True)
    fmt = json.loads(probe.stdout or "{}").get("format", {})
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                            capture_output=True, text=True)
    print("recording:", files, fmt, decode.stderr.strip()[:300], flush=True)
    if len(files) != 1 or float(fmt.get("duration", 0)) < 1 or decode.returncode or decode.stderr.strip():
        fail("the recording is not a complete MP3")
    if fmt.get("tags", {}).get("title") != song.split(" - ", 1)[1]:
        fail("the recording lost its title tag")
    if open(run.stations, encoding="utf-8").read() != stations_before:
        fail("the station list changed")
    if not run.history_text().startswith(history_before) or "Local Icecast" not in history_before:
        fail("the history lost lines")
    run.passed = True
    print("E2E_OK", flush=True)
finally:
    closed.close()
    run.close()
