#!/usr/bin/env python3
"""idle_player.py SONETRA_BINARY [--seconds S] [--short] - how often the idle player wakes up and
how much CPU it spends: the real player under Xvfb on a fresh profile, its window shown, nothing
playing, measured for S seconds (default 60; --short: 10) after 5 s to settle.
Printed per thread (by its name) and in total:
  wakeups_per_s   times the thread went to sleep and was woken again (its context switches)
  cpu_ms_per_min  CPU time (user+sys)
A thread that did not live through the whole measurement is left out. Nothing here fails on a
figure. Needs tests/tools/services.sh's env (Xvfb, PulseAudio)."""
import argparse, os, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))
from playerlaunch import PlayerProcess, Profile

TICK = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """{tid: (name, cpu seconds, context switches)} of a running process."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            name = open(f"{base}/comm").read().strip()
            fields = open(f"{base}/stat").read().rsplit(")", 1)[1].split()
            switches = 0
            for line in open(f"{base}/status"):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
        except OSError:
            continue  # ended meanwhile
        out[tid] = (name, (int(fields[11]) + int(fields[12])) / TICK, switches)
    return out


def main():
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("binary")
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--short", action="store_true")
    a = ap.parse_args()
    if a.short:
        a.seconds = 10.0
    for var in ("DISPLAY", "PULSE_SERVER"):
        if not os.environ.get(var):
            sys.exit(f"{var} is not set: run tests/tools/services.sh start and source its env file")
    profile = Profile(prefix="sonetra-idle-")
    player = PlayerProcess(a.binary, profile, own_bus=True)
    try:
        deadline = time.monotonic() + 30
        while not player.visible_window():
            if time.monotonic() > deadline or player.proc.poll() is not None:
                sys.exit("error: the player's window did not show")
            time.sleep(0.2)
        time.sleep(5)
        before = threads(player.pid)
        time.sleep(a.seconds)
        after = threads(player.pid)
    finally:
        player.stop(10)
        profile.remove()

    total_wakeups = total_cpu = 0.0
    print(f"idle for {a.seconds:.0f} s, window shown, nothing playing")
    for tid in sorted(after, key=int):
        if tid not in before:
            continue
        name, cpu1, sw1 = after[tid]
        _, cpu0, sw0 = before[tid]
        wakeups = (sw1 - sw0) / a.seconds
        cpu = (cpu1 - cpu0) * 1000 * 60 / a.seconds
        total_wakeups += wakeups
        total_cpu += cpu
        print(f"thread {name} ({tid}): wakeups_per_s={wakeups:.2f} cpu_ms_per_min={cpu:.0f}")
    print(f"idle_wakeups_per_s={total_wakeups:.2f}")
    print(f"idle_cpu_ms_per_min={total_cpu:.0f}")


if __name__ == "__main__":
    main()
