#!/usr/bin/env python3
"""streamserver.py --port P --file F.mp3 [--pls-urls "u1|u2"] [--close-after S] [--header-delay S]
   [--burst BYTES] [--max-seconds S]
Plain HTTP test server for the playback engine, 127.0.0.1 only, stdlib only. Paths:
  /plain.mp3  "HTTP/1.0 200 OK" with no icy headers and no in-band metadata; loops F paced at
              128 kbit/s after a burst
  /close.mp3  the same, but the server closes the connection after --close-after seconds
  /slow.mp3   the same, but the answer starts only after --header-delay seconds
  /once.mp3   like /close.mp3 for the first request; every later request gets 404
  /list.pls   a PLS playlist of --pls-urls ("{self}" in them stands for http://127.0.0.1:<our port>)
  anything else: 404
Prints "REQ <path>" for every request (flushed), so a test can count them. Stops by itself."""
import argparse, os, socketserver, threading, time, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import parentwatch  # noqa: F401 (dies with the test)
ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True); ap.add_argument("--file", required=True)
ap.add_argument("--pls-urls", default=""); ap.add_argument("--close-after", type=float, default=3.0)
ap.add_argument("--header-delay", type=float, default=1.5); ap.add_argument("--burst", type=int, default=65536)
ap.add_argument("--max-seconds", type=float, default=120)
a = ap.parse_args()
DATA = open(a.file, "rb").read(); T0 = time.monotonic(); RATE = 128000 / 8
SERVED_ONCE = False

class H(socketserver.StreamRequestHandler):
    def handle(self):
        req = b""
        while b"\r\n\r\n" not in req:
            d = self.request.recv(4096)
            if not d: return
            req += d
        path = req.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
        print(f"REQ {path}", flush=True)
        if path == "/list.pls":
            here = f"http://127.0.0.1:{srv.server_address[1]}"
            urls = [u.replace("{self}", here) for u in a.pls_urls.split("|") if u]
            body = "[playlist]\n" + "".join(f"File{i}={u}\nTitle{i}=Entry {i}\n" for i, u in enumerate(urls, 1))
            body += f"NumberOfEntries={len(urls)}\nVersion=2\n"
            self.request.sendall(("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n"
                                  f"Content-Length: {len(body)}\r\n\r\n{body}").encode())
            return
        global SERVED_ONCE
        if path == "/once.mp3":
            if SERVED_ONCE:
                path = "/gone"
            SERVED_ONCE = True
        if path not in ("/plain.mp3", "/close.mp3", "/slow.mp3", "/once.mp3"):
            self.request.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nnot here\n")
            return
        if path == "/slow.mp3":
            time.sleep(a.header_delay)
        self.request.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")
        pos, sent, start = 0, 0, time.monotonic()
        try:
            while time.monotonic() - T0 < a.max_seconds:
                now = time.monotonic()
                if path in ("/close.mp3", "/once.mp3") and now - start >= a.close_after:
                    break
                if sent >= a.burst + RATE * (now - start):
                    time.sleep(0.02); continue
                n = min(1024, len(DATA) - pos)
                self.request.sendall(DATA[pos:pos + n])
                pos = (pos + n) % len(DATA); sent += n
        except (BrokenPipeError, ConnectionResetError):
            pass

class S(socketserver.ThreadingTCPServer):
    allow_reuse_address = True; daemon_threads = True
srv = S(("127.0.0.1", a.port), H)
threading.Thread(target=srv.serve_forever, daemon=True).start()
print(f"listening 127.0.0.1:{srv.server_address[1]}", flush=True)  # --port 0: a free one
while time.monotonic() - T0 < a.max_seconds: time.sleep(0.2)
srv.shutdown()
