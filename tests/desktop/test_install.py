#!/usr/bin/env python3
"""test_install.py BUILD_DIR SONETRA_BINARY - what `cmake --install` puts on a desktop: the program,
the menu entry (valid for desktop-file-validate, with its categories and keywords) and the icon
both scalable and as 256 px; and the entry's StartupWMClass is the class of the real window, so
that docks group the running player with its launcher. Needs the X display of
tests/tools/services.sh and xdotool."""
import configparser, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktoptest import PlayerProcess, Profile, fail, need_env, wait_for  # noqa: E402

need_env("DISPLAY", "PULSE_SERVER")
build, binary = sys.argv[1], sys.argv[2]
prefix = tempfile.mkdtemp(prefix="sonetra-install-")
try:
    r = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"cmake --install failed: {r.stdout}{r.stderr}")
    for path in ["bin/sonetra", "share/applications/sonetra.desktop", "share/icons/hicolor/256x256/apps/sonetra.png",
                 "share/icons/hicolor/scalable/apps/sonetra.svg", "share/doc/sonetra/readme_eng.txt"]:
        if not os.path.isfile(os.path.join(prefix, path)):
            fail(f"{path} is not installed")
    svg = open(os.path.join(prefix, "share/icons/hicolor/scalable/apps/sonetra.svg")).read()
    if "<svg" not in svg or "@" in svg:
        fail("the scalable icon is not a filled-in SVG")
    desktop = os.path.join(prefix, "share/applications/sonetra.desktop")
    r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    if r.returncode != 0 or r.stdout.strip():
        fail(f"desktop-file-validate: {r.stdout}{r.stderr}")
    entry = configparser.RawConfigParser()
    entry.optionxform = str
    entry.read(desktop)
    e = entry["Desktop Entry"]
    if e.get("Categories") != "AudioVideo;Audio;Player;" or e.get("Icon") != "sonetra":
        fail(f"Categories or Icon: {dict(e)}")
    if set(e.get("Keywords", "").strip(";").split(";")) != {"radio", "stream", "shoutcast", "icecast"}:
        fail(f"Keywords: {e.get('Keywords')}")

    profile = Profile("Tests\n")
    app = PlayerProcess(binary, profile, extra_env={"DBUS_SESSION_BUS_ADDRESS": "disabled:"})
    try:
        win = app.wait_window()
        wm_class = e.get("StartupWMClass")
        classes = app.xdo("search", "--onlyvisible", "--class", f"^{wm_class}$")
        if win not in classes:
            fail(f"StartupWMClass={wm_class} is not the window's class")
    finally:
        app.stop()
        profile.remove()
    print("INSTALL_OK", flush=True)
finally:
    shutil.rmtree(prefix, ignore_errors=True)
