"""F1 and F2 as a user sees them, with and without a window manager.

Classic SDL 1.2 shows the panel unscaled at the centre of a full screen;
sdl12-compat (SDL 1.2 over SDL2) asks the window manager for a full-screen
window and scales the panel into it, keeping its proportions. Without a window
manager SDL2 cannot make a window full-screen at all: there F1 is checked only
for giving the window back on the second F1 and on F2.
"""

import os
import shutil
import subprocess

import pytest

from rig.panel_layout import BACKGROUND, BUTTONS, FIELDS, NOT_FOUND, inset
from rig.runs import stop_process, wait_until
from rig.shots import lit_box
from rig.xwindow import XServer, screen_shot
from quivaldor.sdl_runtime import is_compat

SCREEN = (640, 480)
WIDTH, HEIGHT = 388, 138
BLACK = (0, 0, 0)
# The device field inside its outline: the same on every surface.
DEVICE_TEXT = inset(FIELDS["device"], 2)


@pytest.fixture(params=["no window manager", "openbox"])
def desktop(request):
    server = XServer("%dx%dx24" % SCREEN)
    manager = None
    try:
        if request.param == "openbox":
            if shutil.which("openbox") is None:
                pytest.skip("no openbox installed")
            manager = subprocess.Popen(
                ["openbox", "--sm-disable"],
                env=dict(os.environ, DISPLAY=server.display),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for_manager(server.display)
        yield request.param, server
    finally:
        if manager is not None:
            stop_process(manager)
        server.stop()


def wait_for_manager(display):
    """Waits until the window manager frames a new window. Its property on the
    root comes before it takes map requests, and one that comes meanwhile is
    never answered, so the probe window asks again until it is framed. SDL
    waits for the panel's window to be mapped before it draws anything."""
    from Xlib import X, display as xdisplay
    conn = xdisplay.Display(display)
    try:
        root = conn.screen().root
        supporting = conn.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: root.get_full_property(supporting, X.AnyPropertyType)
                   is not None, 10, "the window manager to start")
        probe = root.create_window(0, 0, 16, 16, 0, X.CopyFromParent)

        def framed():
            probe.unmap()
            probe.map()
            conn.sync()
            try:
                wait_until(lambda: probe.query_tree().parent != root, 0.5,
                           "the probe window to be framed")
                return True
            except AssertionError:
                return False
        wait_until(framed, 60, "the window manager to frame a window")
        probe.destroy()
        conn.sync()
    finally:
        conn.close()


def shows_whole_panel(shot):
    """The lit part of the screen is the panel, unscaled or scaled in
    proportion, at the centre, with the background around its widgets."""
    box = lit_box(shot)
    if box is None:
        return False
    left, top, right, bottom = box
    width, height = right - left + 1, bottom - top + 1
    if width < WIDTH or height < HEIGHT:
        return False
    if abs(width / height - WIDTH / HEIGHT) > 0.05:
        return False
    if abs((left + right) - (shot.width - 1)) > 3 or \
            abs((top + bottom) - (shot.height - 1)) > 3:
        return False
    # The panel's corner and the gap between its two button rows.
    scale_x, scale_y = width / WIDTH, height / HEIGHT
    return all(shot.pixel(left + int(x * scale_x), top + int(y * scale_y))
               == BACKGROUND for x, y in [(2, 2), (190, 100), (385, 135)])


def wait_screen(panel, predicate, what, timeout=5):
    shots = []

    def check():
        shots[:] = [screen_shot(panel.display)]
        return predicate(shots[0]) and shots[0]
    try:
        return wait_until(check, timeout, what, period=0.1)
    except AssertionError as err:
        raise AssertionError("%s; the screen's lit part is %s"
                             % (err, lit_box(shots[0]))) from None


def wait_window(panel, corner, device, what, timeout=5):
    """The 388 x 138 window again, once its corner pixel is as given and the
    device field shows what it showed at the start. Its origin, which a window
    manager may have moved on the way back from full screen, is taken afresh."""
    def check():
        if panel.measure() != (WIDTH, HEIGHT):
            return None
        shot = panel.shot()
        return shot.pixel(2, 2) == corner and \
            (device is None or shot.region(DEVICE_TEXT) == device) and shot
    return wait_until(check, timeout, what, period=0.1)


def wait_full_screen(panel, binary, manager, window):
    """Once F1's full screen shows the whole panel. Where the runtime cannot have
    it (SDL2 asks the window manager, and nobody answers), the window keeps its
    size and shows what SDL2 draws for the whole screen: once its picture is no
    longer the window's, the key has been taken."""
    if not is_compat(binary) or manager != "no window manager":
        wait_screen(panel, shows_whole_panel,
                    "F1 did not show the whole panel on the full screen")
        return
    whole = (0, 0, WIDTH - 1, HEIGHT - 1)
    panel.wait_region(whole, lambda pixels: pixels != window.region(whole))


def test_f1_full_screen_and_back(panels, binary, desktop):
    manager, server = desktop
    panel = panels(display=server.display)
    panel.wait_line(NOT_FOUND)
    first = wait_window(panel, BACKGROUND, None, "the panel never showed")
    device = first.region(DEVICE_TEXT)
    panel.key("F1")
    wait_full_screen(panel, binary, manager, first)
    # The second F1 toggles back to the window, drawn on the same surface.
    panel.key("F1")
    wait_window(panel, BACKGROUND, device,
                "the second F1 did not give the window back")
    # F2 from full screen makes a new windowed surface: black between the
    # widgets, the widgets drawn on it.
    panel.key("F1")
    wait_full_screen(panel, binary, manager, first)
    panel.key("F2")
    windowed = wait_window(panel, BLACK, device,
                           "F2 did not give the window back")
    x, y = BUTTONS["EXIT"]
    assert windowed.pixel(x - 30, y) != BLACK
    panel.key("Escape")
    assert panel.wait_exit() == 0
