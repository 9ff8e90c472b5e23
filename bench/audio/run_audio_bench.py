#!/usr/bin/env python3
"""run_audio_bench.py AUDIO_BENCH [URL] [SECONDS]

Plays URL (default $SONETRA_ICECAST/test.mp3, the 128 kbit/s MP3 mount of tests/tools/services.sh)
for SECONDS (default 60) through the audio library (the audio_bench program), then the same
stream with `mpv --no-video` for as long, both to the PulseAudio null sink `testsink`, and prints
CPU time (user+sys) and peak RSS of each, their ratio, and the time from BASS_StreamCreateURL's
call to the first non-silent sample at the sink. Run after `source $SONETRA_SERVICES_DIR/env`.

First sound: `parec` records the sink's monitor with a 10 ms latency; each block is stamped when
it arrives, so a sample's time is its block's arrival minus the samples after it in the block.
"""
import array, os, resource, signal, subprocess, sys, threading, time

RATE, CHANNELS, THRESHOLD = 44100, 2, 0.01 * 32768


def usage_of(proc):
    """Waits for the child and returns (user+sys seconds, peak RSS in MiB) of it alone."""
    _, _, ru = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024.0


class SinkWatcher:
    """Records the monitor and remembers when the first non-silent sample arrived."""

    def __init__(self):
        self.first = None
        self.frames = 0
        self.proc = subprocess.Popen(["parec", "-d", "testsink.monitor", "--format=s16le", f"--rate={RATE}",
                                      f"--channels={CHANNELS}", "--latency-msec=10", "--raw"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending = b""
        while True:
            data = self.proc.stdout.read1(65536)
            now = time.time()
            if not data:
                return
            data = pending + data
            usable = len(data) - len(data) % (2 * CHANNELS)
            pending = data[usable:]
            samples = array.array("h", data[:usable])
            if sys.byteorder == "big":
                samples.byteswap()
            n = len(samples) // CHANNELS
            if self.first is None:
                for i, v in enumerate(samples):
                    if abs(v) > THRESHOLD:
                        self.first = now - (n - i // CHANNELS) / RATE
                        break
            self.frames += n

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.thread.join(2)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    icecast = os.environ.get("SONETRA_ICECAST")
    url = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else (icecast + "/test.mp3" if icecast else None)
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    if not url or not os.environ.get("PULSE_SERVER"):
        sys.exit("run tests/tools/services.sh start and source $SONETRA_SERVICES_DIR/env first")

    watcher = SinkWatcher()
    time.sleep(1.0)  # the monitor is recording before the stream is created
    ours = subprocess.Popen([bench, url, str(seconds)], stdout=subprocess.PIPE, text=True)
    out = ours.stdout.read()
    sonetra_cpu, sonetra_rss = usage_of(ours)
    watcher.stop()
    fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
    if "create_call_epoch" not in fields:
        sys.exit("audio_bench failed:\n" + out)
    create = float(fields["create_call_epoch"])
    print(out.strip())

    env = dict(os.environ)
    env.pop("DISPLAY", None)
    mpv = subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=pulse", "--no-terminal", url],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    time.sleep(seconds)
    mpv.send_signal(signal.SIGTERM)
    mpv_cpu, mpv_rss = usage_of(mpv)

    first_ms = (watcher.first - create) * 1000 if watcher.first else float("nan")
    print(f"sink_seconds_recorded={watcher.frames / RATE:.1f}")
    print(f"sonetra_cpu_s={sonetra_cpu:.2f} sonetra_rss_mb={sonetra_rss:.1f}")
    print(f"mpv_cpu_s={mpv_cpu:.2f} mpv_rss_mb={mpv_rss:.1f}")
    print(f"cpu_ratio_vs_mpv={sonetra_cpu / mpv_cpu:.2f}" if mpv_cpu > 0 else "cpu_ratio_vs_mpv=nan")
    print(f"first_sound_ms={first_ms:.0f}")


if __name__ == "__main__":
    main()
