#!/usr/bin/env python3
"""fixtureserver.py --port P --root DIR --log FILE [--max-seconds S] [--tls PEM]

Small HTTP fixture server for the audio library's tests (stdlib only, 127.0.0.1 only). Every
request is appended to --log as one line: "REQ <target> ua=<User-Agent> icy=<Icy-MetaData>".
Stops by itself after --max-seconds or when the program that started it ends. With --tls (a PEM
file holding the certificate and its key) it speaks https; a client that refuses the certificate
leaves "TLS refused" in the log instead of a request.

Routes (query values are percent-decoded; "titles" is split on a literal "|" first):
  /f/NAME            the file ROOT/NAME, content type from its extension
  /garbage           n=BYTES of seeded random bytes (seed=S)
  /status/CODE       that status with a small HTML body
  /redirect?to=URL   302 to URL (also /redirect/ANYTHING?to=URL, for addresses that must end so)
  /loop/N            302 to /loop/N+1, for ever
  /hugeheader        a 200 whose second header line is size=BYTES long (default 5 MB)
Body options for /f and /garbage:
  status=icy         answer "ICY 200 OK" with icy-name/genre/url headers (else HTTP/1.0 200 OK)
  ctype=T  br=N      content type, icy-br header
  metaint=RAW        icy-metaint header text, sent when the request asks for metadata
  every=N            bytes between metadata blocks (default: metaint when it is a sane number)
  titles=A|B|...     title of block 1, 2, ... (a full block every time, like Icecast)
  after=repeat|zero|close|stall   once the titles are used up (default repeat)
  short=1            the first block claims 4080 bytes, sends 10, then does `after`
  rate=KBPS burst=B  pace the body (default unpaced)
  loop=1             loop the data; else the body ends with the data
  loop_from=K        loop=1 from the K-th request of this target on (a playlist whose reloads
                     never end)
  end=close|stall    what happens when the data ends (default close)
  close=SEC          close the connection after SEC seconds
"""
import argparse, random, socket, socketserver, ssl, sys, threading, time, os, urllib.parse
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import parentwatch  # noqa: F401 (dies with the test)

ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--root", required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--max-seconds", type=float, default=600)
ap.add_argument("--tls")
a = ap.parse_args()
TLS = None
if a.tls:
    TLS = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    TLS.load_cert_chain(a.tls)
T0 = time.monotonic()
LOG_LOCK = threading.Lock()
SEEN = {}  # target -> requests so far, under LOG_LOCK
CTYPES = {".mp3": "audio/mpeg", ".aac": "audio/aac", ".ogg": "application/ogg",
          ".pls": "audio/x-scpls", ".m3u": "audio/x-mpegurl", ".html": "text/html",
          ".txt": "text/plain"}


def log(line):
    with LOG_LOCK, open(a.log, "a", encoding="utf-8", errors="replace") as f:
        f.write(line + "\n")


def parse_query(q):
    out = {}
    for part in q.split("&") if q else []:
        k, _, v = part.partition("=")
        out[urllib.parse.unquote(k)] = v      # raw; decoded where used
    return out


def dec(v):
    return urllib.parse.unquote_to_bytes(v)


def meta_block(title):
    m = b"StreamTitle='" + title + b"';StreamUrl='';"
    n = (len(m) + 15) // 16
    return bytes([n]) + m.ljust(n * 16, b"\0")


class Closed(Exception):
    pass


