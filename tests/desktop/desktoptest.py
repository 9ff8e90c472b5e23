"""Shared pieces of the desktop tests: an X server of their own, D-Bus calls through gdbus, the
null sink's level, and the settings file's numbers; the player itself starts through
tests/tools/playerlaunch.py. The tests run under dbus-run-session, so the bus they see is theirs
and ends with them."""
import os, re, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from playerlaunch import PlayerProcess, Profile  # noqa: E402,F401
from playertest import fail, need_env, record, set_icecast_title, sink_input_of, tone, wait_for, xdo  # noqa: E402,F401

MPRIS = "org.mpris.MediaPlayer2.sonetra"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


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
    wait_for(lambda: xdo("getdisplaygeometry", display=display), 10, f"the X server on {display} to answer")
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
