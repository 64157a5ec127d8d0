"""The rig's client of a kwin session: a pointer and a keyboard through kwin's fake input
protocol, and pictures of the output through kwin's screenshot interface on the session
bus. kwin offers both only to programs that a desktop file authorises by their executable
(X-KDE-Wayland-Interfaces, X-KDE-DBUS-Restricted-Interfaces), so the rig runs them in one
program of its own, which the Kwin class authorises for its session.

    kwin_client.py

connects to $WAYLAND_DISPLAY and $DBUS_SESSION_BUS_ADDRESS and answers "ok pictures", or
"ok" alone where kwin has no screenshot interface (it has one only while it composites
with OpenGL). Then it takes one command a line on standard input:
    move X Y     the pointer to (X, Y) of the desktop, in logical pixels
    click N      a press and a release of mouse button N (1 left, 2 middle, 3 right)
    key NAME     a press and a release of the key (Escape, F1, F2)
    shot         the active screen in device pixels: "ok WIDTH HEIGHT" and then the
                 picture's RGB bytes, three a pixel, row after row
Each other command is answered "ok" once kwin has it. The client ends with its input.
"""

import os
import struct
import sys
import time

import dbus

# Run by its path: the rig's package is in tests/.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))

from rig.desktop.bus import Bus, options
from rig.desktop.virtual_input import (BUTTONS, KEYS, Connection, bind, registry_globals,
                                       string)
from rig.shots import from_32_bits

FAKE_INPUT = "org_kde_kwin_fake_input"
# The first version with keyboard_key.
FAKE_INPUT_VERSION = 4
# Requests of org_kde_kwin_fake_input.
AUTHENTICATE, BUTTON, MOTION_ABSOLUTE, KEYBOARD_KEY = 0, 2, 9, 10
SCREENSHOT_PATH = "/org/kde/KWin/ScreenShot2"
SCREENSHOT = "org.kde.KWin.ScreenShot2"
# Pixel layouts of QImage::Format that kwin writes: 32-bit words 0xAARRGGBB (blue first
# in memory on little-endian machines) or bytes red, green, blue, alpha.
BLUE_FIRST = {4, 5, 6}
RED_FIRST = {16, 17, 18}


def fixed(value):
    """A Wayland fixed-point number (24.8)."""
    return struct.pack("<i", int(round(value * 256)))


def fake_input(conn):
    """kwin's fake input device, authenticated."""
    registry, globals_ = registry_globals(conn)
    device = bind(conn, registry, globals_, FAKE_INPUT, FAKE_INPUT_VERSION)
    conn.send(device, AUTHENTICATE, string("quivaldor test rig") +
              string("drives the panel's window in the tests"))
    conn.round_trip()
    return device


def has_pictures(bus):
    try:
        xml = bus.call("org.kde.KWin", SCREENSHOT_PATH,
                       "org.freedesktop.DBus.Introspectable", "Introspect")
    except Bus.Error:
        return False
    return SCREENSHOT in xml


def shot(bus):
    """The active screen at its native resolution as a Shot. kwin
    answers first and then writes the picture into the file it was given from a thread of
    its own: a file in memory, read once it holds the whole picture, needs no reader
    running beside the call."""
    picture = os.memfd_create("kwin-screenshot")
    try:
        fd = dbus.types.UnixFd(picture)
        results = bus.call("org.kde.KWin", SCREENSHOT_PATH, SCREENSHOT,
                           "CaptureActiveScreen", "a{sv}h",
                           options({"native-resolution": True, "include-cursor": False}),
                           fd)
        del fd
        size = int(results["stride"]) * int(results["height"])
        deadline = time.monotonic() + 10
        while os.fstat(picture).st_size < size:
            if time.monotonic() > deadline:
                raise RuntimeError("kwin wrote %d bytes of a %d-byte picture" %
                                   (os.fstat(picture).st_size, size))
            time.sleep(0.01)
        data = os.pread(picture, size, 0)
    finally:
        os.close(picture)
    width, height = int(results["width"]), int(results["height"])
    stride, layout = int(results["stride"]), int(results["format"])
    if layout in BLUE_FIRST:
        order = "BGRX"
    elif layout in RED_FIRST:
        order = "RGBX"
    else:
        raise RuntimeError("kwin's picture has the unknown QImage format %d" % layout)
    return from_32_bits(width, height, data, order, stride)


def answer(out, line, data=b""):
    out.write(line.encode() + b"\n" + data)
    out.flush()


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__.strip())
    conn = Connection()
    device = fake_input(conn)
    bus = Bus(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    out = sys.stdout.buffer
    answer(out, "ok pictures" if has_pictures(bus) else "ok")
    for line in sys.stdin:
        words = line.split()
        if words[0] == "shot":
            picture = shot(bus)
            answer(out, "ok %d %d" % (picture.width, picture.height), picture.pixels)
            continue
        if words[0] == "move":
            conn.send(device, MOTION_ABSOLUTE, fixed(float(words[1])) +
                      fixed(float(words[2])))
        elif words[0] == "click":
            for state in (1, 0):
                conn.send(device, BUTTON, struct.pack("<II", BUTTONS[int(words[1])],
                                                      state))
        elif words[0] == "key":
            for state in (1, 0):
                conn.send(device, KEYBOARD_KEY, struct.pack("<II", KEYS[words[1]],
                                                            state))
        conn.round_trip()
        answer(out, "ok")


if __name__ == "__main__":
    main(sys.argv)