class H(socketserver.BaseRequestHandler):
    def send(self, data):
        try:
            self.request.sendall(data)
        except OSError:
            raise Closed()

    def stall(self):
        while time.monotonic() - T0 < a.max_seconds:
            time.sleep(0.2)
        raise Closed()

    def head(self, status, headers):
        self.send(("\r\n".join([status] + headers) + "\r\n\r\n").encode("latin-1"))

    def handle(self):
        self.request.settimeout(30)
        if TLS:
            try:
                self.request = TLS.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                log(f"TLS refused {e}")
                return
        req = b""
        try:
            while b"\r\n\r\n" not in req:
                d = self.request.recv(4096)
                if not d:
                    return
                req += d
        except OSError:
            return
        lines = req.decode("latin-1").split("\r\n")
        hdrs = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip()
                for l in lines[1:] if ":" in l}
        parts = lines[0].split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        log(f"REQ {target} ua={hdrs.get('user-agent', '')} icy={hdrs.get('icy-metadata', '')}")
        with LOG_LOCK:
            SEEN[target] = SEEN.get(target, 0) + 1
            self.nth = SEEN[target]
        path, _, query = target.partition("?")
        if path.startswith("http://"):         # absolute form (a proxy that forwards it as is)
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        q = parse_query(query)
        try:
            self.route(path, q, hdrs.get("icy-metadata", "0") == "1")
        except Closed:
            pass

    def route(self, path, q, want_meta):
        if path.startswith("/status/"):
            code = path[len("/status/"):]
            body = f"<html><body>status {code}</body></html>".encode()
            self.head(f"HTTP/1.0 {code} Fixture", ["Content-Type: text/html",
                                                   f"Content-Length: {len(body)}"])
            self.send(body)
            return
        if path == "/redirect" or path.startswith("/redirect/"):
            self.head("HTTP/1.0 302 Found", ["Location: " + dec(q.get("to", "/")).decode("latin-1"),
                                             "Content-Length: 0"])
            return
        if path.startswith("/loop/"):
            n = int(path[len("/loop/"):] or 0)
            self.head("HTTP/1.0 302 Found", [f"Location: /loop/{n + 1}", "Content-Length: 0"])
            return
        if path == "/hugeheader":
            size = int(q.get("size", 5 * 1024 * 1024))
            self.send(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nX-Huge: ")
            chunk = b"a" * 65536
            sent = 0
            while sent < size:
                self.send(chunk)
                sent += len(chunk)
            self.send(b"\r\n\r\n")
            return
        if path.startswith("/f/"):
            name = os.path.basename(urllib.parse.unquote(path[3:]))
            fn = os.path.join(a.root, name)
            if not os.path.isfile(fn):
                self.head("HTTP/1.0 404 Not Found", ["Content-Length: 0"])
                return
            with open(fn, "rb") as f:
                data = f.read()
            ctype = CTYPES.get(os.path.splitext(name)[1], "application/octet-stream")
        elif path == "/garbage":
            rnd = random.Random(int(q.get("seed", 1)))
            data = rnd.randbytes(int(q.get("n", 65536)))  # at once, even on a loaded machine
            ctype = "audio/mpeg"
        else:
            self.head("HTTP/1.0 404 Not Found", ["Content-Length: 0"])
            return
        self.body(data, dec(q["ctype"]).decode() if "ctype" in q else ctype, q, want_meta)

    def body(self, data, ctype, q, want_meta):
        headers = ["Content-Type: " + ctype]
        if q.get("status") == "icy":
            status = "ICY 200 OK"
            headers += ["icy-notice1:<BR>This stream requires a Shoutcast-compatible player<BR>",
                        "icy-name:Fixture Radio", "icy-genre:Fixture Genre",
                        "icy-url:http://fixture.example/", "icy-pub:0"]
        else:
            status = "HTTP/1.0 200 OK"
        if "br" in q:
            headers.append("icy-br:" + q["br"])
        every = 0
        if want_meta and "metaint" in q:
            raw = dec(q["metaint"]).decode("latin-1")
            headers.append("icy-metaint:" + raw)
            try:
                every = int(raw)
            except ValueError:
                every = 0
            if every <= 0 or every > 10_000_000:
                every = 0
        if want_meta and "every" in q:
            every = int(q["every"])
        titles = [dec(t) for t in q.get("titles", "").split("|")] if "titles" in q else [b""]
        after = q.get("after", "repeat")
        short = q.get("short") == "1"
        rate = float(q.get("rate", 0)) * 1000 / 8
        burst = int(q.get("burst", 32768))
        loop = q.get("loop") == "1" or ("loop_from" in q and self.nth >= int(q["loop_from"]))
        end = q.get("end", "close")
        close_at = float(q["close"]) if "close" in q else None
        self.head(status, headers)

        start = time.monotonic()
        pos = sent = since = block = 0
        while time.monotonic() - T0 < a.max_seconds:
            now = time.monotonic()
            if close_at is not None and now - start >= close_at:
                return
            if rate > 0 and sent >= burst + rate * (now - start):
                time.sleep(0.01)
                continue
            if pos >= len(data):
                if not loop:
                    if end == "stall":
                        self.stall()
                    return
                pos = 0
            n = min(4096, len(data) - pos)
            if every:
                n = min(n, every - since)
            self.send(data[pos:pos + n])
            pos += n; sent += n; since += n
            if every and since == every:
                since = 0
                if short:
                    self.send(bytes([255]) + b"StreamTit")
                    if after == "stall":
                        self.stall()
                    return
                if block < len(titles):
                    self.send(meta_block(titles[block]))
                elif after == "close":
                    return
                elif after == "stall":
                    self.stall()
                elif after == "zero":
                    self.send(b"\0")
                else:
                    self.send(meta_block(titles[-1]))
                block += 1


class S(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


srv = S(("127.0.0.1", a.port), H)
threading.Thread(target=srv.serve_forever, daemon=True).start()
print(f"listening 127.0.0.1:{a.port}", flush=True)
PARENT = os.getppid()
while time.monotonic() - T0 < a.max_seconds and os.getppid() == PARENT:   # the test program died
    time.sleep(0.2)
srv.shutdown()
