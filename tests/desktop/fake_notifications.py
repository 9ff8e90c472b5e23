#!/usr/bin/env python3
"""fake_notifications.py LOGFILE - a notification server (org.freedesktop.Notifications) for the
tests' own session bus. Every Notify call is appended to LOGFILE as one JSON line (app_name,
replaces_id, summary, body, timeout and the id it was given); ids count up from 1, and a
replaces_id that is known keeps its id, as real servers do. It claims to read body markup.
Ends when the bus goes."""
import json, sys

import dbus
import dbus.service

from fakebus import serve

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.next_id = 1
        self.shown = set()

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"]

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        if replaces_id in self.shown:
            nid = int(replaces_id)
        else:
            nid = self.next_id
            self.next_id += 1
            self.shown.add(nid)
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app_name": str(app_name), "replaces_id": int(replaces_id), "summary": str(summary),
                                "body": str(body), "timeout": int(timeout), "id": nid,
                                "desktop_entry": str(hints.get("desktop-entry", ""))}) + "\n")
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.shown.discard(int(nid))

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "sonetra-tests", "1", "1.2")


if __name__ == "__main__":
    serve(NAME, lambda bus: Server(bus, sys.argv[1]))
