"""sinkmeter.py - what the benchmarks measure of one player process at the PulseAudio null sink of
tests/tools/services.sh: its own sink input only (other programs on the sink are not heard), when
its first sound arrived, how many seconds of sound it played, and whether that sound is the test
tone; its CPU time and peak memory from /proc. A run that played nothing, or not the tone, is an
error (BenchError), never a figure.
The sink input can only be recorded once it exists, and finding it (pactl) and starting parec take
100-250 ms on a loaded machine: sound that began before that was not heard, so its first sound
counted late. The first sound is therefore taken from the whole sink's monitor, recorded from
before the player was asked to play (FirstSoundWatch; the benchmarks run one player at a time on
the services' own sound server); the time the sink input's recording first heard sound is kept
as first_sound_input_ms."""
import array, os, signal, statistics, subprocess, sys, tempfile, threading, time, wave

RATE, CHANNELS = 44100, 2
THRESHOLD = 0.01 * 32768       # a sample louder than 1 % of full scale is sound
BLOCK = RATE // 100            # sound is counted in 10 ms blocks
TICK = os.sysconf("SC_CLK_TCK")
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools")
sys.path.insert(0, TOOLS)
from playertest import poll, record, sink_input_of, tone  # noqa: E402,F401  (the tests' own helpers)


class BenchError(Exception):
    pass


def cpu_seconds(pid):
    """User + system CPU time of a running process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def end_process(proc, seconds=10):
    """Asks a program to end (SIGTERM) and kills it when it has not after `seconds`."""
    proc.terminate()
    try:
        proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_until(predicate, seconds, what):
    value = poll(predicate, seconds)
    if not value:
        raise BenchError(f"timed out after {seconds:.0f} s waiting for {what}")
    return value


class SinkInputRecorder:
    """Records one process's sink input through the monitor (parec, 10 ms latency). Each block is
    stamped when it arrives, so a sample's time is its block's arrival minus the samples after it."""

    def __init__(self, pid, seconds=30):
        self.pid = pid
        self.index = wait_until(lambda: sink_input_of(pid), seconds, f"a sink input of process {pid}")
        self.first = None        # time.monotonic() of the first sound
        self.sound_blocks = 0    # 10 ms blocks with sound in them
        self.audio = array.array("h")
        self.lock = threading.Lock()
        self.stopping = False
        self.proc = self._record(self.index)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    @staticmethod
    def _record(index):
        return subprocess.Popen(["parec", "-d", "testsink.monitor", f"--monitor-stream={index}",
                                 "--format=s16le", f"--rate={RATE}", f"--channels={CHANNELS}",
                                 "--latency-msec=10", "--raw"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def _follow(self):
        """The sink input went away (a player opens its output only while it plays, and may
        reopen it): records the process's next one, if it makes one within 10 s."""
        deadline = time.monotonic() + 10
        while not self.stopping and time.monotonic() < deadline:
            index = sink_input_of(self.pid)
            if index is not None and index != self.index:
                self.index = index
                self.proc = self._record(index)
                return True
            time.sleep(0.05)
        return False

    def _read(self):
        pending = array.array("h")
        while True:
            data = self.proc.stdout.read1(65536)
            now = time.monotonic()
            if not data:
                if self.stopping or not self._follow():
                    return
                continue
            usable = len(data) - len(data) % 2
            samples = array.array("h", data[:usable])
            if sys.byteorder == "big":
                samples.byteswap()
            with self.lock:
                if self.first is None:
                    frames = len(samples) // CHANNELS
                    for i in range(0, len(samples), CHANNELS):
                        if abs(samples[i]) > THRESHOLD:
                            self.first = now - (frames - i // CHANNELS) / RATE
                            break
                self.audio.extend(samples)
                pending.extend(samples)
                while len(pending) >= BLOCK * CHANNELS:
                    block = pending[:BLOCK * CHANNELS]
                    del pending[:BLOCK * CHANNELS]
                    if max(block) > THRESHOLD or -min(block) > THRESHOLD:
                        self.sound_blocks += 1

    def sound_seconds(self):
        """Seconds of sound received so far (silence and gaps do not count)."""
        with self.lock:
            return self.sound_blocks * BLOCK / RATE

    def wait_for_sound(self, seconds):
        wait_until(lambda: self.first is not None, seconds, f"sound from process {self.pid}")
        return self.first

    def stop(self):
        self.stopping = True
        end_process(self.proc, 5)
        self.thread.join(2)

    def check_tone(self, path, min_span):
        """Raises BenchError unless what was recorded is the 440 Hz test tone (tonecheck.py)."""
        with self.lock:
            data = self.audio.tobytes() if sys.byteorder == "little" else _swapped(self.audio)
        with wave.open(path, "wb") as w:
            w.setnchannels(CHANNELS)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(data)
        # Dropouts on a busy machine spoil some windows; the tone must still be the one heard.
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "tonecheck.py"), path], capture_output=True,
                           text=True, env=dict(os.environ, MIN_SPAN=str(min_span), MIN_GOOD="0.5"))
        if r.returncode != 0:
            raise BenchError(f"process {self.pid} did not play the test tone: {r.stdout.strip()}")
        return r.stdout.strip().splitlines()[0]


