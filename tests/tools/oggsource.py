#!/usr/bin/env python3
"""oggsource.py --url http://127.0.0.1:PORT/MOUNT --file FILE --seconds S [--password P]

An Icecast source client for the tests (stdlib only): sends FILE (for example two Ogg files one
after the other, a chained Ogg stream whose second link brings new comments) to MOUNT with an
HTTP PUT, paced so that S seconds of it take S seconds. Ends when the file is sent."""
import argparse, base64, socket, time, urllib.parse

ap = argparse.ArgumentParser()
ap.add_argument("--url", required=True)
ap.add_argument("--file", required=True)
ap.add_argument("--seconds", type=float, required=True)
ap.add_argument("--password", default="srcpass")
a = ap.parse_args()

u = urllib.parse.urlsplit(a.url)
data = open(a.file, "rb").read()
rate = len(data) / a.seconds
auth = base64.b64encode(("source:" + a.password).encode()).decode()
s = socket.create_connection((u.hostname, u.port), timeout=10)
s.sendall(("PUT %s HTTP/1.1\r\nHost: %s:%d\r\nAuthorization: Basic %s\r\nContent-Type: application/ogg\r\n"
           "Ice-Public: 0\r\nIce-Name: Test source\r\nUser-Agent: oggsource.py\r\n\r\n"
           % (u.path, u.hostname, u.port, auth)).encode())
answer = s.recv(4096)
if b" 200" not in answer.split(b"\r\n")[0]:
    raise SystemExit("Icecast refused the source: %r" % answer[:200])
print("STREAMING", flush=True)
start = time.monotonic()
sent = 0
chunk = 4096
while sent < len(data):
    # Two seconds ahead of real time, like a source that buffers a little.
    due = start + max(0.0, sent / rate - 2.0)
    now = time.monotonic()
    if due > now:
        time.sleep(due - now)
    s.sendall(data[sent:sent + chunk])
    sent += chunk
s.close()
