#!/usr/bin/env python3
"""e2e_playback.py SONETRA_BINARY - the whole road as a user drives it.
The real player under Xvfb with a fresh HOME whose station list has one station on the local
Icecast MP3 mount; the folder and the station are double-clicked with the mouse (xdotool), found by
their names in the accessibility tree; then a continuous tone must reach the PulseAudio null sink,
the history file must get the station line and the track lines (also of a title changed at the
server), Space must stop the sound, and Quit must end the player with status 0. On failure the
player's log and the work folder are kept.
Needs the services of tests/tools/services.sh (its env file sourced)."""
import os, re, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from playerlaunch import PlayerRun
from playertest import double_click, fail, need_env, record, set_icecast_title, sink_input_of, tone, wait_for, xdo

need_env("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST", "SONETRA_TOOLS")
BIN = sys.argv[1]
ICECAST = os.environ["SONETRA_ICECAST"]
TITLE = "Local Icecast"

first = f"E2E First {int(time.time()) % 100000}"
set_icecast_title(first)

run = PlayerRun(BIN, f"Tests\n {TITLE}\t\t{ICECAST}/test.mp3\n")
app, work = run.app, run.work
try:
    run.window()
    ui = run.accessible()

    # The station list: a double-click opens the folder, a double-click on the station plays it.
    double_click(ui.wait_for("Tests"))
    double_click(ui.wait_for(TITLE))

    cap = os.path.join(work, "playing.wav")
    ui.wait_for("Stop", "push button")  # the Play button turns into Stop once the stream plays
    record(cap, 4, app.pid)
    rc, out = tone(cap, 2.5, continuous=True)
    print("while playing:", out.replace("\n", " "), flush=True)
    if rc != 0:
        fail("no continuous 440 Hz tone at the sink while playing")

    hist = run.history_text
    station_line = re.compile(r"\n\d\d\.\d\d\.\d\d \d\d:\d\d     " + re.escape(TITLE) + "\n")
    wait_for(lambda: station_line.search(hist()), 20, "the station line in the history")
    track_line = re.compile(r"\d\d:\d\d          \S.*\n")
    wait_for(lambda: track_line.search(hist()), 30, "a track line in the history")

    second = f"E2E Caf\u00e9 {int(time.time()) % 100000}"
    set_icecast_title(second)
    wait_for(lambda: ("          " + second + "\n") in hist(), 40, "the changed title in the history")
    print("history:\n" + hist(), flush=True)

    win = run.window()
    xdo("windowfocus", "--sync", win)
    xdo("key", "--window", win, "space")
    ui.wait_for("Play", "push button")  # stopped
    # The output closes when nothing plays, so nothing of the player reaches the sink; should it
    # stay open a while, it must carry silence.
    end = time.monotonic() + 3
    while sink_input_of(app.pid) and time.monotonic() < end:
        time.sleep(0.1)
    if sink_input_of(app.pid):
        cap2 = os.path.join(work, "stopped.wav")
        record(cap2, 1.5, app.pid)
        rc, out = tone(cap2, 0.1)
        print("after Space:", out.replace("\n", " "), flush=True)
        if "silent" not in out:
            fail("sound goes on after Space")
    else:
        print("after Space: the player's output is closed", flush=True)

    # Quit as a user does; the player must end by itself, with status 0 (under the sanitizers a
    # report makes it non-zero).
    if not ui.wait_for("Quit", "push button").press():
        fail("the Quit button did not take the press")
    try:
        status = app.wait(60)
    except subprocess.TimeoutExpired:
        fail("the player did not end within 60 s of Quit")
    if status != 0:
        fail(f"the player ended with status {status}")
    run.passed = True
    print("E2E_OK", flush=True)
finally:
    run.close()