class FirstSoundWatch:
    """Records the test sink's monitor (everything played on it) and notes when the first sound
    came. Start it before the player is asked to play, while nothing else plays."""

    def __init__(self):
        self.first = None
        self.proc = subprocess.Popen(["parec", "-d", "testsink.monitor", "--format=s16le", f"--rate={RATE}",
                                      f"--channels={CHANNELS}", "--latency-msec=10", "--raw"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.listening = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        if not self.listening.wait(10):
            self.stop()
            raise BenchError("parec did not record the test sink's monitor")

    def _read(self):
        while self.first is None:
            data = self.proc.stdout.read1(65536)
            now = time.monotonic()
            if not data:
                return
            self.listening.set()
            samples = array.array("h", data[:len(data) - len(data) % 2])
            if sys.byteorder == "big":
                samples.byteswap()
            frames = len(samples) // CHANNELS
            for i in range(0, len(samples), CHANNELS):
                if abs(samples[i]) > THRESHOLD:
                    self.first = now - (frames - i // CHANNELS) / RATE
                    break

    def stop(self):
        end_process(self.proc, 5)
        self.thread.join(2)


def _swapped(samples):
    copy = array.array("h", samples)
    copy.byteswap()
    return copy.tobytes()


def measure_playing(pid, started, seconds, warmup, wav_path, watch=None):
    """Figures of a player process that was asked to play at time.monotonic() `started` and plays
    until `started + seconds`: first_sound_ms from `started` (from `watch`, a FirstSoundWatch started
    before, when there is one), then, after the same warm-up for every player, cpu_per_sound_s = CPU
    seconds per second of sound played, and the sound played. Stops `watch`."""
    try:
        rec = SinkInputRecorder(pid)
    except BaseException:
        if watch:
            watch.stop()
        raise
    try:
        first = first_input = rec.wait_for_sound(30)
        if watch:
            watch.stop()
            # Sound on the sink before the start, or none heard there: the sink input's figure stands.
            if watch.first is not None and watch.first >= started:
                first = min(first_input, watch.first)
        measure_from = max(first + warmup, time.monotonic())
        measure_to = started + seconds - 0.5
        if measure_to - measure_from < 2:
            raise BenchError(f"too short to measure: {seconds:.0f} s with first sound after "
                             f"{first - started:.1f} s and {warmup:.0f} s of warm-up")
        time.sleep(measure_from - time.monotonic())
        cpu0, sound0 = cpu_seconds(pid), rec.sound_seconds()
        time.sleep(max(0.0, measure_to - time.monotonic()))
        cpu1, sound1 = cpu_seconds(pid), rec.sound_seconds()
        rss = peak_rss_mb(pid)
    finally:
        rec.stop()
        if watch:
            watch.stop()
    played = sound1 - sound0
    if played < 0.5 * (measure_to - measure_from):  # far less than real time: it hardly played
        raise BenchError(f"process {pid} played only {played:.1f} s of sound in "
                         f"{measure_to - measure_from:.1f} s")
    tone = rec.check_tone(wav_path, min_span=0.5 * (measure_to - measure_from))
    dropouts = int(tone.split("dropouts=")[1].split()[0])
    return {"first_sound_ms": (first - started) * 1000, "first_sound_input_ms": (first_input - started) * 1000,
            "cpu_per_sound_s": (cpu1 - cpu0) / played,
            "sound_s": played, "rss_mb": rss, "dropouts": dropouts, "tone": tone}


def play_measured(name, argv, seconds, warmup, wav_path):
    """Starts a player program (with no display), measures it while it plays (measure_playing) and
    ends it; returns its figures and what it wrote on its output and error output."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    watch = FirstSoundWatch()
    started = time.monotonic()
    with tempfile.TemporaryFile(mode="w+") as out:
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, text=True, env=env)
        try:
            figures = measure_playing(proc.pid, started, seconds, warmup, wav_path, watch)
        except BenchError as e:
            raise BenchError(f"{name}: {e}")
        finally:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        out.seek(0)
        return figures, out.read()


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)
