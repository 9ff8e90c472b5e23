#!/usr/bin/env python3
"""test_mpris.py SONETRA_BINARY - the player's MPRIS2 face as a desktop drives it, with gdbus on a
bus of the test's own (run under dbus-run-session), the real player on the X display of
tests/tools/services.sh (trayer is its tray), Icecast and the null sink.
Three runs share one profile: the first plays an address the desktop opens and drives playing,
stopping, titles, the volume, Raise and Quit; the second plays the station remembered in the
settings and steps through its folder; the third plays what the second left remembered."""
import os, re, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktoptest import *  # noqa: E402,F401

need_env("DISPLAY", "PULSE_SERVER", "SONETRA_ICECAST", "SONETRA_TOOLS", "DBUS_SESSION_BUS_ADDRESS")
if not os.environ["DBUS_SESSION_BUS_ADDRESS"].startswith("unix:"):
    fail("no session bus of the test's own: run this under dbus-run-session")
BIN = sys.argv[1]
ICECAST = os.environ["SONETRA_ICECAST"]
MP3, OGG, NOBURST = ICECAST + "/test.mp3", ICECAST + "/test.ogg", ICECAST + "/noburst.mp3"

# The file's order differs from the view's (sorted by title): stepping follows what the user sees.
profile = Profile(f"Tests\n Gamma\t\t{MP3}\n Alpha\t\t{MP3}\n Beta\t\t{OGG}\nOther\n Omega\t\t{NOBURST}\n")


def metadata():
    return get(PLAYER, "Metadata")


def meta_value(key):
    m = re.search(r"'" + re.escape(key) + r"': <(?:objectpath )?(\[?'[^>]*)>", metadata())
    return m.group(1) if m else None


def hears_tone(app, name, seconds=3):
    """The tone at the sink. On a machine this loaded, sound just started can stutter: a second
    recording is made before giving up (a player that plays nothing fails both)."""
    time.sleep(1.0)
    for attempt in (1, 2):
        path = os.path.join(profile.work, f"{attempt}-{name}")
        record(path, seconds, app.proc.pid)
        rc, out = tone(path, seconds - 1.5)
        print(f"{name} ({attempt}): {out}", flush=True)
        if rc == 0:
            return True
    return False


def is_silent(app, name):
    time.sleep(0.5)
    if sink_input_of(app.proc.pid) is None:
        print(f"{name}: the player has closed its output", flush=True)
        return True
    path = os.path.join(profile.work, name)
    record(path, 1.5, app.proc.pid)
    rc, out = tone(path, 0.1)
    print(f"{name}: {out}", flush=True)
    return "silent" in out


def quit_and_check(app):
    r = call(ROOT, "Quit", check=False)
    if r.returncode != 0:
        print("Quit's answer did not arrive:", r.stderr.strip(), flush=True)
    try:
        code = app.proc.wait(10)
    except Exception:
        fail("the player did not end after Quit")
    if code != 0:
        fail(f"the player ended with {code} after Quit")


