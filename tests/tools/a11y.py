"""a11y.py - finds the widgets of a running Qt program by their accessible names (the text a user
reads on them) through the AT-SPI accessibility bus, so that a test clicks "Quit" rather than a
pixel where Quit used to be. Needs python3-dbus and at-spi2-core; the program must run with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on the session bus given here (see SessionBus)."""
import os, subprocess, time
import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ACTION = "org.a11y.atspi.Action"
SCREEN = 0


class SessionBus:
    """A D-Bus session bus of the test's own (the test environment turns the user's off); the
    accessibility bus is started on it on demand by at-spi-bus-launcher."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, text=True)
        self.address = self.proc.stdout.readline().strip()

    def close(self):
        # at-spi-bus-launcher and its registry end when their bus goes away.
        self.proc.terminate()
        self.proc.wait(5)


class Widget:
    def __init__(self, bus, name, path):
        self.obj = bus.get_object(name, path, introspect=False)

    def prop(self, key):
        return self.obj.Get(ACCESSIBLE, key, dbus_interface="org.freedesktop.DBus.Properties")

    @property
    def name(self):
        return str(self.prop("Name"))

    @property
    def role(self):
        return str(self.obj.GetRoleName(dbus_interface=ACCESSIBLE))

    def children(self, bus):
        return [Widget(bus, str(n), str(p)) for n, p in self.obj.GetChildren(dbus_interface=ACCESSIBLE)]

    def centre(self):
        x, y, w, h = self.obj.GetExtents(dbus.UInt32(SCREEN), dbus_interface=COMPONENT)
        return int(x + w // 2), int(y + h // 2), int(w), int(h)

    def press(self):
        """The widget's first action (a button's "Press"), as the keyboard or a click would do it."""
        return bool(self.obj.DoAction(0, dbus_interface=ACTION))


class App:
    """The accessible tree of the program whose process id is pid."""

    def __init__(self, session_address, pid, seconds=30):
        session = dbus.bus.BusConnection(session_address)
        end = time.monotonic() + seconds
        while True:
            try:
                address = session.get_object("org.a11y.Bus", "/org/a11y/bus", introspect=False).GetAddress(dbus_interface="org.a11y.Bus")
                self.bus = dbus.bus.BusConnection(str(address))
                self.root = self._find_app(pid)
                if self.root:
                    return
            except dbus.exceptions.DBusException:
                pass
            if time.monotonic() > end:
                raise TimeoutError(f"process {pid} did not appear on the accessibility bus")
            time.sleep(0.2)

    def _find_app(self, pid):
        registry = Widget(self.bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        for app in registry.children(self.bus):
            try:
                if int(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus", introspect=False)
                       .GetConnectionUnixProcessID(app.obj.bus_name, dbus_interface="org.freedesktop.DBus")) == pid:
                    return app
            except dbus.exceptions.DBusException:
                continue
        return None

    def find(self, name, role=None):
        """The first showing widget called name (and of that role, e.g. "push button"), or None."""
        todo = [self.root]
        while todo:
            w = todo.pop(0)
            try:
                if w.name == name and (role is None or w.role == role) and w.centre()[2] > 0:
                    return w
                todo.extend(w.children(self.bus))
            except dbus.exceptions.DBusException:
                continue  # a widget that went away while we looked
        return None

    def wait_for(self, name, role=None, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            w = self.find(name, role)
            if w:
                return w
            time.sleep(0.2)
        raise TimeoutError(f'no widget "{name}"' + (f" ({role})" if role else ""))
