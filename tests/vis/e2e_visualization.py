#!/usr/bin/env python3
"""e2e_visualization.py SONETRA_BINARY CASE - the visualization window as a user drives it: the real
player under Xvfb (xdotool), its station list on the local Icecast, sound through the null sink.
CASE:
  dances    - with the pinned reactive preset, Ctrl+V opens "Sonetra visualization"; its picture is
              far from uniform while the tone plays and clearly different while a silent station
              plays (the sound really reaches it); Space ends it.
  lifecycle - Ctrl+V twenty times while playing leaves one visualizer at a time and the sound going;
              killing the visualizer leaves the sound going and Ctrl+V starts a new one.
  fallback  - a `visual` setting that is missing or not a preset logs the failure line, falls back
              to the system's presets and the sound goes on.
Needs the services of tests/tools/services.sh (its env file sourced)."""
import os, re, shutil, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from playerlaunch import PlayerProcess, Profile  # noqa: E402
from playertest import fail, need_env, record, tone, wait_for, xdo  # noqa: E402

need_env("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST", "SONETRA_TOOLS")
BIN, CASE = sys.argv[1], sys.argv[2]
ICECAST = os.environ["SONETRA_ICECAST"]
PRESETS = "/usr/share/projectM/presets"
AGITATOR = f"{PRESETS}/presets_milkdrop/Aderrasi - Agitator.milk"
VIS_TITLE = "^Sonetra visualization$"


def visualizers(pid):
    """The player's visualizer processes that still run (a killed one may linger as a zombie)."""
    out = subprocess.run(["pgrep", "-P", str(pid), "-x", "sonetra-vis"], capture_output=True, text=True).stdout
    return [int(p) for p in out.split() if running(int(p))]

def running(pid):
    """The process exists and is not on its way out (a zombie, or killed and still exiting)."""
    PF_EXITING = 0x4
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0] not in ("Z", "X") and not int(fields[6]) & PF_EXITING
    except (FileNotFoundError, ProcessLookupError):
        return False

def tone_plays(work, pid, seconds=3.0):
    """The station's tone comes out of the player. A short dropout on a busy machine is tolerated:
    the point is that the music goes on, not how smoothly a crowded machine schedules it."""
    path = os.path.join(work, "cap.wav")
    record(path, seconds, pid, within=10)
    _, out = tone(path, seconds * 0.6)
    m = re.search(r"span=([0-9.]+)s freq=([0-9.]+)Hz good_windows=(\d+)/(\d+)", out)
    ok = bool(m) and float(m[1]) >= seconds * 0.6 and abs(float(m[2]) - 440) <= 13 and int(m[3]) >= 0.75 * int(m[4])
    if not ok:
        print("tone check:", out, flush=True)
    return ok

def snapshot(work, name):
    win = wait_for(lambda: xdo("search", "--onlyvisible", "--name", VIS_TITLE), 20, "the visualization window")
    # No window manager places it: move it off the player's window and up, as one would.
    xdo("windowmove", "--sync", win.split()[0], "760", "300")
    xdo("windowraise", win.split()[0])
    time.sleep(0.5)
    path = os.path.join(work, name + ".png")
    subprocess.run(["import", "-window", win.split()[0], path], check=True, timeout=20)
    colours = int(subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True).stdout)
    return path, colours

def settle(work, name, good, seconds=90):
    """Snapshots of the visualization every two seconds until one is good (or time is up); the last."""
    end = time.monotonic() + seconds
    n = 0
    while True:
        n += 1
        path, colours = snapshot(work, f"{name}{n}")
        if good(path, colours) or time.monotonic() > end:
            return path, colours
        time.sleep(2)

def rmse(a, b):
    r = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True, text=True)
    return float(re.search(r"\(([0-9.e+-]+)\)", r.stderr).group(1))

class Silence:
    """A silent MP3 source on a mount of the local Icecast, for as long as the test runs."""
    def __enter__(self):
        self.proc = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi",
             "-i", "anullsrc=r=44100:cl=stereo", "-c:a", "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg",
             "-f", "mp3", f"icecast://source:srcpass@{ICECAST[len('http://'):]}/vissilence.mp3"])
        wait_for(lambda: subprocess.run(["curl", "-sf", "-o", "/dev/null", "-r", "0-0", "--max-time", "2",
                                         f"{ICECAST}/vissilence.mp3"]).returncode in (0, 28), 15, "the silent mount")
        return self
    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(5)