def first_run():
    app = PlayerProcess(BIN, profile)
    try:
        app.wait_window()
        wait_on_bus()

        # Both interfaces, with what a desktop reads from them.
        intro = gdbus("introspect", "--session", "--dest", MPRIS, "--object-path", PATH).stdout
        for needle in ["interface org.mpris.MediaPlayer2 {", "interface org.mpris.MediaPlayer2.Player {",
                       "Raise();", "Quit();", "Play();", "Pause();", "PlayPause();", "Stop();", "Next();",
                       "Previous();", "OpenUri(in  s ", "readwrite d Volume", "readonly a{sv} Metadata",
                       "readonly s PlaybackStatus", "readonly b CanGoNext", "readonly b CanSeek",
                       "readonly as SupportedUriSchemes", "readonly as SupportedMimeTypes"]:
            if needle not in intro:
                fail(f"introspection lacks {needle!r}:\n{intro}")
        for prop, want in [("Identity", "<'Sonetra'>"), ("DesktopEntry", "<'sonetra'>"), ("CanQuit", "<true>"),
                           ("CanRaise", "<true>"), ("HasTrackList", "<false>"),
                           ("SupportedUriSchemes", "<['http', 'https']>")]:
            if get(ROOT, prop) != f"({want},)":
                fail(f"{prop} is {get(ROOT, prop)}, not {want}")
        for prop, want in [("CanGoNext", "<true>"), ("CanGoPrevious", "<true>"), ("CanPlay", "<true>"),
                           ("CanPause", "<true>"), ("CanControl", "<true>"), ("CanSeek", "<false>"),
                           ("Rate", "<1.0>"), ("Volume", "<0.5>"), ("PlaybackStatus", "<'Stopped'>")]:
            if get(PLAYER, prop) != f"({want},)":
                fail(f"{prop} is {get(PLAYER, prop)}, not {want}")
        if "audio/mpeg" not in get(ROOT, "SupportedMimeTypes") or "audio/x-scpls" not in get(ROOT, "SupportedMimeTypes"):
            fail("SupportedMimeTypes lacks the stream or playlist types")

        monitor = Monitor(os.path.join(profile.work, "monitor.txt"))

        # A fresh profile has nothing to play.
        call(PLAYER, "Play")
        time.sleep(1.5)
        if status() != "Stopped" or "Play from the desktop: no station" not in app.log_text():
            fail("Play without any station did something")

        # An address from the desktop plays as a station of its own.
        call(PLAYER, "OpenUri", MP3)
        wait_status("Playing")
        wait_for(lambda: meta_value("xesam:url") == f"'{MP3}'", 10, "the address in Metadata")
        if meta_value("sonetra:station") != f"'{MP3}'" or meta_value("xesam:album") != f"'{MP3}'":
            fail(f"the station of an opened address: {metadata()}")
        if not hears_tone(app, "openuri.wav"):
            fail("OpenUri: no tone at the sink")
        for bad in ["file:///etc/passwd", "ftp://127.0.0.1/x.mp3", "not an address"]:
            r = call(PLAYER, "OpenUri", bad, check=False)
            if r.returncode == 0 or "InvalidArgs" not in r.stderr:
                fail(f"OpenUri {bad!r} was not refused: {r.stdout} {r.stderr}")
        if meta_value("xesam:url") != f"'{MP3}'":
            fail("a refused address changed what plays")

        # A title change at the server: in Metadata, split as the player splits it, and announced.
        song = f"Desk Artist {int(time.time()) % 10000} - Caf\u00e9 Song"
        set_icecast_title(song)
        wait_for(lambda: meta_value("xesam:title") == "'Caf\u00e9 Song'", 25, "the new title in Metadata")
        if not (meta_value("xesam:artist") or "").startswith("['Desk Artist"):
            fail(f"artist not split off: {metadata()}")
        if not meta_value("mpris:trackid") or not meta_value("mpris:trackid").startswith("'/"):
            fail(f"no track id: {metadata()}")
        wait_for(lambda: "Caf\u00e9 Song" in monitor.text(), 5, "PropertiesChanged with the new title")

        # Stop, Play (the last one played), PlayPause both ways, Pause.
        call(PLAYER, "Stop")
        wait_status("Stopped")
        if metadata() != "(<@a{sv} {}>,)":
            fail(f"Metadata after Stop: {metadata()}")
        time.sleep(0.5)
        if not is_silent(app, "stopped.wav"):
            fail("sound goes on after Stop")
        call(PLAYER, "Play")
        wait_status("Playing")
        wait_for(lambda: meta_value("xesam:url") == f"'{MP3}'", 10, "the last address playing again")
        call(PLAYER, "PlayPause")
        wait_status("Stopped")
        call(PLAYER, "PlayPause")
        wait_status("Playing")
        if not hears_tone(app, "playpause.wav"):
            fail("PlayPause: no tone at the sink")
        call(PLAYER, "Pause")
        wait_status("Stopped")
        text = monitor.text()
        if text.count('"PlaybackStatus"') < 6:
            fail(f"not every status change was announced:\n{text}")

        # The volume from the desktop: the level at the sink follows, and so does the slider,
        # which is what Quit stores.
        call(PLAYER, "Play")
        wait_status("Playing")
        time.sleep(1.0)
        path = os.path.join(profile.work, "loud.wav")
        record(path, 3, app.proc.pid)
        loud = rms(path)
        set_prop(PLAYER, "Volume", "<0.25>")
        wait_for(lambda: get(PLAYER, "Volume") == "(<0.25>,)", 5, "Volume 0.25")
        time.sleep(0.8)
        path = os.path.join(profile.work, "quiet.wav")
        record(path, 3, app.proc.pid)
        quiet = rms(path)
        print(f"level at 0.5: {loud:.0f}, at 0.25: {quiet:.0f}", flush=True)
        if not 0.35 < quiet / max(loud, 1) < 0.65:
            fail("the level at the sink did not halve with the volume")
        wait_for(lambda: re.search(r'"Volume"\s+variant\s+double 0\.25', monitor.text()), 5,
                 "PropertiesChanged with the volume")

        # Raise brings back a window closed into the tray.
        win = app.wait_window()
        wait_for(lambda: "A system tray is available" in app.log_text() or None, 5, "the tray")
        app.close_window(win)
        wait_for(lambda: app.visible_window() is None, 5, "the window to hide")
        if app.proc.poll() is not None:
            fail("closing the window with a tray ended the player")
        call(ROOT, "Raise")
        wait_for(app.visible_window, 5, "the window after Raise")

        monitor.stop()
        quit_and_check(app)
        settings = profile.read_settings()
        if settings_number(settings.get("volume", "-1")) != 0.25 or "WinWidth" not in settings:
            fail(f"Quit did not store the slider's volume and the window: {settings}")
        if MP3 not in settings.get("LastStation/urls", ""):
            fail(f"the address played is not remembered: {settings}")
    except SystemExit:
        print(app.failure_report())
        raise
    finally:
        app.stop()


