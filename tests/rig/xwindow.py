"""The X side of the rig, spoken in the X protocol alone (python3-xlib): an Xvfb of the
rig's own, the panel's window on it (found by its caption, measured, clicked, pressed and
released and keyed through the XTest extension, closed as a window manager asks, shot
through shots.grab, its fields read), a Panel that is a run and its window, and a Screen
that keeps one connection open for measurements. Places are in window pixels unless said.
"""

import contextlib
import os
import subprocess
import time

from Xlib import X, XK, display as xdisplay, error as xerror, protocol
from Xlib.ext import xtest

from rig.panel_layout import BUTTONS, CAPTION, FIELDS
from rig.runs import Run, stop_process, wait_until
from rig.shots import grab


class XServer:
    """An Xvfb on the first free display, found through -displayfd."""

    def __init__(self, size="640x480x24"):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            # -noreset: the server would otherwise reset when its last client goes, and
            # refuse the connection of a program started in that moment.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                os.close(read_end)
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        stop_process(self.proc)


# The X driver: one connection for each action, its input made through XTest.

@contextlib.contextmanager
def connection(display):
    """A connection to the X server of display for one action. It ends with a round trip,
    not a flush: closing a connection that still has unread input resets it, and the server
    would drop what was asked last."""
    conn = xdisplay.Display(display)
    try:
        yield conn
        conn.sync()
    finally:
        conn.close()


def window_names(conn, window):
    """The names a window carries: its _NET_WM_NAME and its WM_NAME, as text."""
    names = []
    net = window.get_full_property(conn.intern_atom("_NET_WM_NAME"),
                                   conn.intern_atom("UTF8_STRING"))
    if net is not None:
        names.append(bytes(net.value).decode("utf-8", "replace"))
    name = window.get_wm_name()
    if name is not None:
        names.append(name.decode("latin-1") if isinstance(name, bytes) else name)
    return names


def windows_named(conn, name, visible_only=False):
    """The ids of every window, at any depth, that carries name; with visible_only only
    those that are shown."""
    found = []
    pending = [conn.screen().root]
    while pending:
        try:
            children = pending.pop().query_tree().children
        except xerror.XError:  # a window that went away meanwhile
            continue
        for child in children:
            try:
                if name in window_names(conn, child) and (
                        not visible_only
                        or child.get_attributes().map_state == X.IsViewable):
                    found.append(child.id)
            except xerror.XError:
                continue
            pending.append(child)
    return found


def fake_pointer(conn, x, y, press=True, release=True, button=1):
    """Moves the pointer to (x, y) on the screen, then presses and releases the button."""
    xtest.fake_input(conn, X.MotionNotify, x=x, y=y)
    if press:
        xtest.fake_input(conn, X.ButtonPress, button)
    if release:
        xtest.fake_input(conn, X.ButtonRelease, button)


def fake_key(conn, name):
    """Presses and releases the key of the keysym name ("Escape", "F1", "r")."""
    keycode = conn.keysym_to_keycode(XK.string_to_keysym(name))
    assert keycode, "no key for %r" % name
    xtest.fake_input(conn, X.KeyPress, keycode)
    xtest.fake_input(conn, X.KeyRelease, keycode)


def screen_shot(display):
    """The whole screen of the X server of display as a Shot."""
    with connection(display) as conn:
        screen = conn.screen()
        return grab(screen.root, (0, 0, screen.width_in_pixels - 1,
                                  screen.height_in_pixels - 1))


# The panel's window

