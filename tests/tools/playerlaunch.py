"""Starting the real player for a test or a benchmark: a profile of its own (HOME and the XDG
folders, the station list, the settings file), the process with its log in a file, optionally on a
session bus of its own with accessibility on, and ending it (SIGTERM, or a kill when a test has
failed). Every end-to-end test and benchmark starts the player through here, so that they all
run it in the same surroundings."""
import os, shutil, signal, subprocess, tempfile

from playertest import close_window, fail, wait_for, xdo

DATA = ".local/share/sonetra.example/Sonetra"
SETTINGS = ".config/sonetra.example/Sonetra.conf"
MAIN_TITLE = "^Sonetra v"


class Profile:
    """A HOME with the XDG folders in it, in a fresh work folder (`work` if given, else a new
    temporary one named by `prefix`); `stations` is the station list file's text (None: no list,
    as on a first start). Several players may run one after another on one profile."""

    def __init__(self, stations=None, work=None, prefix="sonetra-"):
        if work:
            os.makedirs(work, exist_ok=True)
            self.work = work
        else:
            self.work = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.home, DATA)
        self.settings = os.path.join(self.home, SETTINGS)
        self.stations = os.path.join(self.data, "radiolist.txt")
        self.history = os.path.join(self.data, "history.txt")
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.data)
        os.makedirs(os.path.dirname(self.settings))
        os.makedirs(self.runtime, mode=0o700)
        if stations is not None:
            with open(self.stations, "w", encoding="utf-8") as f:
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

    def history_text(self):
        try:
            return open(self.history, encoding="utf-8").read()
        except FileNotFoundError:
            return ""

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)


class PlayerProcess:
    """The real player on `profile`, on `display` (else $DISPLAY), with `extra_env` on top. Its
    output goes to sonetra.log in the profile's work folder, appended to by each player started
    there. The bus is the environment's (a test's dbus-run-session, or none) unless `own_bus`:
    then a dbus-daemon of its own, which `accessible` (reading the widgets through a11y.py)
    needs as well."""

    def __init__(self, binary, profile, display=None, extra_env=None, own_bus=False, accessible=False):
        env = dict(os.environ, HOME=profile.home, XDG_CONFIG_HOME=os.path.join(profile.home, ".config"),
                   XDG_DATA_HOME=os.path.join(profile.home, ".local/share"), XDG_RUNTIME_DIR=profile.runtime)
        env.pop("QT_QPA_PLATFORM", None)
        if display:
            env["DISPLAY"] = display
        self.bus = None
        if own_bus or accessible:
            # a11y.py needs python3-dbus, which only Debian's own Python has; a player on the
            # environment's bus runs from any python3.
            from a11y import SessionBus
            self.bus = SessionBus()
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        if accessible:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.update(extra_env or {})
        self.display = env["DISPLAY"]
        self.log_path = os.path.join(profile.work, "sonetra.log")
        self.log = open(self.log_path, "a")
        self.proc = subprocess.Popen([binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    @property
    def pid(self):
        return self.proc.pid

    def log_text(self):
        return open(self.log_path, encoding="utf-8", errors="replace").read()

    def failure_report(self, log_tail=6000):
        """What to print when a test fails: first the sound library's own lines and what Icecast
        answered lately (short, so that they survive a CI log's truncation), then the log's end
        (the whole log when `log_tail` is None)."""
        text = self.log_text()
        library = [line for line in text.splitlines() if line.startswith("sonetra-audio:")]
        report = ["---- the sound library's lines ----", *library[-25:]]
        access = os.path.join(os.environ.get("SONETRA_SERVICES_DIR", ""), "ice/log/access.log")
        try:
            report += ["---- Icecast's last answers ----", *open(access, errors="replace").read().splitlines()[-12:]]
        except OSError:
            pass
        end = text if log_tail is None else text[-log_tail:]
        return "\n".join(report + ["---- the player's log, its end ----", end])

    def accessible(self):
        """The player's widgets by their accessible names (started with `accessible`)."""
        from a11y import App
        return App(self.bus.address, self.proc.pid)

    def xdo(self, *args):
        """xdotool's answer on the player's display, as a list of words."""
        return xdo(*args, display=self.display).split()

    def visible_window(self):
        """The X id of this player's main window while it shows, else None. The title alone would
        also match the visualizer's window, which is another process's."""
        ids = self.xdo("search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name", MAIN_TITLE)
        return ids[0] if ids else None

    def wait_window(self, seconds=20):
        def shown():
            if self.proc.poll() is not None:
                fail(f"the player ended (status {self.proc.returncode}) before its window showed")
            return self.visible_window()
        return wait_for(shown, seconds, "the main window")

    def close_window(self, win):
        close_window(win, self.display)

    def stop(self, seconds=5):
        """Asks the player to end (SIGTERM, as at a logout) and kills it when it has not after
        `seconds`; then its bus goes."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(seconds)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._release()

    def kill(self):
        """Ends the player at once: after a failed test, whose state is already reported."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._release()

    def _release(self):
        self.log.close()
        if self.bus:
            self.bus.close()
            self.bus = None


class PlayerRun(PlayerProcess):
    """The real player in a fresh profile whose station list is `stations`, on a session bus of its
    own with accessibility on. `close` ends it; on failure (`passed` not set) its log is printed
    and the work folder kept for a look."""

    def __init__(self, binary, stations, prefix="sonetra-e2e-"):
        self.profile = Profile(stations, prefix=prefix)
        super().__init__(binary, self.profile, accessible=True)
        self.work, self.home, self.stations = self.profile.work, self.profile.home, self.profile.stations
        self.app = self.proc
        self.passed = False

    def window(self):
        """The main window's X id, once it shows."""
        return self.wait_window(30)

    def history_text(self):
        return self.profile.history_text()

    def close(self):
        self.kill()
        if not self.passed:
            print(self.failure_report(log_tail=None), flush=True)
        elif os.environ.get("SONETRA_TEST_VERBOSE"):
            print("---- the player's log ----\n" + self.log_text(), flush=True)
        if self.passed:
            self.profile.remove()
        else:
            print(f"kept for a look: {self.work}", flush=True)