def second_run():
    # Remembered from an earlier run: Alpha of the folder Tests.
    settings = open(profile.settings, encoding="utf-8").read()
    settings = re.sub(r"\[LastStation\][^\[]*", "", settings)
    profile.write_settings(settings + f"\n[LastStation]\ntitle=Alpha\nurls={MP3}\nplaylist=\n")
    app = PlayerProcess(BIN, profile)
    try:
        app.wait_window()
        wait_on_bus()
        call(PLAYER, "Play")
        wait_status("Playing")
        wait_for(lambda: meta_value("sonetra:station") == "'Alpha'", 10, "Alpha playing")
        # The folder in the view's order, wrapping at both ends; the other folder is not reached.
        for method, station, url in [("Next", "Beta", OGG), ("Next", "Gamma", MP3), ("Next", "Alpha", MP3),
                                     ("Previous", "Gamma", MP3)]:
            call(PLAYER, method)
            wait_for(lambda: meta_value("sonetra:station") == f"'{station}'", 10, f"{method} to {station}")
            if meta_value("xesam:url") != f"'{url}'":
                fail(f"{station} plays {meta_value('xesam:url')}")
            wait_status("Playing")
            if station == "Beta" and not hears_tone(app, "next_ogg.wav", 4):
                fail("Next: no tone of the Ogg station at the sink")
        wait_for(lambda: status() == "Playing" and "Gamma" in open(profile.settings).read(), 15,
                 "Gamma remembered")
        quit_and_check(app)
    except SystemExit:
        print(app.failure_report())
        raise
    finally:
        app.stop()


def third_run():
    app = PlayerProcess(BIN, profile)
    try:
        app.wait_window()
        wait_on_bus()
        call(PLAYER, "Play")
        wait_for(lambda: meta_value("sonetra:station") == "'Gamma'", 10, "the station of the last run")
        wait_status("Playing")
        quit_and_check(app)
    except SystemExit:
        print(app.failure_report())
        raise
    finally:
        app.stop()


try:
    first_run()
    second_run()
    third_run()
    print("MPRIS_OK", flush=True)
finally:
    if not os.environ.get("SONETRA_TEST_KEEP"):
        profile.remove()
