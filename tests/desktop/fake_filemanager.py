#!/usr/bin/env python3
"""fake_filemanager.py LOGFILE DELAY_S - a file manager (org.freedesktop.FileManager1) for the tests'
own session bus that takes DELAY_S seconds to answer ShowItems, as one that is still starting
does; each call's URIs are appended to LOGFILE when it arrives. Ends when the bus goes."""
import sys

import dbus
import dbus.service
from gi.repository import GLib

from fakebus import serve

NAME = "org.freedesktop.FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, log, delay):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.log, self.delay = log, delay

    @dbus.service.method(NAME, in_signature="ass", out_signature="", async_callbacks=("done", "error"))
    def ShowItems(self, uris, startup_id, done, error):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(" ".join(str(u) for u in uris) + "\n")
        GLib.timeout_add(int(self.delay * 1000), lambda: done() or False)


if __name__ == "__main__":
    serve(NAME, lambda bus: FileManager(bus, sys.argv[1], float(sys.argv[2])))
