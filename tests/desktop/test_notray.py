#!/usr/bin/env python3
"""test_notray.py SONETRA_BINARY - the player on a desktop without a system tray, on an Xvfb of
the test's own and a bus of its own (run under dbus-run-session) where a fake notification
server (fake_notifications.py) records what it is sent. Track changes become one notification
replaced in place, none while the switch is off; closing the window quits and stores the
settings; a tray that appears later is used, and one that goes brings a hidden window back.
Needs the null sink and Icecast of tests/tools/services.sh, xdotool and trayer."""
import json, os, re, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktoptest import *  # noqa: E402,F401

need_env("PULSE_SERVER", "SONETRA_ICECAST", "SONETRA_TOOLS", "DBUS_SESSION_BUS_ADDRESS")
if not os.environ["DBUS_SESSION_BUS_ADDRESS"].startswith("unix:"):
    fail("no session bus of the test's own: run this under dbus-run-session")
BIN = sys.argv[1]
MP3 = os.environ["SONETRA_ICECAST"] + "/test.mp3"
HERE = os.path.dirname(os.path.abspath(__file__))

profile = Profile(f"Tests\n Alpha\t\t{MP3}\n")
REMEMBERED = f"[LastStation]\ntitle=Alpha\nurls={MP3}\nplaylist=\n"
notify_log = os.path.join(profile.work, "notify.jsonl")
children = []


def start_trayer(display):
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
                            env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    children.append(tray)
    return tray


def notifications():
    try:
        return [json.loads(line) for line in open(notify_log, encoding="utf-8")]
    except FileNotFoundError:
        return []


def play_remembered(app):
    app.wait_window()
    wait_on_bus()
    call(PLAYER, "Play")
    wait_status("Playing")


def run_with_notifications(display):
    set_icecast_title("Salt & Pepper - <b>First</b>")
    # A new listener first gets Icecast's burst of older audio, with the title that went with it.
    time.sleep(5)
    profile.write_settings(REMEMBERED)
    app = PlayerProcess(BIN, profile, display)
    try:
        wait_for(lambda: "No system tray" in app.log_text(), 20, "the player to see no tray")
        play_remembered(app)
        # The title playing at the start is the first notification.
        first = wait_for(notifications, 20, "the first notification")
        if len(first) != 1:
            fail(f"more than one notification at the start: {first}")
        n = first[0]
        if (n["summary"], n["body"], n["replaces_id"], n["app_name"], n["desktop_entry"]) != \
                ("Alpha", "Salt &amp; Pepper - &lt;b&gt;First&lt;/b&gt;", 0, "Sonetra", "sonetra"):
            fail(f"first notification: {n}")
        set_icecast_title("Second Artist - Second Song")
        wait_for(lambda: len(notifications()) >= 2, 25, "the second notification")
        time.sleep(1.0)
        later = notifications()
        if len(later) != 2 or later[1]["replaces_id"] != n["id"] or later[1]["body"] != "Second Artist - Second Song":
            fail(f"the second notification does not replace the first: {later}")

        # A tray that comes later is used: closing the window now hides it...
        tray = start_trayer(display)
        wait_for(lambda: "A system tray appeared" in app.log_text(), 15, "the player to see the tray")
        app.close_window(app.wait_window())
        wait_for(lambda: app.visible_window() is None, 5, "the window to hide")
        time.sleep(1.0)
        if app.proc.poll() is not None:
            fail("closing the window ended the player although a tray had appeared")
        # ...and when the tray goes, the hidden window comes back.
        tray.terminate()
        tray.wait(5)
        wait_for(lambda: "The system tray went away" in app.log_text(), 15, "the player to see the tray go")
        win = wait_for(app.visible_window, 10, "the window to come back")

        # Without a tray, closing the window quits, with the settings stored as by Quit.
        os.remove(profile.settings)
        app.close_window(win)
        try:
            code = app.proc.wait(10)
        except subprocess.TimeoutExpired:
            fail("closing the window without a tray did not end the player")
        if code != 0:
            fail(f"the player ended with {code}")
        settings = profile.read_settings()
        if "WinWidth" not in settings or settings.get("traynotif") != "true" or "volume" not in settings:
            fail(f"closing without a tray did not store the settings: {settings}")
    except SystemExit:
        print(app.failure_report())
        raise
    finally:
        app.stop()


def run_with_notifications_off(display):
    before = len(notifications())
    profile.write_settings("[General]\ntraynotif=false\n" + REMEMBERED)
    app = PlayerProcess(BIN, profile, display)
    try:
        play_remembered(app)
        set_icecast_title("Quiet Artist - Unannounced")
        wait_for(lambda: "Unannounced" in app.log_text(), 25, "the title to arrive")
        time.sleep(2.0)
        if len(notifications()) != before:
            fail(f"a notification although they are off: {notifications()[before:]}")
        app.close_window(app.wait_window())
        if app.proc.wait(10) != 0:
            fail("the player did not end cleanly")
    except SystemExit:
        print(app.failure_report())
        raise
    finally:
        app.stop()


try:
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), notify_log],
                              stdout=subprocess.PIPE, text=True)
    children.append(server)
    if server.stdout.readline().strip() != "READY":
        fail("the fake notification server did not start")
    display = start_xvfb(children)
    run_with_notifications(display)
    run_with_notifications_off(display)
    print("NOTRAY_OK", flush=True)
finally:
    stop_children(children)
    if not os.environ.get("SONETRA_TEST_KEEP"):
        profile.remove()
