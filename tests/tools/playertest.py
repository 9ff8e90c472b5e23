"""What the end-to-end tests of the real player share: failing with a message, waiting for a
condition, the services' environment, Icecast's title, and the sound of one process at the null
sink (its own sink input's monitor, so that other programs on the sink are not heard)."""
import base64, os, select, shutil, subprocess, sys, tempfile, time, urllib.parse, urllib.request, wave


def fail(msg):
    print("FAIL:", msg, flush=True)
    sys.exit(1)


def need_env(*names):
    for var in names:
        if not os.environ.get(var):
            fail(f"{var} is not set: run tests/tools/services.sh start and source its env file")


def poll(pred, seconds):
    """The first true value of pred(), asked every 0.1 s for up to `seconds`; else None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.1)
    return None


def wait_for(pred, seconds, what):
    """The first true value of pred(), asked every 0.1 s; fails after `seconds`."""
    return poll(pred, seconds) or fail(f"timed out waiting for {what}")


def set_icecast_title(song, mount="/test.mp3", extra=""):
    """Sets the title of a mount of the services' Icecast, as a source's title update does."""
    icecast = os.environ["SONETRA_ICECAST"]
    url = (f"{icecast}/admin/metadata?mount={mount}&mode=updinfo&charset=UTF-8&{extra}"
           f"song={urllib.parse.quote(song)}")
    auth = base64.b64encode(os.environ.get("SONETRA_ICECAST_ADMIN", "admin:adminpass").encode()).decode()
    body = urllib.request.urlopen(urllib.request.Request(url, headers={"Authorization": "Basic " + auth}),
                                  timeout=5).read()
    if b"Metadata update successful" not in body:
        fail("Icecast refused the title update")


def sink_input_of(pid):
    """The newest sink input of process `pid`, None while it has none. The player opens its output
    only while it plays, so a sink input of an earlier station may still be on its way out; the
    server numbers them upwards."""
    index, newest = None, None
    for line in subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Sink Input #"):
            index = int(line[12:].strip())
        elif index is not None and line.strip() == f'application.process.id = "{pid}"':
            newest = index if newest is None else max(newest, index)
    return None if newest is None else str(newest)


def record(path, seconds, pid, within=30):
    """Records `seconds` of what process `pid` plays into the null sink as a 16-bit stereo WAV file,
    once it has a sink input (waited for up to `within` seconds). The seconds count from the first
    sound data the recorder delivers (after its start-up): on a loaded machine the recorder itself
    can take seconds to connect. When the sink input goes away meanwhile (the player reopened its
    output), the process's next one is followed, as a listener would go on hearing it; each switch
    is printed."""
    rate, channels = 44100, 2
    # The first 0.3 s the recorder delivers are its own start-up (it joins a sound that already
    # plays, and can show a short gap there); they are left out.
    startup = int(0.3 * rate) * channels * 2
    want = startup + int(seconds * rate) * channels * 2
    data = bytearray()
    index = wait_for(lambda: sink_input_of(pid), within, "the player's sink input")
    deadline = time.monotonic() + seconds + 20
    while len(data) < want and time.monotonic() < deadline:
        proc = subprocess.Popen(["parec", "-d", "testsink.monitor", f"--monitor-stream={index}",
                                 "--format=s16le", f"--rate={rate}", f"--channels={channels}", "--raw"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            while len(data) < want:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
                    break
                chunk = proc.stdout.read1(65536)
                if not chunk:
                    break
                data += chunk[:want - len(data)]
        finally:
            proc.terminate()
            _, err = proc.communicate(timeout=10)
        if len(data) >= want or time.monotonic() >= deadline:
            break
        print(f"recording: sink input {index} of process {pid} ended after "
              f"{len(data) / (rate * channels * 2):.2f} s ({err.decode(errors='replace').strip()})", flush=True)
        gone = index
        index = poll(lambda: (i := sink_input_of(pid)) != gone and i, 10)
        if not index:
            print("recording: the process made no new sink input within 10 s", flush=True)
            break
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        kept = data[startup:]
        w.writeframes(bytes(kept[:len(kept) - len(kept) % (channels * 2)]))


def tone(path, min_span, continuous=False):
    """tonecheck.py's verdict on a recording: (exit code, its report on one line). `continuous`:
    a dropout or stutter inside the tone fails it."""
    env = dict(os.environ, MIN_SPAN=str(min_span))
    if continuous:
        env["MAX_GAPS"] = "0"
    r = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tonecheck.py"),
                        path], capture_output=True, text=True, env=env)
    return r.returncode, (r.stdout.strip() or r.stderr.strip()[-300:]).replace("\n", " ")


def xdo(*args):
    """xdotool's answer to one command, stripped."""
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout.strip()


def double_click(widget):
    """A double-click with the mouse in the middle of an accessible widget."""
    x, y, _, _ = widget.centre()
    xdo("mousemove", "--sync", str(x), str(y))
    xdo("click", "--repeat", "2", "--delay", "80", "1")


class PlayerRun:
    """The real player (under Xvfb, with the services' sound) in a fresh HOME whose station list is
    `stations` (the list file's text), on a session bus of its own with accessibility on. `close`
    ends it; on failure its log is printed and the work folder kept."""

    def __init__(self, binary, stations, prefix="sonetra-e2e-"):
        from a11y import SessionBus
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.home, ".local/share/sonetra.example/Sonetra")
        os.makedirs(self.data)
        self.stations = os.path.join(self.data, "radiolist.txt")
        with open(self.stations, "w", encoding="utf-8") as f:
            f.write(stations)
        self.history = os.path.join(self.data, "history.txt")
        self.bus = SessionBus()
        env = dict(os.environ, HOME=self.home, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for k in ("QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            env.pop(k, None)
        self.log_path = os.path.join(self.work, "sonetra.log")
        self._log = open(self.log_path, "w")
        self.app = subprocess.Popen([binary], env=env, stdout=self._log, stderr=subprocess.STDOUT)
        self.passed = False

    def window(self):
        """The main window's X id, once it shows."""
        return wait_for(lambda: xdo("search", "--onlyvisible", "--name", "^Sonetra v"), 30,
                        "the main window").split()[0]

    def accessible(self):
        from a11y import App
        return App(self.bus.address, self.app.pid)

    def history_text(self):
        try:
            return open(self.history, encoding="utf-8").read()
        except FileNotFoundError:
            return ""

    def close(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self._log.close()
        self.bus.close()
        if not self.passed or os.environ.get("SONETRA_TEST_VERBOSE"):
            print("---- the player's log ----\n" + open(self.log_path, errors="replace").read(), flush=True)
        if self.passed:
            shutil.rmtree(self.work, ignore_errors=True)
        else:
            print(f"kept for a look: {self.work}", flush=True)
