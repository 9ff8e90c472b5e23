#!/usr/bin/env python3
"""stallserver.py PORT MODE SECONDS - loopback stall fixtures, stop by themselves.
MODE=synfull : listen(0), fill the accept queue with 2 self-connections and never
               accept, so new SYNs are dropped and a client's connect() hangs.
MODE=silent  : accept connections and never send a byte (connect succeeds, read stalls)."""
import socket, sys, time
import parentwatch  # noqa: F401 (dies with the test)
port, mode, secs = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", port)); ls.listen(0)
keep = []
if mode == "synfull":
    for _ in range(2):
        c = socket.socket(); c.setblocking(False)
        try: c.connect(("127.0.0.1", port))
        except BlockingIOError: pass
        keep.append(c)
    print("queue filled", flush=True)
    time.sleep(secs)
else:
    ls.settimeout(0.2); t0 = time.time(); print("accepting silently", flush=True)
    while time.time() - t0 < secs:
        try: keep.append(ls.accept()[0])
        except socket.timeout: pass
