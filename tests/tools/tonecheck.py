#!/usr/bin/env python3
"""tonecheck.py WAV [FREQ] - stdlib-only check that a 16-bit WAV holds a sine at FREQ (default 440).
Looks at the first channel between the first and last sample above 1 % of full scale (the span),
cut into 100 ms windows. Prints the span, the median zero-crossing frequency of the windows, the
share of windows whose power is >= 90 % at FREQ (Goertzel), and dropouts (runs of near-silence
longer than 3 ms inside the span).
Exit 0 (TONE_OK) if span >= MIN_SPAN s (env, default 1.0), |median f - FREQ| <= 3 % and a share of
at least MIN_GOOD (env, default 0.9) of the windows is good; with MAX_GAPS set (env), also if
dropouts <= MAX_GAPS. SKIP (env, seconds, default 0) leaves out the start of the recording: a
recording joined while the sound already plays can begin with the recorder's own start-up."""
import sys, wave, array, math, os
path = sys.argv[1]; want = float(sys.argv[2]) if len(sys.argv) > 2 else 440.0
w = wave.open(path, 'rb')
rate, ch, sw, n = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
if sw != 2: sys.exit("need 16-bit PCM")
a = array.array('h'); a.frombytes(w.readframes(n)[: n * ch * 2])
if sys.byteorder == 'big': a.byteswap()
x = a[0::ch]
x = x[int(float(os.environ.get("SKIP", "0")) * rate):]
thr = 0.01 * 32768
loud = [i for i, v in enumerate(x) if abs(v) > thr]
if not loud:
    print(f"rate={rate} ch={ch} span=0.000s silent\nTONE_FAIL"); sys.exit(1)
s, e = loud[0], loud[-1] + 1
seg = x[s:e]; span = len(seg) / rate
gaps, run = [], 0                                   # dropouts inside the span: (at s, length s)
for i, v in enumerate(seg):
    if abs(v) <= thr: run += 1
    else:
        if run > 0.003 * rate: gaps.append(((i - run) / rate, run / rate))
        run = 0
win = int(rate * 0.1); k = 2 * math.cos(2 * math.pi * want / rate)
freqs, good, total = [], 0, 0
for off in range(0, len(seg) - win + 1, win):
    b = seg[off:off + win]; total += 1
    zc = sum(1 for i in range(1, win) if (b[i - 1] < 0) != (b[i] < 0))
    freqs.append(zc / 2 / (win / rate))
    q1 = q2 = 0.0
    for v in b:
        q0 = k * q1 - q2 + v; q2 = q1; q1 = q0
    pg = (q1 * q1 + q2 * q2 - k * q1 * q2) * 2 / win
    pt = sum(float(v) * v for v in b)
    if pt and pg / pt >= 0.9: good += 1
fmed = sorted(freqs)[len(freqs) // 2] if freqs else 0.0
share = good / total if total else 0.0
print(f"rate={rate} ch={ch} start={s/rate:.3f}s span={span:.3f}s freq={fmed:.1f}Hz "
      f"good_windows={good}/{total} dropouts={len(gaps)} dropout_ms={1000*sum(g for _, g in gaps):.1f} "
      f"peak={max(abs(v) for v in seg)/32768:.3f}")
if gaps:
    print("dropouts at " + ", ".join(f"{at:.3f}s+{1000*g:.0f}ms" for at, g in gaps[:10]))
ok = (span >= float(os.environ.get("MIN_SPAN", "1.0")) and abs(fmed - want) <= 0.03 * want
      and share >= float(os.environ.get("MIN_GOOD", "0.9")) and ("MAX_GAPS" not in os.environ or len(gaps) <= int(os.environ["MAX_GAPS"])))
print("TONE_OK" if ok else "TONE_FAIL"); sys.exit(0 if ok else 1)
