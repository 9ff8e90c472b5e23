#!/usr/bin/env python3
"""socks5server.py --port P --log FILE [--user U --password W] [--max-seconds S]

A tiny SOCKS5 proxy for the tests (stdlib only, 127.0.0.1 only): CONNECT to an IPv4 address or a
host name, no authentication or (with --user) user name and password (RFC 1929). Every request
is logged as "CONNECT host:port user=U" (or "REFUSED ..." for a wrong login). Stops by itself
after --max-seconds."""
import argparse, socket, socketserver, struct, threading

ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--user")
ap.add_argument("--password", default="")
ap.add_argument("--max-seconds", type=float, default=300)
a = ap.parse_args()
LOCK = threading.Lock()


def log(line):
    with LOCK, open(a.log, "a") as f:
        f.write(line + "\n")


def exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        c = self.request
        try:
            version, count = exactly(c, 2)
            methods = exactly(c, count)
            wanted = 2 if a.user else 0
            if version != 5 or wanted not in methods:
                c.sendall(b"\x05\xff")
                return
            c.sendall(bytes([5, wanted]))
            user = "-"
            if a.user:
                exactly(c, 1)
                user = exactly(c, exactly(c, 1)[0]).decode("utf-8", "replace")
                password = exactly(c, exactly(c, 1)[0]).decode("utf-8", "replace")
                if user != a.user or password != a.password:
                    log("REFUSED user=%s" % user)
                    c.sendall(b"\x01\x01")
                    return
                c.sendall(b"\x01\x00")
            _, command, _, kind = exactly(c, 4)
            if kind == 1:
                host = socket.inet_ntoa(exactly(c, 4))
            elif kind == 3:
                host = exactly(c, exactly(c, 1)[0]).decode("ascii", "replace")
            else:
                c.sendall(b"\x05\x08\x00\x01" + bytes(6))
                return
            port = struct.unpack(">H", exactly(c, 2))[0]
            log("CONNECT %s:%d user=%s" % (host, port, user))
            if command != 1:
                c.sendall(b"\x05\x07\x00\x01" + bytes(6))
                return
            try:
                upstream = socket.create_connection((host, port), timeout=5)
                upstream.settimeout(None)
            except OSError:
                c.sendall(b"\x05\x05\x00\x01" + bytes(6))
                return
            c.sendall(b"\x05\x00\x00\x01" + socket.inet_aton("127.0.0.1") + struct.pack(">H", 0))
            threading.Thread(target=pipe, args=(upstream, c), daemon=True).start()
            pipe(c, upstream)
        except (ConnectionError, OSError):
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


server = Server(("127.0.0.1", a.port), Handler)
threading.Timer(a.max_seconds, server.shutdown).start()
server.serve_forever()
