#!/usr/bin/env python3
"""icyserver.py --port P --file F.mp3 [--metaint N] [--bitrate KBPS] [--titles "A - 1|B - 2"]
   [--title-every SEC] [--burst BYTES] [--max-seconds S] [--http] [--encoding latin-1] [--no-title]
   [--rate-factor F] [--stall-after SEC]
Shoutcast-v1-style test server (stdlib only), 127.0.0.1 only. Answers every GET with
"ICY 200 OK" (or "HTTP/1.0 200 OK" with --http), icy-* headers, and loops F paced at
--bitrate; when the request has "Icy-MetaData: 1" it sends icy-metaint and inserts a
metadata block every N bytes (StreamTitle cycles through --titles every --title-every s;
the block is sent in full when the title changed, else as a single 0 length byte).
With --no-title the metadata blocks carry only StreamUrl, as some servers send them.
--rate-factor paces the stream at F times its bit rate (0.9: a link that delivers 10 % too little;
0.997: a server whose clock runs 0.3 % slow). With --stall-after each listener gets SEC seconds of
the stream, then nothing more on a socket that stays open ("STALL" is logged on stderr).
Stops by itself after --max-seconds."""
import argparse, socket, socketserver, threading, time, sys
import parentwatch  # noqa: F401 (dies with the test)
ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True); ap.add_argument("--file", required=True)
ap.add_argument("--metaint", type=int, default=8192); ap.add_argument("--bitrate", type=int, default=128)
ap.add_argument("--titles", default="Artist One - Song One|Artist Two - Song Two")
ap.add_argument("--title-every", type=float, default=3.0); ap.add_argument("--burst", type=int, default=32768)
ap.add_argument("--max-seconds", type=float, default=120); ap.add_argument("--http", action="store_true")
ap.add_argument("--encoding", default="utf-8"); ap.add_argument("--no-title", action="store_true")
ap.add_argument("--rate-factor", type=float, default=1.0); ap.add_argument("--stall-after", type=float)
a = ap.parse_args()
DATA = open(a.file, "rb").read(); TITLES = a.titles.split("|"); T0 = time.monotonic()

def title_now():
    return TITLES[int((time.monotonic() - T0) / a.title_every) % len(TITLES)]

def meta_block(title):
    m = ("StreamUrl='';" if a.no_title else f"StreamTitle='{title}';StreamUrl='';").encode(a.encoding)
    n = (len(m) + 15) // 16
    return bytes([n]) + m.ljust(n * 16, b"\0")

class H(socketserver.StreamRequestHandler):
    def handle(self):
        req = b""
        while b"\r\n\r\n" not in req:
            d = self.request.recv(4096)
            if not d: return
            req += d
        lines = req.decode("latin-1").split("\r\n")
        hdrs = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip() for l in lines[1:] if ":" in l}
        sys.stderr.write(f"REQ {lines[0]!r} icy-metadata={hdrs.get('icy-metadata')} ua={hdrs.get('user-agent')}\n")
        want_meta = hdrs.get("icy-metadata", "0").strip() == "1"
        status = "HTTP/1.0 200 OK" if a.http else "ICY 200 OK"
        h = [status, "icy-notice1:<BR>This stream requires a Shoutcast-compatible player<BR>",
             "icy-name:Local ICY Test", "icy-genre:Test Genre", "icy-url:http://icy.example/",
             "content-type:audio/mpeg", "icy-pub:0", f"icy-br:{a.bitrate}"]
        if want_meta: h.append(f"icy-metaint:{a.metaint}")
        self.request.sendall(("\r\n".join(h) + "\r\n\r\n").encode("latin-1"))
        pos, since_meta, sent, start, last = 0, 0, 0, time.monotonic(), None
        rate = a.bitrate * 1000 / 8 * a.rate_factor
        try:
            while time.monotonic() - T0 < a.max_seconds:
                if a.stall_after is not None and time.monotonic() - start >= a.stall_after:
                    sys.stderr.write("STALL\n"); sys.stderr.flush()
                    self.request.recv(1)  # silent until the listener hangs up (or the server ends)
                    return
                allowed = a.burst + rate * (time.monotonic() - start)
                if sent >= allowed:
                    time.sleep(0.02); continue
                n = min(1024, len(DATA) - pos)
                if want_meta: n = min(n, a.metaint - since_meta)
                self.request.sendall(DATA[pos:pos + n])
                pos = (pos + n) % len(DATA); sent += n; since_meta += n
                if want_meta and since_meta == a.metaint:
                    t = title_now()   # like Shoutcast: full block only on change, else a 0 byte
                    self.request.sendall(meta_block(t) if t != last else b"\0"); last = t; since_meta = 0
        except (BrokenPipeError, ConnectionResetError):
            pass

class S(socketserver.ThreadingTCPServer):
    allow_reuse_address = True; daemon_threads = True
srv = S(("127.0.0.1", a.port), H)
threading.Thread(target=srv.serve_forever, daemon=True).start()
print(f"listening 127.0.0.1:{srv.server_address[1]}", flush=True)  # --port 0: a free one
while time.monotonic() - T0 < a.max_seconds: time.sleep(0.2)
srv.shutdown()