class Window:
    """The panel's window on the X server of display, found by its caption.

    visible_only counts the window once it is shown (Wine makes hidden ones too); timeout is
    the seconds that finding the window, or its focus, may take.
    """

    def __init__(self, display, visible_only=False, timeout=10):
        self.display = display
        self.visible_only = visible_only
        self.timeout = timeout
        self._window = None
        self.origin = self.size = None

    def _search(self):
        def found():
            with connection(self.display) as conn:
                return windows_named(conn, CAPTION, self.visible_only)
        windows = wait_until(found, self.timeout, "a window named %s" % CAPTION)
        assert len(windows) == 1, windows
        self._window = windows[0]
        return self._window

    def find_window(self):
        """Looks for the window anew, with its place and size (after a mode switch)."""
        self._search()
        self.measure()
        return self._window

    def _resource(self, conn):
        return conn.create_resource_object("window", self.window())

    def measure(self):
        """The window's place on the screen and its size, read afresh from the X server
        (a window manager may move it). Gives the size."""
        with connection(self.display) as conn:
            window = self._resource(conn)
            at = window.translate_coords(conn.screen().root, 0, 0)
            geometry = window.get_geometry()
        self.origin = -at.x, -at.y
        self.size = geometry.width, geometry.height
        return self.size

    def window(self):
        """The window's id; the first call waits for the window."""
        return self._window or self._search()

    def screen_size(self):
        """The X screen's width and height."""
        with connection(self.display) as conn:
            screen = conn.screen()
            return screen.width_in_pixels, screen.height_in_pixels

    def _pointer(self, x, y, press, release, button):
        with connection(self.display) as conn:
            root = conn.screen().root
            at = root.translate_coords(self._resource(conn), x, y)
            fake_pointer(conn, at.x, at.y, press, release, button)

    def click(self, x, y, button=1):
        self._pointer(x, y, True, True, button)

    def press(self, name):
        """Clicks the named button."""
        self.click(*BUTTONS[name])

    def mouse_down(self, x, y, button=1):
        """Moves the pointer to (x, y) and holds the mouse button down there."""
        self._pointer(x, y, True, False, button)

    def mouse_up(self, button=1):
        with connection(self.display) as conn:
            xtest.fake_input(conn, X.ButtonRelease, button)

    def key(self, name, focus=True):
        """Types the key; focus gives the window the input focus first, and waits for it."""
        with connection(self.display) as conn:
            if focus:
                self._resource(conn).set_input_focus(X.RevertToParent, X.CurrentTime)
                wait_until(lambda: self._holds_focus(conn), self.timeout,
                           "the input focus on the panel's window")
            fake_key(conn, name)

    def has_focus(self):
        """Whether the window holds the input focus."""
        with connection(self.display) as conn:
            return self._holds_focus(conn)

    def _holds_focus(self, conn):
        # The focus is a window, or a number for none or the pointer's root.
        focus = conn.get_input_focus().focus
        return getattr(focus, "id", focus) == int(self.window())

    def close_window(self):
        """Asks for the window to close as a window manager would."""
        with connection(self.display) as conn:
            window = self._resource(conn)
            protocols = conn.intern_atom("WM_PROTOCOLS")
            delete = conn.intern_atom("WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(
                window=window, client_type=protocols,
                data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)

    def shot(self):
        """The window as it is on the screen now."""
        if self.origin is None:
            self.measure()
        (left, top), (width, height) = self.origin, self.size
        with connection(self.display) as conn:
            return grab(conn.screen().root, (left, top, left + width - 1, top + height - 1))

    def region(self, box):
        return self.shot().region(box)

    def field(self, name):
        return self.region(FIELDS[name])

    def wait_region(self, box, predicate, timeout=5):
        """The region's pixels once predicate(pixels) holds."""
        def check():
            pixels = self.region(box)
            return (pixels,) if predicate(pixels) else None
        return wait_until(check, timeout, "region %s to change as expected"
                          % (box,))[0]

    def wait_field(self, name, predicate, timeout=5):
        """The field's pixels once predicate(pixels) holds."""
        return self.wait_region(FIELDS[name], predicate, timeout)


class Panel(Run, Window):
    """A run of the panel (Run's options) and its window (Window's visible_only and
    timeout), on the X server of display."""

    def __init__(self, program, display=None, visible_only=False, timeout=10,
                 **options):
        Run.__init__(self, program, display=display, **options)
        Window.__init__(self, display, visible_only, timeout)


class Screen:
    """A connection of the rig's own to the X server that stays open, for measurements:
    windows found by name or by process, moved and read, and clicks, where a connection for
    each would weigh in the figures. A click's place is in screen pixels, a box to read in
    the window's."""

    def __init__(self, display_name):
        self.conn = xdisplay.Display(display_name)
        self.root = self.conn.screen().root

    def top_window(self, name):
        for child in self.root.query_tree().children:
            try:
                if name in window_names(self.conn, child):
                    return child
            except Exception:  # a window that went away meanwhile
                pass
        return None

    def window_of(self, pid, timeout=10):
        """The top-level window of the process, by its _NET_WM_PID."""
        atom = self.conn.intern_atom("_NET_WM_PID")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for child in self.root.query_tree().children:
                try:
                    prop = child.get_full_property(atom, X.AnyPropertyType)
                except Exception:  # a window that went away meanwhile
                    continue
                if prop is not None and prop.value[0] == pid:
                    return child
            time.sleep(0.05)
        raise AssertionError("no window of process %d" % pid)

    def move(self, window, x, y):
        window.configure(x=x, y=y)
        self.conn.sync()

    def origin(self, window):
        at = window.translate_coords(self.root, 0, 0)
        return -at.x, -at.y

    def pixels(self, window, box):
        """The box of the window as RGB bytes."""
        return grab(window, box).pixels

    def click(self, x, y):
        fake_pointer(self.conn, x, y)
        self.conn.flush()

    def close(self):
        self.conn.close()
