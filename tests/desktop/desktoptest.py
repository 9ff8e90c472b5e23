"""Shared pieces of the desktop tests: the real player in a profile of its own, D-Bus calls
through gdbus, the null sink's monitor, and closing a window as a window manager would.
The tests run under dbus-run-session, so the bus they see is theirs and ends with them."""
import ctypes, ctypes.util, os, re, shutil, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from playertest import fail, need_env, record, set_icecast_title, sink_input_of, tone, wait_for  # noqa: E402,F401

MPRIS = "org.mpris.MediaPlayer2.sonetra"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
MAIN_TITLE = "^Sonetra v"


class Profile:
    """A HOME with the XDG folders in it; `stations` is the station list file's text."""

    def __init__(self, stations):
        self.work = tempfile.mkdtemp(prefix="sonetra-desktop-")
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.home, ".local/share/sonetra.example/Sonetra")
        self.settings = os.path.join(self.home, ".config/sonetra.example/Sonetra.conf")
        os.makedirs(self.data)
        os.makedirs(os.path.dirname(self.settings))
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        with open(os.path.join(self.data, "radiolist.txt"), "w", encoding="utf-8") as f:
            f.write(stations)

    def read_settings(self):
        """The settings file as {"group/key": value}; values as the file has them."""
        values, group = {}, ""
        try:
            lines = open(self.settings, encoding="utf-8").read().splitlines()
        except FileNotFoundError:
            return values
        for line in lines:
            if line.startswith("["):
                group = "" if line == "[General]" else line.strip("[]") + "/"
            elif "=" in line:
                k, v = line.split("=", 1)
                values[group + k] = v
        return values

    def write_settings(self, text):
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write(text)

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)


class App:
    """The real player; its log goes to a file that a failing test prints."""

    def __init__(self, binary, profile, display=None, extra_env=None):
        env = dict(os.environ, HOME=profile.home, XDG_CONFIG_HOME=os.path.join(profile.home, ".config"),
                   XDG_DATA_HOME=os.path.join(profile.home, ".local/share"),
                   XDG_RUNTIME_DIR=os.path.join(profile.home, "run"))
        env.pop("QT_QPA_PLATFORM", None)
        if display:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        self.display = env["DISPLAY"]
        self.log_path = os.path.join(profile.work, "sonetra.log")
        self.log = open(self.log_path, "a")
        self.proc = subprocess.Popen([binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def log_text(self):
        self.log.flush()
        return open(self.log_path, errors="replace").read()

    def failure_report(self):
        """What to print when a test fails: first the sound library's own lines and what Icecast
        answered lately (short, so that they survive a CI log's truncation), then the log's tail."""
        text = self.log_text()
        library = [line for line in text.splitlines() if line.startswith("sonetra-audio:")]
        report = ["---- the sound library's lines ----", *library[-25:]]
        access = os.path.join(os.environ.get("SONETRA_SERVICES_DIR", ""), "ice/log/access.log")
        try:
            report += ["---- Icecast's last answers ----", *open(access, errors="replace").read().splitlines()[-12:]]
        except OSError:
            pass
        return "\n".join(report + ["---- the player's log, its end ----", text[-6000:]])

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10,
                              env=dict(os.environ, DISPLAY=self.display)).stdout.split()

    def visible_window(self):
        ids = self.xdo("search", "--onlyvisible", "--name", MAIN_TITLE)
        return ids[0] if ids else None

    def wait_window(self):
        return wait_for(self.visible_window, 20, "the main window")

    def close_window(self, win):
        close_x11_window(self.display, win)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def close_x11_window(display, win):
    """What a window manager's close button does: WM_DELETE_WINDOW (Xvfb here runs none)."""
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
    dpy = x11.XOpenDisplay(display.encode())
    ev = ClientMessage(type=33, window=int(win), format=32, message_type=x11.XInternAtom(dpy, b"WM_PROTOCOLS", False))
    ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
    x11.XSendEvent(dpy, int(win), False, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def start_xvfb(children):
    """An X server of the test's own, added to `children`; gives its display name. It does not
    reset when its last client goes (a player started next would find it gone). Key repeat
    starts only after a minute: on a loaded machine xdotool's key release can come late enough for
    the server to repeat the key, and a repeated Return both starts and cancels a station."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                             "-noreset", "-ardelay", "60000"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    children.append(xvfb)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(r)
    display = ":" + number.decode().strip()
    answers = lambda: subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                                     capture_output=True, timeout=10).returncode == 0
    wait_for(answers, 10, f"the X server on {display} to answer")
    return display


def stop_children(children):
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()


# ---- D-Bus through gdbus, as a desktop's tools would speak it

def gdbus(*args, check=True):
    r = subprocess.run(["gdbus", *args], capture_output=True, text=True, timeout=15)
    if check and r.returncode != 0:
        fail(f"gdbus {' '.join(args)}: {r.stderr.strip()}")
    return r


def call(iface, method, *args, check=True):
    return gdbus("call", "--session", "--dest", MPRIS, "--object-path", PATH, "--method",
                 f"{iface}.{method}", *args, check=check)


def get(iface, prop):
    return call("org.freedesktop.DBus.Properties", "Get", iface, prop).stdout.strip()


def set_prop(iface, prop, value):
    return call("org.freedesktop.DBus.Properties", "Set", iface, prop, value)


def wait_on_bus(seconds=20):
    def owned():
        r = gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.NameHasOwner", MPRIS, check=False)
        return "true" in r.stdout
    wait_for(owned, seconds, f"{MPRIS} on the bus")


def status():
    return re.search(r"'(\w+)'", get(PLAYER, "PlaybackStatus")).group(1)


def wait_status(want, seconds=15):
    wait_for(lambda: status() == want, seconds, f"PlaybackStatus {want}")


class Monitor:
    """dbus-monitor's view of the player's PropertiesChanged signals, in a file."""

    def __init__(self, path):
        self.path = path
        self.out = open(path, "w")
        self.proc = subprocess.Popen(["dbus-monitor", "--session",
                                      "type='signal',path='/org/mpris/MediaPlayer2',member='PropertiesChanged'"],
                                     stdout=self.out, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def text(self):
        self.out.flush()
        return open(self.path, errors="replace").read()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.out.close()


# ---- the null sink

def rms(path):
    import array, math, wave
    try:
        w = wave.open(path, "rb")
    except (wave.Error, EOFError) as e:
        fail(f"the recording {path} is unreadable ({e}): parecord did not get going in time")
    a = array.array("h")
    a.frombytes(w.readframes(w.getnframes()))
    skip = len(a) // 5  # the first part may still hold the level from before
    part = a[skip:]
    return math.sqrt(sum(x * x for x in part) / max(1, len(part)))


def settings_number(value):
    """A number from the settings file: plain, or a float the toolkit stored as @Variant(...)."""
    import struct
    if not value.startswith("@Variant("):
        return float(value)
    raw, out, i = value[len("@Variant("):-1], bytearray(), 0
    while i < len(raw):
        if raw[i] == "\\" and raw[i + 1] == "x":
            j = i + 2
            while j < len(raw) and j < i + 4 and raw[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(raw[i + 2:j], 16))
            i = j
        elif raw[i] == "\\" and raw[i + 1] == "0":
            out.append(0)
            i += 2
        else:
            out.append(ord(raw[i]))
            i += 1
    kind = struct.unpack(">I", bytes(out[:4]))[0]
    return struct.unpack(">f" if kind == 135 else ">d", bytes(out[4:]))[0]
