#!/usr/bin/env python3
"""bench_player.py SONETRA_BINARY [--seconds S] [--runs N] [--short] - CPU, memory and time to first
sound of the whole player against mpv, all playing the local Icecast 128 kbit/s MP3 mount for S
seconds (default 60), N times each (default 3; --short: once, 10 s), printing medians.
The player runs under Xvfb on a fresh profile whose station list holds the mount; the folder and the
station are double-clicked like a user would, found by name in the accessibility tree. It runs with
its window shown and the spectrum drawing, and with the window closed to the tray once it plays.
Each run listens to that player's own sink input and is an error, not a figure, unless it really
played the 440 Hz tone there (a click that missed, or nothing playing, prints an error and exits 1).
Figures, after a warm-up of 3 s from the first sound:
  *_cpu_per_sound_s   CPU seconds (user+sys) per second of sound that reached the sink
  *_first_sound_ms    from the double-click on the station (for mpv: its start) to its first sound
                      on the sink (heard on the sink's monitor, recorded from before the click)
  *_first_sound_input_ms  the same, heard on its own sink input, whose recording can only begin
                      once the input exists (and so hears a sound that began earlier too late)
  *_rss_mb            peak RSS
  *_dropouts          silent gaps inside the tone (stutter)
and cpu_ratio_vs_mpv, hidden_ratio_vs_mpv. The shown window runs once more with loudness levelling
switched off (levelling_off_*), and levelling_cpu_ratio compares the two. Nothing here fails on a
figure.
Needs tests/tools/services.sh's env."""
import argparse, os, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))
from sinkmeter import BenchError, FirstSoundWatch, measure_playing, median_of
from playerlaunch import PlayerProcess, Profile
from playertest import close_window, double_click, xdo

for var in ("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST"):
    if not os.environ.get(var):
        sys.exit(f"{var} is not set: run tests/tools/services.sh start and source its env file")
ap = argparse.ArgumentParser(usage=__doc__)
ap.add_argument("binary")
ap.add_argument("--seconds", type=float, default=60.0)
ap.add_argument("--runs", type=int, default=3)
ap.add_argument("--short", action="store_true")
args = ap.parse_args()
if args.short:
    args.seconds, args.runs = 10.0, 1
BIN, SECONDS = args.binary, args.seconds
URL = os.environ["SONETRA_ICECAST"] + "/test.mp3"
WARMUP_S = 3.0
STATION = "Bench Icecast"
work = tempfile.mkdtemp(prefix="sonetra-bench-")


def run_player(n, hidden=False, levelling=True):
    name = "hidden" if hidden else "shown" if levelling else "unlevelled"
    profile = Profile(f"Bench\n {STATION}\t\t{URL}\n", work=os.path.join(work, f"{name}{n}"))
    if not levelling:
        profile.write_settings("[General]\nlevelling=false\n")
    player = PlayerProcess(BIN, profile, accessible=True)
    app = player.proc
    watch = None
    try:
        ui = player.accessible()
        double_click(ui.wait_for("Bench"))
        station = ui.wait_for(STATION)
        watch = FirstSoundWatch()
        started = time.monotonic()
        double_click(station)
        if hidden:
            # Closed to the tray once it plays. A window under the modal connect dialog ignores a
            # close, as it does for a user, who would close it again once the dialog is gone.
            ui.wait_for("Stop", "push button")
            win = xdo("search", "--onlyvisible", "--name", "^Sonetra v").split()[0]
            shown = lambda: win in xdo("search", "--onlyvisible", "--name", "^Sonetra v").split()
            end = time.monotonic() + 20
            while shown():
                if time.monotonic() > end:
                    raise BenchError("the player's window did not hide")
                close_window(win)
                asked = time.monotonic()
                while shown() and time.monotonic() < asked + 2:
                    time.sleep(0.1)
        try:
            return measure_playing(app.pid, started, SECONDS, WARMUP_S, os.path.join(work, f"{name}{n}.wav"), watch)
        except BenchError as e:
            raise BenchError(f"player ({name}): {e}; did the double-click on the station miss?")
    except TimeoutError as e:
        raise BenchError(f"player ({name}): {e}")
    finally:
        if watch:
            watch.stop()
        player.stop(10)

def run_mpv(n):
    watch = FirstSoundWatch()
    started = time.monotonic()
    mpv = subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=pulse", "--no-terminal", URL],
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"},
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure_playing(mpv.pid, started, SECONDS, WARMUP_S, os.path.join(work, f"mpv{n}.wav"), watch)
    except BenchError as e:
        raise BenchError(f"mpv: {e}")
    finally:
        watch.stop()
        mpv.terminate()
        mpv.wait(10)

def show(name, figures):
    print(f"{name}: " + " ".join(f"{k}={v:.3f}" if isinstance(v, float) else f"{k}={v}"
                                for k, v in figures.items() if k != "tone"), flush=True)

runs = {"app": [], "hidden": [], "levelling_off": [], "mpv": []}
try:
    for n in range(1, args.runs + 1):
        for key, run in (("app", lambda: run_player(n)), ("hidden", lambda: run_player(n, hidden=True)),
                         ("levelling_off", lambda: run_player(n, levelling=False)), ("mpv", lambda: run_mpv(n))):
            runs[key].append(run())
            show(f"run {n} {key}", runs[key][-1])
except BenchError as e:
    print(f"error: {e} (kept: {work})", file=sys.stderr)
    sys.exit(1)
if not os.environ.get("SONETRA_BENCH_KEEP"):   # SONETRA_BENCH_KEEP=1 keeps the captures and the logs
    shutil.rmtree(work, ignore_errors=True)

print(f"seconds={SECONDS:.0f} runs={args.runs} (medians)")
# The hidden run's first sound came before its window closed and before it was listened to.
for key, figures in (("app", ("cpu_per_sound_s", "first_sound_ms", "first_sound_input_ms", "rss_mb", "dropouts")),
                     ("hidden", ("cpu_per_sound_s", "dropouts")),
                     ("levelling_off", ("cpu_per_sound_s", "dropouts")),
                     ("mpv", ("cpu_per_sound_s", "first_sound_ms", "first_sound_input_ms", "rss_mb", "dropouts"))):
    for figure in figures:
        print(f"{key}_{figure}={median_of(runs[key], figure):.3f}")
mpv_cpu = median_of(runs["mpv"], "cpu_per_sound_s")
print(f"cpu_ratio_vs_mpv={median_of(runs['app'], 'cpu_per_sound_s') / mpv_cpu:.2f}")
print(f"hidden_ratio_vs_mpv={median_of(runs['hidden'], 'cpu_per_sound_s') / mpv_cpu:.2f}")
print(f"levelling_cpu_ratio={median_of(runs['app'], 'cpu_per_sound_s') / median_of(runs['levelling_off'], 'cpu_per_sound_s'):.3f}")