class Player:
    """The real player with a fresh profile: the stations given, `visual` set as given."""
    def __init__(self, work, stations, visual):
        self.work = work
        profile = Profile("Tests\n" + "".join(f" {title}\t\t{url}\n" for title, url in stations), work=work)
        with open(os.path.join(profile.data, "sonetra.cfg"), "w", encoding="latin-1") as f:
            f.write(f"[General]\nvisual={visual}\n")
        self.app = PlayerProcess(BIN, profile)
        self.win = self.app.wait_window(20)
        time.sleep(1.0)

    @property
    def pid(self):
        return self.app.pid

    def logged(self):
        return self.app.log_text()

    def key(self, name):
        if self.app.proc.poll() is not None:
            fail(f"the player is gone (exit {self.app.proc.returncode})")
        xdo("windowfocus", "--sync", self.win)
        xdo("key", "--window", self.win, name)

    def play_first(self):
        """Opens the folder (the first row) with a double-click and activates its first station."""
        g = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", self.win).splitlines())
        xdo("windowfocus", "--sync", self.win)
        xdo("mousemove", str(int(g["X"]) + 60), str(int(g["Y"]) + 175))
        xdo("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.5)
        self.key("Home")
        time.sleep(0.2)
        self.key("Down")
        time.sleep(0.3)
        self.key("Return")
        wait_for(lambda: self.station_started("A tone"), 30, "the station to start")
        time.sleep(1.0)
        if not tone_plays(self.work, self.pid):
            self.fail("no tone at the sink")

    def fail(self, msg):
        """Fails with the player's failure report: its log tells what it was doing meanwhile."""
        fail(msg + "\n" + self.app.failure_report())

    def station_started(self, title):
        return re.search(r"Adding to history:.*" + re.escape(title), self.logged())

    def close(self):
        children = visualizers(self.pid)
        self.app.stop(10)
        # The visualizer goes with the player (and must not cover the next test's window).
        wait_for(lambda: not any(running(c) for c in children), 15, "the visualizer to end with the player")
        if os.environ.get("SONETRA_TEST_VERBOSE"):
            print(self.logged())

def case_dances(work):
    with Silence():
        p = Player(work, [("A tone", f"{ICECAST}/test.mp3"), ("B silence", f"{ICECAST}/vissilence.mp3")], AGITATOR)
        try:
            p.play_first()
            p.key("ctrl+v")
            wait_for(lambda: "Visualization plugin started" in p.logged(), 20, "the start line")
            # The picture builds up frame by frame; on a busy machine the visualizer (which runs
            # at a lower priority than the player) draws few frames a second.
            tone, colours = settle(work, "tone", lambda path, colours: colours >= 1000)
            print(f"tone: {colours} colours", flush=True)
            if colours < 1000:
                fail(f"the picture stays nearly uniform while the tone plays ({colours} colours)")
            first = visualizers(p.pid)
            p.key("Down")
            time.sleep(0.3)
            p.key("Return")
            wait_for(lambda: p.station_started("B silence"), 30, "the silent station")
            quiet, colours = settle(work, "silence", lambda path, colours: rmse(tone, path) >= 0.05)
            diff = rmse(tone, quiet)
            print(f"silence: {colours} colours; tone vs silence RMSE {diff:.4f}", flush=True)
            if diff < 0.05:
                fail(f"the picture hardly changes when the sound goes silent (RMSE {diff:.4f})")
            if visualizers(p.pid) != first:
                fail(f"changing stations replaced the visualizer ({first} -> {visualizers(p.pid)})")
            p.key("space")
            wait_for(lambda: not visualizers(p.pid), 10, "the visualizer to end with playback")
            print("VIS_DANCES_OK", flush=True)
        finally:
            p.close()

def case_lifecycle(work):
    p = Player(work, [("A tone", f"{ICECAST}/test.mp3")], AGITATOR)
    try:
        p.play_first()
        most = 0
        for i in range(20):
            p.key("ctrl+v")
            time.sleep(0.3)
            most = max(most, len(visualizers(p.pid)))
        child = wait_for(lambda: visualizers(p.pid), 10, "a visualizer")
        time.sleep(1)
        if len(visualizers(p.pid)) != 1 or most > 1:
            fail(f"more than one visualizer: {visualizers(p.pid)} now, {most} at most")
        if p.logged().count("Visualization plugin started") < 2:
            fail("Ctrl+V did not replace the visualizer")
        if not tone_plays(work, p.pid):
            p.fail("the sound stopped while Ctrl+V was pressed")
        os.kill(child[0], signal.SIGKILL)
        wait_for(lambda: f"(pid {child[0]}) ended by signal 9" in p.logged(), 10, "the player to notice the visualizer's end")
        if not tone_plays(work, p.pid):
            p.fail("the sound stopped when the visualizer was killed")
        p.key("ctrl+v")
        again = wait_for(lambda: visualizers(p.pid), 10, "a new visualizer")
        snapshot(work, "again")
        print(f"visualizers {child} killed, {again} started; tone plays", flush=True)
        print("VIS_LIFECYCLE_OK", flush=True)
    finally:
        p.close()

def case_fallback(work):
    not_a_preset = os.path.join(work, "notes.txt")
    with open(not_a_preset, "w") as f:
        f.write("not a preset\n")
    for name, visual in (("missing", "plugins/vis_spectrum.milk"), ("not a preset", not_a_preset)):
        run = os.path.join(work, name.replace(" ", "_"))
        os.makedirs(run)
        p = Player(run, [("A tone", f"{ICECAST}/test.mp3")], visual)
        try:
            p.play_first()
            p.key("ctrl+v")
            wait_for(lambda: "Visualization plugin FAILED to start" in p.logged(), 20, f"the failure line ({name})")
            wait_for(lambda: "Falling back to the system's presets" in p.logged(), 5, f"the fall-back line ({name})")
            wait_for(lambda: "Visualization plugin started" in p.logged(), 20, f"the fall-back's start ({name})")
            if not tone_plays(work, p.pid):
                p.fail(f"the sound stopped ({name})")
            print(f"{name}: failure logged, fell back, tone plays", flush=True)
        finally:
            p.close()
    print("VIS_FALLBACK_OK", flush=True)

work = tempfile.mkdtemp(prefix="sonetra-vis-")
try:
    {"dances": case_dances, "lifecycle": case_lifecycle, "fallback": case_fallback}[CASE](work)
finally:
    if os.environ.get("SONETRA_TEST_KEEP"):
        print("kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
