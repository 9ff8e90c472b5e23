"""What the end-to-end tests of the real player share: failing with a message, waiting for a
condition, the services' environment, Icecast's title, and the sound of one process at the null
sink (its own sink input's monitor, so that other programs on the sink are not heard)."""
import base64, os, subprocess, sys, time, urllib.parse, urllib.request


def fail(msg):
    print("FAIL:", msg, flush=True)
    sys.exit(1)


def need_env(*names):
    for var in names:
        if not os.environ.get(var):
            fail(f"{var} is not set: run tests/tools/services.sh start and source its env file")


def wait_for(pred, seconds, what):
    """The first true value of pred(), asked every 0.1 s; fails after `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.1)
    fail(f"timed out waiting for {what}")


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
    """Records `seconds` of what process `pid` plays into the null sink as a WAV file, once it
    has a sink input (waited for up to `within` seconds)."""
    index = wait_for(lambda: sink_input_of(pid), within, "the player's sink input")
    subprocess.run(["timeout", "-s", "INT", str(seconds), "parecord", "-d", "testsink.monitor",
                    f"--monitor-stream={index}", "--file-format=wav", path])


def tone(path, min_span, continuous=False):
    """tonecheck.py's verdict on a recording: (exit code, its report on one line). `continuous`:
    a dropout or stutter inside the tone fails it."""
    env = dict(os.environ, MIN_SPAN=str(min_span))
    if continuous:
        env["MAX_GAPS"] = "0"
    r = subprocess.run([sys.executable, os.path.join(os.environ["SONETRA_TOOLS"], "tonecheck.py"), path],
                       capture_output=True, text=True, env=env)
    return r.returncode, r.stdout.strip().replace("\n", " ")
