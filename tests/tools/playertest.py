"""What the end-to-end tests of the real player share: failing with a message, waiting for a
condition, the services' environment, Icecast's title, the sound of one process at the null
sink (its own sink input's monitor, so that other programs on the sink are not heard), and the X
display driven as a user and a window manager would (xdotool, a window's close button).
Starting the player itself is playerlaunch.py's."""
import base64, ctypes, ctypes.util, os, select, subprocess, sys, time, urllib.parse, urllib.request, wave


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


def xdo(*args, display=None):
    """xdotool's answer to one command, stripped; on `display` if given, else on $DISPLAY."""
    env = dict(os.environ, DISPLAY=display) if display else None
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10, env=env).stdout.strip()


def double_click(widget):
    """A double-click with the mouse in the middle of an accessible widget."""
    x, y, _, _ = widget.centre()
    xdo("mousemove", "--sync", str(x), str(y))
    xdo("click", "--repeat", "2", "--delay", "80", "1")


def close_window(win, display=None):
    """What a window manager's close button does: WM_DELETE_WINDOW (Xvfb here runs none). On
    `display` if given, else on $DISPLAY."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):  # XClientMessageEvent, padded to the size of XEvent
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
    dpy = x11.XOpenDisplay(display.encode() if display else None)
    if not dpy:
        fail(f"cannot open the X display {display or os.environ.get('DISPLAY')}")
    ev = ClientMessage(type=33, window=int(win), format=32, message_type=x11.XInternAtom(dpy, b"WM_PROTOCOLS", False))
    ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
    x11.XSendEvent(dpy, int(win), False, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
