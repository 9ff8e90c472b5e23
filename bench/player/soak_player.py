#!/usr/bin/env python3
"""soak_player.py SONETRA_BINARY [MINUTES] - memory growth of the whole player while a station plays.
The player runs under Xvfb on a fresh profile whose station list holds the local Icecast 128 kbit/s
MP3 mount; the station is activated with the mouse and the keyboard (xdotool) like a user would,
with the window shown and the spectrum drawing, and plays for MINUTES (default 10); the 440 Hz
tone of the mount must be heard at the player's own sink input as it starts and when it ends.
Prints rss_start_kib= (sampled after the first minute, when start-up is over), rss_end_kib= and
rss_growth_mib_per_hour=, and a line per minute on stderr. Nothing here fails on a figure; a run
that cannot give one (no window, the player never plays into the null sink, it stops playing or
exits) prints an error and exits 1.
Needs tests/tools/services.sh's env."""
import os, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sinkmeter import BenchError as SoakError, record, sink_input_of, tone, wait_until as wait_for
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools"))
from playerlaunch import PlayerProcess, Profile
from playertest import xdo

WARMUP_S = 60.0


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise SoakError("no VmRSS in /proc/status")




def hears_tone(pid, path):
    """Records 3 s of the player's own sink input and checks that it holds the mount's tone."""
    if sink_input_of(pid) is None:
        return False
    record(path, 3, pid)
    return tone(path, 1.5)[0] == 0


def start_station(app, work):
    """Opens the folder (the first row) with a double-click, moves to its station and activates it."""
    win = wait_for(lambda: xdo("search", "--onlyvisible", "--name", "^Sonetra v"), 15, "the main window").split()[0]
    time.sleep(1.0)
    g = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", win).splitlines())
    xdo("windowfocus", "--sync", win)
    xdo("mousemove", str(int(g["X"]) + int(os.environ.get("E2E_ROW_X", "60"))),
        str(int(g["Y"]) + int(os.environ.get("E2E_ROW_Y", "175"))))
    xdo("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.5)
    xdo("key", "--window", win, "Down")
    time.sleep(0.3)
    xdo("key", "--window", win, "Return")
    wait_for(lambda: hears_tone(app.pid, os.path.join(work, "start.wav")), 30,
             "the tone at the player's sink input (did the click on the station miss?)")


def soak(app, minutes):
    """Samples the player's RSS every 10 s; returns (start KiB, end KiB, hours between them)."""
    begun = time.monotonic()
    end = begun + minutes * 60.0
    start_kib = start_at = None
    next_minute = 1
    while time.monotonic() < end:
        time.sleep(min(10.0, max(0.0, end - time.monotonic())))
        if app.poll() is not None:
            raise SoakError(f"the player exited with {app.returncode}")
        if sink_input_of(app.pid) is None:
            raise SoakError("the player stopped playing")
        elapsed = time.monotonic() - begun
        if start_kib is None and elapsed >= WARMUP_S:
            start_kib, start_at = resident_kib(app.pid), time.monotonic()
        if elapsed >= next_minute * 60.0:
            print(f"minute={next_minute} rss_kib={resident_kib(app.pid)}", file=sys.stderr, flush=True)
            next_minute += 1
    return start_kib, resident_kib(app.pid), (time.monotonic() - start_at) / 3600.0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for var in ("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST"):
        if not os.environ.get(var):
            sys.exit(f"{var} is not set: run tests/tools/services.sh start and source its env file")
    binary = sys.argv[1]
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    if minutes * 60.0 <= WARMUP_S:
        sys.exit("MINUTES must be more than the first minute, which is not measured")

    profile = Profile(f"Soak\n Soak Icecast\t\t{os.environ['SONETRA_ICECAST']}/test.mp3\n", prefix="sonetra-soak-")
    work = profile.work
    player = PlayerProcess(binary, profile)
    app = player.proc
    try:
        start_station(app, work)
        start_kib, end_kib, hours = soak(app, minutes)
        if not hears_tone(app.pid, os.path.join(work, "end.wav")):
            raise SoakError("the tone was not heard at the end")
    except SoakError as e:
        print(f"error: {e} (the player's log: {player.log_path})", file=sys.stderr)
        sys.exit(1)
    finally:
        player.stop(10)
    profile.remove()
    print(f"soak_minutes={minutes:.1f}")
    print(f"rss_start_kib={start_kib}")
    print(f"rss_end_kib={end_kib}")
    print(f"rss_growth_mib_per_hour={(end_kib - start_kib) / 1024.0 / hours:.2f}")


if __name__ == "__main__":
    main()
