#!/usr/bin/env python3
"""run_audio_bench.py AUDIO_BENCH [--seconds S] [--runs N] [--short] [--url URL]

Plays URL (default $SONETRA_ICECAST/test.mp3, the 128 kbit/s MP3 mount of tests/tools/services.sh)
through the audio library (the audio_bench program) and with `mpv --no-video`, each for S seconds
(default 60), N times each (default 3), to the PulseAudio null sink, and prints the median of the
runs for each player. --short is one run of 10 s each (CI runs that, to see that the figures come).

Each run listens to that player's own sink input and is an error, not a figure, unless the player
really played the 440 Hz tone there. Figures, after a warm-up of 3 s from the first sound:
  cpu_per_sound_s   CPU seconds (user+sys) per second of sound that reached the sink
  first_sound_ms    from the start of the process to its first sound on the sink (heard on the
                    sink's monitor, recorded from before the start)
  first_sound_input_ms  the same, heard on its own sink input, whose recording can only begin once
                    the input exists (and so hears a sound that began at once too late)
  rss_mb            peak RSS
  dropouts          silent gaps inside the tone (stutter)
and cpu_ratio_vs_mpv. Exit status 1, and no figures, when a run fails.
Run after `source $SONETRA_SERVICES_DIR/env`.
"""
import argparse, os, sys, tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sinkmeter import BenchError, median_of, play_measured

WARMUP_S = 3.0


def run_once(name, argv, seconds, work, n):
    """Starts one player, measures it while it plays, and ends it."""
    figures, _ = play_measured(name, argv, seconds, WARMUP_S, os.path.join(work, f"{name}{n}.wav"))
    print(f"run {n} {name}: " + " ".join(f"{k}={v:.3f}" if isinstance(v, float) else f"{k}={v}"
                                        for k, v in figures.items() if k != "tone"), flush=True)
    return figures


def main():
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("bench")
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--url")
    a = ap.parse_args()
    if a.short:
        a.seconds, a.runs = 10.0, 1
    icecast = os.environ.get("SONETRA_ICECAST")
    url = a.url or (icecast + "/test.mp3" if icecast else None)
    if not url or not os.environ.get("PULSE_SERVER"):
        sys.exit("run tests/tools/services.sh start and source $SONETRA_SERVICES_DIR/env first")

    players = {
        "sonetra": [a.bench, url, str(a.seconds + 1)],
        "mpv": ["mpv", "--no-config", "--no-video", "--ao=pulse", "--no-terminal", url],
    }
    runs = {name: [] for name in players}
    with tempfile.TemporaryDirectory(prefix="sonetra-audio-bench-") as work:
        try:
            for n in range(1, a.runs + 1):
                for name, argv in players.items():
                    runs[name].append(run_once(name, argv, a.seconds, work, n))
        except BenchError as e:
            print(f"error: {e}", file=sys.stderr)
            sys.exit(1)

    print(f"seconds={a.seconds:.0f} runs={a.runs} (medians)")
    for name in players:
        for key in ("cpu_per_sound_s", "first_sound_ms", "first_sound_input_ms", "rss_mb", "dropouts"):
            print(f"{name}_{key}={median_of(runs[name], key):.3f}")
    print(f"cpu_ratio_vs_mpv={median_of(runs['sonetra'], 'cpu_per_sound_s') / median_of(runs['mpv'], 'cpu_per_sound_s'):.2f}")


if __name__ == "__main__":
    main()
