#!/usr/bin/env python3
"""directoryserver.py PORT LOGFILE STREAM_URL [MAX_SECONDS] - a station directory for the tests.

Speaks the directory's API on 127.0.0.1:PORT:
  GET /json/stations/search?name=...&limit=&offset=...  a JSON array of station records, by name:
      "slow"     answers after 15 s (longer than the player waits)
      "fail"     answers 500
      "garbage"  answers text that is not JSON
      "flood"    answers 10,000 records at once, whatever the limit
      "markup"   one station whose name and tags are HTML
      anything else: 120 stations "Test Station NNN" (most clicked first), paged by limit/offset,
      each streaming STREAM_URL
  GET /json/url/<uuid>  counts a click
Every request is logged to LOGFILE as "REQ <target> ua=<user agent>". Stops after MAX_SECONDS
(default 300)."""
import json, sys, threading, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, LOG, STREAM = int(sys.argv[1]), sys.argv[2], sys.argv[3]
MAX_SECONDS = float(sys.argv[4]) if len(sys.argv) > 4 else 300
log_lock = threading.Lock()


def record(i, name, url=STREAM, tags="test,tone"):
    return {"stationuuid": "00000000-0000-0000-0000-%012d" % i, "name": name, "url": url,
            "url_resolved": url, "homepage": "http://example.invalid/", "favicon": "",
            "tags": tags, "country": "Testland", "countrycode": "TL", "language": "none",
            "codec": "MP3", "bitrate": 128, "hls": 0, "lastcheckok": 1,
            "clickcount": 100000 - i, "votes": 1000 - i % 1000}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except BrokenPipeError:
            pass  # the player gave up waiting (the slow answer)

    def do_GET(self):
        with log_lock, open(LOG, "a") as f:
            f.write("REQ %s ua=%s\n" % (self.path, self.headers.get("User-Agent", "")))
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path.startswith("/json/url/"):
            return self.send(200, json.dumps({"ok": True, "message": "retrieved station url"}).encode())
        if url.path != "/json/stations/search":
            return self.send(404, b"[]")
        name = q.get("name", "")
        if name == "slow":
            time.sleep(15)
            return self.send(200, b"[]")
        if name == "fail":
            return self.send(500, b"internal error", "text/plain")
        if name == "garbage":
            return self.send(200, b"<html>this is not a station list", "text/html")
        if name == "flood":
            return self.send(200, json.dumps([record(i, "Flood %05d" % i) for i in range(10000)]).encode())
        if name == "markup":
            stations = [record(1, "<b>Bold</b><img src=x> &amp; <a href='http://x'>link</a>",
                               tags="<i>italic</i>,<script>x</script>"),
                        record(2, "Bad address", url="file:///etc/passwd")]
            stations[1]["url_resolved"] = "javascript:alert(1)"
            return self.send(200, json.dumps(stations).encode())
        limit, offset = int(q.get("limit", "50")), int(q.get("offset", "0"))
        everything = [record(i, "Test Station %03d" % i) for i in range(120)]
        return self.send(200, json.dumps(everything[offset:offset + limit]).encode())


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
threading.Timer(MAX_SECONDS, server.shutdown).start()
server.serve_forever()
