#!/usr/bin/env python3
"""test_nobus.py SONETRA_BINARY - without a session bus (DBUS_SESSION_BUS_ADDRESS "disabled:") the
player starts, says so in one log line, and plays a station the user activates in its window.
With no address at all (and no bus in its runtime folder) it is the same, and the player launches
no bus of its own either. Needs the services of tests/tools/services.sh and xdotool."""
import os, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktoptest import PlayerProcess, Profile, fail, need_env, record, start_xvfb, stop_children, tone  # noqa: E402

need_env("PULSE_SERVER", "SONETRA_ICECAST", "SONETRA_TOOLS")
BIN = sys.argv[1]
profile = Profile(f"Tests\n Alpha\t\t{os.environ['SONETRA_ICECAST']}/test.mp3\n")
children = []


def run():
    display = start_xvfb(children)
    app = PlayerProcess(BIN, profile, display, extra_env={"DBUS_SESSION_BUS_ADDRESS": "disabled:"})
    try:
        win = app.wait_window()
        time.sleep(1.0)
        # The folder is the first row: a double-click opens it, Down moves to the station, Enter plays.
        g = dict(line.split("=") for line in app.xdo("getwindowgeometry", "--shell", win))
        app.xdo("windowfocus", "--sync", win)
        app.xdo("mousemove", str(int(g["X"]) + 60), str(int(g["Y"]) + 175))
        app.xdo("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.5)
        app.xdo("key", "--window", win, "Down")
        time.sleep(0.3)
        app.xdo("key", "--window", win, "Return")
        time.sleep(2.5)
        path = os.path.join(profile.work, "playing.wav")
        record(path, 4, app.proc.pid)
        rc, out = tone(path, 2.5)
        print("without a bus:", out, flush=True)
        if rc != 0:
            fail("no tone at the sink")
        lines = [l for l in app.log_text().splitlines() if "No D-Bus session bus" in l]
        if len(lines) != 1:
            fail(f"expected one log line about the missing bus, got {lines}")
        if app.proc.poll() is not None:
            fail("the player ended")
    except SystemExit:
        print(app.failure_report())
        raise
    finally:
        app.stop()

    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.environ.clear()
    os.environ.update(env)
    app = PlayerProcess(BIN, profile, display)
    try:
        app.wait_window()
        time.sleep(3.0)
        spawned = subprocess.run(["ps", "-o", "args=", "--ppid", str(app.proc.pid)], capture_output=True,
                                 text=True).stdout.strip()
        if "dbus" in spawned:
            fail(f"the player launched a bus: {spawned}")
        if len([l for l in app.log_text().splitlines() if "No D-Bus session bus" in l]) != 2:  # this run's and the first's
            fail("no log line about the missing bus")
        print("NOBUS_OK", flush=True)
    except SystemExit:
        print(app.failure_report())
        raise
    finally:
        app.stop()


try:
    run()
finally:
    stop_children(children)
    profile.remove()
