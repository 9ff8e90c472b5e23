"""What the fake desktop services share: the session bus's main loop. Each fake exports its object,
claims its well-known name, prints READY (what the test that starts it waits for) and serves
until the bus goes, which ends it with the test's dbus-run-session."""
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def serve(name, make_object):
    """Serves the object `make_object(bus)` under the well-known `name` until the bus goes. A name
    that another already owns fails at once instead of waiting in the queue for it."""
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda *_: loop.quit())
    service = make_object(bus)
    claimed = dbus.service.BusName(name, bus, do_not_queue=True)
    print("READY", flush=True)
    loop.run()
    del service, claimed
