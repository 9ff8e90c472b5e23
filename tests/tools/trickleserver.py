#!/usr/bin/env python3
"""trickleserver.py PORT MODE SECONDS - loopback servers that answer, but far too slowly.
Prints "listening 127.0.0.1:PORT" once it accepts (PORT 0 takes a free one), "GET <target>" for
each request and "closed <target>" when a client of body or headers hangs up; stops by itself
after SECONDS.
MODE=body     : "ICY 200 OK" with audio/mpeg headers at once, then 2 bytes of body a second.
MODE=headers  : "HTTP/1.0 200 OK", then one header line every 2 s; the headers never end.
MODE=playlist : /list is a PLS of 64 entries /list/I, each a PLS of 64 entries /list/I/J, each a
                PLS of 64 entries at a closed port (bound, never listening)."""
import select, socket, socketserver, sys, threading, time
import parentwatch  # noqa: F401 (dies with the test)

port, mode, secs = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
ENTRIES = 64
closed = socket.socket(); closed.bind(("127.0.0.1", 0))  # refuses connections while we run
CLOSED_PORT = closed.getsockname()[1]


def pls(urls):
    lines = ["[playlist]", f"NumberOfEntries={len(urls)}"]
    lines += [f"File{i}={u}" for i, u in enumerate(urls, 1)]
    return ("\r\n".join(lines + ["Version=2", ""])).encode()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.request.recv(4096)
            if not chunk:
                return  # a reachability probe
            request += chunk
        words = request.split(b"\r\n", 1)[0].split(b" ")
        target = words[1].decode("latin-1") if len(words) > 1 else "/"
        print("GET", target, flush=True)
        try:
            getattr(self, mode)(target)
        except OSError:
            print("closed", target, flush=True)

    def idle(self, seconds):
        # Sleeps, but notices at once a client that hung up.
        if select.select([self.request], [], [], seconds)[0] and not self.request.recv(4096):
            raise ConnectionResetError()

    def body(self, target):
        self.request.sendall(b"ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Trickle\r\n\r\n")
        while True:
            self.idle(1)
            self.request.sendall(b"\xff\xfb")

    def headers(self, target):
        self.request.sendall(b"HTTP/1.0 200 OK\r\n")
        for n in range(1_000_000):
            self.request.sendall(f"X-Slow-{n}: waiting\r\n".encode())
            self.idle(2)

    def playlist(self, target):
        level = target.strip("/").split("/")[1:]  # /list/I/J -> ["I", "J"]
        if len(level) < 2:
            base = f"http://127.0.0.1:{port}{target.rstrip('/')}"
            urls = [f"{base}/{i}" for i in range(ENTRIES)]
        else:
            urls = [f"http://127.0.0.1:{CLOSED_PORT}/{'/'.join(level)}/{k}" for k in range(ENTRIES)]
        self.request.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n" + pls(urls))


socketserver.ThreadingTCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer.daemon_threads = True
server = socketserver.ThreadingTCPServer(("127.0.0.1", port), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(f"listening 127.0.0.1:{server.server_address[1]}", flush=True)  # PORT 0: a free one
time.sleep(secs)
