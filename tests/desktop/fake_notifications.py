#!/usr/bin/env python3
"""fake_notifications.py LOGFILE - a notification server (org.freedesktop.Notifications) for the
tests' own session bus. Every Notify call is appended to LOGFILE as one JSON line (app_name,
replaces_id, summary, body, timeout and the id it was given); ids count up from 1, and a
replaces_id that is known keeps its id, as real servers do. It claims to read body markup.
With "--press KEY" it offers actions and, 0.3 s after a notification with that action arrives,
says the user pressed it (ActionInvoked). Ends when the bus goes."""
import json, sys

import dbus
import dbus.service
from gi.repository import GLib

from fakebus import serve

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log, press=None):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.press = press
        self.next_id = 1
        self.shown = set()

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"] + (["actions"] if self.press else [])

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
                                "desktop_entry": str(hints.get("desktop-entry", "")),
                                "actions": [str(a) for a in actions],
                                "urgency": int(hints.get("urgency", 1))}) + "\n")
        if self.press and self.press in [str(a) for a in actions[0::2]]:
            GLib.timeout_add(300, lambda: self.ActionInvoked(dbus.UInt32(nid), self.press) and False)
        return dbus.UInt32(nid)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.shown.discard(int(nid))

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "sonetra-tests", "1", "1.2")


if __name__ == "__main__":
    press = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--press" else None
    serve(NAME, lambda bus: Server(bus, sys.argv[1], press))
