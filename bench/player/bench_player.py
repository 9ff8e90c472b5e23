#!/usr/bin/env python3
"""bench_player.py SONETRA_BINARY [SECONDS] - CPU, memory and time to first sound of the whole
player against mpv, both playing the local Icecast 128 kbit/s MP3 mount for SECONDS (default 60).
The player runs under Xvfb on a fresh profile whose station list holds the mount; the station is
activated with xdotool like a user would. It runs twice: once with its window shown and the
spectrum drawing, once with the window closed to the tray two seconds after the activation.
first_sound_ms is the time from the activation (for mpv: its start) to the first non-silent
sample at the null sink.
Prints its figures as the last lines: app_cpu_s=, hidden_cpu_s=, app_rss_mb=, mpv_cpu_s=,
cpu_ratio_vs_mpv=, hidden_ratio_vs_mpv=, first_sound_ms=. Nothing here fails on a figure.
Needs tests/tools/services.sh's env."""
import array, ctypes, ctypes.util, os, shutil, subprocess, sys, tempfile, time, wave

for var in ("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST"):
    if not os.environ.get(var):
        sys.exit(f"{var} is not set: run tests/tools/services.sh start and source its env file")
BIN = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
URL = os.environ["SONETRA_ICECAST"] + "/test.mp3"
TICK = os.sysconf("SC_CLK_TCK")
work = tempfile.mkdtemp(prefix="sonetra-bench-")

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK   # utime + stime

def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0

def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout.strip()

def close_window(win):
    """What a window manager's close button does: WM_DELETE_WINDOW (Xvfb here runs none)."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):   # XClientMessageEvent, padded to the size of XEvent
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
    dpy = x11.XOpenDisplay(None)
    ev = ClientMessage(type=33, window=int(win), format=32,
                       message_type=x11.XInternAtom(dpy, b"WM_PROTOCOLS", False))
    ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
    x11.XSendEvent(dpy, int(win), False, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)

class Capture:
    """Records the null sink's monitor; the start time is taken once parecord runs."""
    def __init__(self, name, sink_input=None):
        self.path = os.path.join(work, name)
        only = [f"--monitor-stream={sink_input}"] if sink_input else []
        self.proc = subprocess.Popen(["parecord", "-d", "testsink.monitor", *only, "--file-format=wav", self.path])
        self.t0 = time.monotonic()
        time.sleep(0.5)
    def stop(self):
        self.proc.send_signal(2)
        self.proc.wait(10)
    def first_sound(self, after=0.0):
        """Seconds after t0 of the first sample above 1 % of full scale at or after `after`, or None."""
        w = wave.open(self.path, "rb")
        rate, ch = w.getframerate(), w.getnchannels()
        a = array.array("h"); a.frombytes(w.readframes(w.getnframes()))
        for i in range(int(after * rate) * ch, len(a), ch):
            if abs(a[i]) > 327:
                return i / ch / rate
        return None

def sink_input_of(pid):
    """The null sink's input a process plays into (the player's stays open while it runs)."""
    index = None
    for line in subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Sink Input #"):
            index = line[12:].strip()
        elif line.strip() == f'application.process.id = "{pid}"':
            return index
    return None

def run_player(hidden=False):
    home = os.path.join(work, "hidden" if hidden else "shown")
    data = os.path.join(home, ".local/share/sonetra.example/Sonetra")
    os.makedirs(data)
    with open(os.path.join(data, "radiolist.txt"), "w") as f:
        f.write(f"Bench\n Bench Icecast\t\t{URL}\n")
    env = dict(os.environ, HOME=home)
    for k in ("QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
        env.pop(k, None)
    app = subprocess.Popen([BIN], env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "hidden.log" if hidden else "player.log"), "w"))
    win = None
    for _ in range(150):
        out = xdo("search", "--onlyvisible", "--name", "^Sonetra v").split()
        if out:
            win = out[0]; break
        time.sleep(0.1)
    if not win:
        app.kill(); sys.exit("the player's window did not appear")
    time.sleep(1.0)
    # Only the player is heard, whatever else plays on the sink.
    cap = Capture("hidden.wav" if hidden else "player.wav", sink_input_of(app.pid))
    g = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", win).splitlines())
    xdo("windowfocus", "--sync", win)
    xdo("mousemove", str(int(g["X"]) + int(os.environ.get("E2E_ROW_X", "60"))),
        str(int(g["Y"]) + int(os.environ.get("E2E_ROW_Y", "164"))))
    xdo("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.5)
    xdo("key", "--window", win, "Down")
    time.sleep(0.3)
    activated = time.monotonic()
    xdo("key", "--window", win, "Return")
    if hidden:
        time.sleep(2.0)   # the connect dialog is gone; a window under a modal one ignores the close
        close_window(win)
        time.sleep(0.5)
        if win in xdo("search", "--onlyvisible", "--name", "^Sonetra v").split():
            print("warning: the player's window did not hide", file=sys.stderr)
        time.sleep(SECONDS - 2.5)
    else:
        time.sleep(SECONDS)
    cpu, rss = cpu_seconds(app.pid), peak_rss_mb(app.pid)
    app.terminate()
    try:
        app.wait(5)
    except subprocess.TimeoutExpired:
        app.kill()
    cap.stop()
    first = cap.first_sound(activated - cap.t0)
    first_ms = None if first is None else (cap.t0 + first - activated) * 1000
    return cpu, rss, first_ms

def run_mpv():
    cap = Capture("mpv.wav")
    started = time.monotonic()
    mpv = subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=pulse", "--no-terminal", URL],
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    time.sleep(SECONDS)
    cpu, rss = cpu_seconds(mpv.pid), peak_rss_mb(mpv.pid)
    mpv.terminate(); mpv.wait(10)
    cap.stop()
    first = cap.first_sound(started - cap.t0)
    return cpu, rss, None if first is None else (cap.t0 + first - started) * 1000

app_cpu, app_rss, app_first = run_player()
hidden_cpu, _, _ = run_player(hidden=True)
mpv_cpu, mpv_rss, mpv_first = run_mpv()
if not os.environ.get("SONETRA_BENCH_KEEP"):   # SONETRA_BENCH_KEEP=1 keeps the captures and the log
    shutil.rmtree(work, ignore_errors=True)
fmt = lambda v: "none" if v is None else f"{v:.0f}"
print(f"seconds={SECONDS:.0f} mpv_rss_mb={mpv_rss:.1f} mpv_first_sound_ms={fmt(mpv_first)}")
print(f"app_cpu_s={app_cpu:.2f}")
print(f"hidden_cpu_s={hidden_cpu:.2f}")
print(f"app_rss_mb={app_rss:.1f}")
print(f"mpv_cpu_s={mpv_cpu:.2f}")
print(f"cpu_ratio_vs_mpv={app_cpu / mpv_cpu if mpv_cpu else float('inf'):.2f}")
print(f"hidden_ratio_vs_mpv={hidden_cpu / mpv_cpu if mpv_cpu else float('inf'):.2f}")
print(f"first_sound_ms={fmt(app_first)}")
