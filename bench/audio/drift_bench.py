#!/usr/bin/env python3
"""drift_bench.py AUDIO_BENCH [--minutes M] [--short] [--case NAME ...] [--player sonetra|mpv]

Servers whose delivery differs from the stream's rate, made with the tests' own ICY server
(tests/tools/icyserver.py --rate-factor): normal (1.0), a link that delivers 90 % of the rate
(0.9), a server clock 0.3 % slow (0.997) and one 0.3 % fast (1.003). Each plays for M minutes
(default 20) through the audio library (audio_bench, which holds the sound and rebuffers like the
player) and through `mpv --no-video` on the same server. Printed per server and player:
  dropouts_per_min   silent gaps inside the tone at the player's own sink input (stutter and
                     rebuffering pauses alike)
  underruns_per_min  the library's count of its buffer running dry; mpv's "underrun" warnings
and for the library the download buffer's fill over time ("fill" lines) and its band after the
first minute (fill_min_pct, fill_max_pct): a followed clock keeps it near where it started.
--short is 12 s per server and player (CI runs that, to see that the figures come). --case and
--player choose some of them (a case by its name as printed).
Run after `source $SONETRA_SERVICES_DIR/env`; each run that did not play the tone is an error.
"""
import argparse, os, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from sinkmeter import BenchError, play_measured

TOOLS = os.path.join(HERE, "..", "..", "tests", "tools")
CASES = [("normal", 1.0), ("rate_90pct", 0.9), ("slow_0.3pct", 0.997), ("fast_0.3pct", 1.003)]
WARMUP_S = 3.0


def make_tone(path, seconds):
    """An MP3 sine long enough that the server never loops it (a loop adds the encoder's gap)."""
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=44100:duration={seconds:.0f}", "-ac", "2", "-c:a",
                    "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", path], check=True)


def start_server(tone, factor, seconds):
    proc = subprocess.Popen([sys.executable, os.path.join(TOOLS, "icyserver.py"), "--port", "0", "--file", tone,
                             "--max-seconds", str(seconds + 120), "--rate-factor", str(factor),
                             "--title-every", "100000"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    if not line.startswith("listening 127.0.0.1:"):
        proc.kill()
        raise BenchError(f"the ICY server did not start: {line!r}")
    return proc, f"http://127.0.0.1:{int(line.rsplit(':', 1)[1])}/"


def main():
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("bench")
    ap.add_argument("--minutes", type=float, default=20.0)
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--case", action="append", choices=[name for name, _ in CASES])
    ap.add_argument("--player", choices=["sonetra", "mpv"])
    a = ap.parse_args()
    seconds = 12.0 if a.short else a.minutes * 60
    if not os.environ.get("PULSE_SERVER"):
        sys.exit("run tests/tools/services.sh start and source $SONETRA_SERVICES_DIR/env first")
    fill_every = 2 if a.short else 30
    with tempfile.TemporaryDirectory(prefix="sonetra-drift-bench-") as work:
        tone = os.path.join(work, "tone.mp3")
        make_tone(tone, seconds * 1.05 + 60)
        try:
            for case, factor in CASES:
                if a.case and case not in a.case:
                    continue
                for player in [a.player] if a.player else ["sonetra", "mpv"]:
                    server, url = start_server(tone, factor, seconds)
                    try:
                        argv = ([a.bench, url, str(seconds + 1), str(fill_every)] if player == "sonetra" else
                                ["mpv", "--no-config", "--no-video", "--ao=pulse", "--no-terminal",
                                 "--msg-level=all=warn", "--log-file=" + os.path.join(work, "mpv.log"), url])
                        figures, output = play_measured(player, argv, seconds, WARMUP_S,
                                                        os.path.join(work, f"{case}-{player}.wav"))
                    finally:
                        server.kill()
                        server.wait()
                    report(case, factor, player, seconds, figures, output, work)
        except BenchError as e:
            print(f"error: {e}", file=sys.stderr)
            sys.exit(1)


def report(case, factor, player, seconds, figures, output, work):
    minutes = figures["sound_s"] / 60
    line = f"{case} (x{factor}) {player}: dropouts_per_min={figures['dropouts'] / minutes:.2f}"
    if player == "sonetra":
        # "fill t=SECONDS pct=PERCENT underruns=COUNT"
        fills = [[float(f.split("=")[1]) for f in l.split()[1:4]] for l in output.splitlines()
                 if l.startswith("fill ")]
        underruns = fills[-1][2] if fills else None
        print("  fill over time: " + " ".join(f"{t:.0f}s:{p:.0f}%" for t, p, _ in fills), flush=True)
        steady = [p for t, p, _ in fills if t >= min(60, seconds / 2)] or [p for _, p, _ in fills]
        line += (f" underruns_per_min={underruns / (seconds / 60):.2f}" if underruns is not None else
                 " underruns_per_min=-")
        if steady:
            line += f" fill_min_pct={min(steady):.0f} fill_max_pct={max(steady):.0f}"
    else:
        try:
            with open(os.path.join(work, "mpv.log"), errors="replace") as f:
                warnings = sum(1 for l in f if "underrun" in l.lower())
            os.remove(os.path.join(work, "mpv.log"))
        except OSError:
            warnings = 0
        line += f" underruns_per_min={warnings / (seconds / 60):.2f}"
    print(line, flush=True)


if __name__ == "__main__":
    main()
