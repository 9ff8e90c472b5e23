#!/usr/bin/env python3
"""icyprobe.py HOST PORT PATH [SECONDS] - stdlib ICY listener for loopback tests.
Prints status line, headers, delay from headers to first body byte, bytes received
within 200 ms of the first body byte (burst), and every distinct metadata block."""
import socket, sys, time
host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
secs = float(sys.argv[4]) if len(sys.argv) > 4 else 3.0
s = socket.create_connection((host, port), timeout=5)
s.sendall(f"GET {path} HTTP/1.0\r\nHost: {host}\r\nIcy-MetaData: 1\r\nUser-Agent: icyprobe\r\n\r\n".encode())
buf = b""
while b"\r\n\r\n" not in buf:
    d = s.recv(4096)
    if not d: sys.exit("closed before headers")
    buf += d
head, body = buf.split(b"\r\n\r\n", 1)
lines = head.decode("latin-1").split("\r\n")
print("STATUS", lines[0])
hdr = {}
for l in lines[1:]:
    k, _, v = l.partition(":"); hdr[k.strip().lower()] = v.strip()
    print("HDR", l)
metaint = int(hdr.get("icy-metaint", "0"))
# burst = bytes received within 200 ms of the first body byte
th = time.monotonic(); data = bytearray(body)
s.settimeout(2.0)
while not data:
    d = s.recv(65536)
    if not d: break
    data += d
t0 = time.monotonic(); burst = len(data)
s.settimeout(0.02)
while time.monotonic() - t0 < 0.2:
    try:
        d = s.recv(65536)
        if not d: break
        data += d
        if time.monotonic() - t0 < 0.2: burst += len(d)
    except socket.timeout: pass
print(f"FIRST_BODY_BYTE_AFTER_HEADERS_MS {1000*(t0-th):.0f}")
print(f"BURST_200MS {burst}")
s.settimeout(1.0)
while time.monotonic() - t0 < secs:
    try:
        d = s.recv(65536)
    except socket.timeout: continue
    if not d: break
    data += d
s.close()
print(f"TOTAL {len(data)}")
if metaint:
    pos, last, nblocks = 0, None, 0
    while pos + metaint < len(data):
        pos += metaint; L = data[pos] * 16; pos += 1
        if pos + L > len(data): break
        nblocks += 1
        if L:
            m = bytes(data[pos:pos+L]).rstrip(b"\0").decode("utf-8", "replace")
            if m != last: print(f"META@{pos-1} len={L} {m!r}"); last = m
        pos += L
    print(f"METABLOCKS {nblocks}")
