#!/usr/bin/env python3
"""e2e_playback.py SONETRA_BINARY - the whole road as a user drives it.
The real player under Xvfb with a fresh HOME whose station list has one station on the local
Icecast MP3 mount; the station is activated with the mouse and the keyboard (xdotool); then the
tone must reach the PulseAudio null sink, the history file must get the station line and the
track lines (also of a title changed at the server), and Space must stop the sound.
Needs the services of tests/tools/services.sh (its env file sourced)."""
import base64, os, re, shutil, signal, subprocess, sys, tempfile, time, urllib.parse, urllib.request

def fail(msg):
    print("FAIL:", msg, flush=True)
    sys.exit(1)

for var in ("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST", "SONETRA_TOOLS"):
    if not os.environ.get(var):
        fail(f"{var} is not set: run tests/tools/services.sh start and source its env file")
BIN = sys.argv[1]
ICECAST = os.environ["SONETRA_ICECAST"]
TOOLS = os.environ["SONETRA_TOOLS"]
TITLE = "Local Icecast"

def set_title(song, extra=""):
    url = f"{ICECAST}/admin/metadata?mount=/test.mp3&mode=updinfo&{extra}song={urllib.parse.quote(song)}"
    req = urllib.request.Request(url, headers={"Authorization": "Basic " + base64.b64encode(b"admin:adminpass").decode()})
    body = urllib.request.urlopen(req, timeout=5).read()
    if b"Metadata update successful" not in body:
        fail("Icecast refused the title update")

def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout.strip()

def sink_input_of(pid):
    """The null sink's input the player plays into, so that other programs on the sink are not heard."""
    index = None
    for line in subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Sink Input #"):
            index = line[12:].strip()
        elif line.strip() == f'application.process.id = "{pid}"':
            return index
    fail("the player has no sink input")

def record(path, seconds, pid):
    subprocess.run(["timeout", "-s", "INT", str(seconds), "parecord", "-d", "testsink.monitor",
                    f"--monitor-stream={sink_input_of(pid)}", "--file-format=wav", path])

def tone(path, min_span):
    r = subprocess.run([sys.executable, f"{TOOLS}/tonecheck.py", path], capture_output=True, text=True,
                       env=dict(os.environ, MIN_SPAN=str(min_span)))
    return r.returncode, r.stdout.strip()

def wait_for(pred, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.1)
    fail(f"timed out waiting for {what}")

work = tempfile.mkdtemp(prefix="sonetra-e2e-")
home = os.path.join(work, "home")
data = os.path.join(home, ".local/share/sonetra.example/Sonetra")
os.makedirs(data)
with open(os.path.join(data, "radiolist.txt"), "w", encoding="utf-8") as f:
    f.write(f"Tests\n {TITLE}\t\t{ICECAST}/test.mp3\n")
history = os.path.join(data, "history.txt")

first = f"E2E First {int(time.time()) % 100000}"
set_title(first)

env = dict(os.environ, HOME=home)
for k in ("QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
    env.pop(k, None)
log = open(os.path.join(work, "sonetra.log"), "w")
app = subprocess.Popen([BIN], env=env, stdout=log, stderr=subprocess.STDOUT)
try:
    win = wait_for(lambda: xdo("search", "--onlyvisible", "--name", "^Sonetra v"), 15, "the main window").split()[0]
    time.sleep(1.0)
    geo = xdo("getwindowgeometry", "--shell", win)
    g = dict(l.split("=") for l in geo.splitlines())
    wx, wy = int(g["X"]), int(g["Y"])
    xdo("windowfocus", "--sync", win)

    # The station list: the folder is the first row. A double-click opens it, Down moves to the
    # station, Enter activates it.
    row_x, row_y = wx + int(os.environ.get("E2E_ROW_X", "60")), wy + int(os.environ.get("E2E_ROW_Y", "164"))
    xdo("mousemove", str(row_x), str(row_y))
    xdo("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.5)
    xdo("key", "--window", win, "Down")
    time.sleep(0.3)
    started = time.monotonic()
    xdo("key", "--window", win, "Return")

    cap = os.path.join(work, "playing.wav")
    time.sleep(1.0)
    record(cap, 4, app.pid)
    rc, out = tone(cap, 2.5)
    print("while playing:", out.replace("\n", " "), flush=True)
    if rc != 0:
        fail("no 440 Hz tone at the sink while playing")

    def hist():
        try:
            return open(history, encoding="utf-8").read()
        except FileNotFoundError:
            return ""
    station_line = re.compile(r"\n\d\d\.\d\d\.\d\d \d\d:\d\d     " + re.escape(TITLE) + "\n")
    wait_for(lambda: station_line.search(hist()), 5, "the station line in the history")
    track_line = re.compile(r"\d\d:\d\d          \S.*\n")
    wait_for(lambda: track_line.search(hist()), 20, "a track line in the history")

    second = f"E2E Caf\u00e9 {int(time.time()) % 100000}"
    set_title(second, "charset=UTF-8&")
    wait_for(lambda: ("          " + second + "\n") in hist(), 25, "the changed title in the history")
    print("history:\n" + hist(), flush=True)

    xdo("windowfocus", "--sync", win)
    xdo("key", "--window", win, "space")
    time.sleep(1.0)
    cap2 = os.path.join(work, "stopped.wav")
    record(cap2, 1.5, app.pid)
    rc, out = tone(cap2, 0.1)
    print("after Space:", out.replace("\n", " "), flush=True)
    if "silent" not in out:
        fail("sound goes on after Space")
    print("E2E_OK", flush=True)
finally:
    app.send_signal(signal.SIGTERM)
    try:
        app.wait(5)
    except subprocess.TimeoutExpired:
        app.kill()
    log.close()
    if os.environ.get("SONETRA_TEST_VERBOSE"):
        print(open(os.path.join(work, "sonetra.log")).read())
    shutil.rmtree(work, ignore_errors=True)
