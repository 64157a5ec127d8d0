"""Fixtures that run the real program against the simulated radio board.

Every run of the program goes through tools/portns.py, so the program's
search for serial ports sees only the names that a test maps to simulated
boards, never the machine's own devices. Runs that look at the window get an
X server that this suite starts itself (Xvfb with -displayfd); the others
use SDL's dummy video driver.
"""

import os
import signal
import subprocess
import sys
import threading
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, os.pardir, os.pardir))
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)

import radiosim  # noqa: E402
from xvfb import XServer  # noqa: E402,F401

PORTNS = os.path.join(TOOLS, "portns.py")
IMPORT = "/usr/bin/import"
CAPTION = "Quivaldor_sdl"
BACKGROUND = (66, 115, 74)

# Button centres in window pixels, from the panel's layout.
BUTTONS = {
    "EXIT": (328, 116), "vol>": (328, 84), "<vol": (236, 84),
    ">": (144, 116), "<": (52, 116), ">>": (144, 84), "<<": (52, 84),
}
# Value fields as (left, top, right, bottom), outline included.
FIELDS = {
    "frecuencia": (8, 6, 93, 30), "canal": (8, 40, 93, 64),
    "device": (192, 40, 367, 64),
}


def pytest_addoption(parser):
    parser.addoption("--binary", help="the quivaldor_sdl program to test; "
                     "it runs in its own directory, beside its font")


@pytest.fixture(scope="session")
def binary(request):
    path = request.config.getoption("--binary") or \
        os.environ.get("QUIVALDOR_BINARY") or \
        os.path.join(ROOT, "build", "quivaldor_sdl")
    if not os.access(path, os.X_OK):
        raise pytest.UsageError("no program at %s; pass --binary" % path)
    return os.path.abspath(path)



@pytest.fixture(scope="session")
def xserver():
    server = XServer()
    yield server
    server.stop()


class Shot:
    """An RGB screenshot of the panel's window."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def region(self, box):
        left, top, right, bottom = box
        rows = [self.pixels[3 * (y * self.width + left):
                            3 * (y * self.width + right + 1)]
                for y in range(top, bottom + 1)]
        return b"".join(rows)


def parse_ppm(data):
    """Width, height and pixels of an 8-bit binary PPM."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + 3 * width * height]


class Panel:
    """One run of the program in a private /dev, with its output lines."""

    def __init__(self, binary, maps=None, display=None, cwd=None,
                 extra_env=None):
        self.display = display
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("DISPLAY", None)
        if display is not None:
            env["DISPLAY"] = display
            env.pop("XAUTHORITY", None)
        env.update(extra_env or {})
        self.env = env
        command = [sys.executable, PORTNS]
        for name, board in (maps or {}).items():
            command += ["--map", "%s=%s" % (name, board.path)]
        command += ["--", binary]
        self._lock = threading.Lock()
        self._lines = []
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            command, cwd=cwd or os.path.dirname(binary), env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.stderr = b""
        self._err_reader = threading.Thread(target=self._read_err,
                                            daemon=True)
        self._err_reader.start()
        self._window = None

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            with self._lock:
                self._lines.append((time.monotonic(),
                                    raw.decode("latin-1").rstrip("\n")))

    def _read_err(self):
        self.stderr = self.proc.stderr.read()

    # Output and exit

    def lines(self):
        with self._lock:
            return [line for _, line in self._lines]

    def wait_line(self, text, timeout=15):
        """Time at which a line equal to text was printed."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                for when, line in self._lines:
                    if line == text:
                        return when
            if self.proc.poll() is not None:
                self._reader.join(2)
            time.sleep(0.02)
        raise AssertionError("no line %r within %ss; output: %r; %s"
                             % (text, timeout, self.lines(), self.state()))

    def state(self):
        """What the run is doing, for failure messages."""
        status = self.proc.poll()
        if status is not None:
            return "exit status %d, stderr %r" % (status, self.stderr[-500:])
        try:
            with open("/proc/%d/wchan" % self.proc.pid) as f:
                return "still running, waiting in %s" % f.read()
        except OSError:
            return "still running"

    def wait_lines(self, count, timeout=15):
        deadline = time.monotonic() + timeout
        while len(self.lines()) < count:
            if time.monotonic() > deadline:
                raise AssertionError("fewer than %d lines within %ss: %r; %s"
                                     % (count, timeout, self.lines(),
                                        self.state()))
            time.sleep(0.02)
        return self.lines()

    def wait_exit(self, timeout=15):
        status = self.proc.wait(timeout)
        self._reader.join(5)
        self._err_reader.join(5)
        return status

    def terminate(self):
        """Ends the run the way a desktop session would: SIGTERM."""
        self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)

    # The window

    def xdotool(self, *args, timeout=10):
        return subprocess.run(["xdotool"] + [str(a) for a in args],
                              env=self.env, capture_output=True, text=True,
                              timeout=timeout, check=True).stdout

    def window(self):
        if self._window is None:
            found = self.xdotool("search", "--sync", "--name",
                                 "^%s$" % CAPTION).split()
            assert len(found) == 1, found
            self._window = found[0]
            geometry = self.xdotool("getwindowgeometry", "--shell",
                                    self._window)
            values = dict(line.split("=") for line in geometry.split())
            self.origin = int(values["X"]), int(values["Y"])
        return self._window

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--window", self.window(), x, y,
                     "click", button)

    def press(self, name):
        self.click(*BUTTONS[name])

    def key(self, name):
        self.xdotool("windowfocus", "--sync", self.window(), "key", name)

    def close_window(self):
        """Asks for the window to close as a window manager would."""
        from Xlib import X, display as xdisplay, protocol
        conn = xdisplay.Display(self.display)
        try:
            window = conn.create_resource_object("window",
                                                 int(self.window()))
            protocols = conn.intern_atom("WM_PROTOCOLS")
            delete = conn.intern_atom("WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(
                window=window, client_type=protocols,
                data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)
            # A round trip, not a flush: closing a connection that still has
            # unread input resets it, and the server drops the request.
            conn.sync()
        finally:
            conn.close()

    def shot(self):
        self.window()
        data = subprocess.run([IMPORT, "-window", "root", "-depth", "8",
                               "ppm:-"], env=self.env, capture_output=True,
                              timeout=10, check=True).stdout
        width, height, pixels = parse_ppm(data)
        left, top = self.origin
        rows = [pixels[3 * (y * width + left):3 * (y * width + left + 388)]
                for y in range(top, top + 138)]
        return Shot(388, 138, b"".join(rows))

    def field(self, name):
        return self.shot().region(FIELDS[name])

    def wait_field(self, name, predicate, timeout=5):
        """The field's pixels once predicate(pixels) holds."""
        return self.wait_region(FIELDS[name], predicate, timeout)

    def wait_region(self, box, predicate, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            pixels = self.shot().region(box)
            if predicate(pixels):
                return pixels
            if time.monotonic() > deadline:
                raise AssertionError("region %s did not change as expected"
                                     % (box,))
            time.sleep(0.05)


@pytest.fixture
def boards():
    """Makes simulated boards; all are stopped at the end of the test."""
    made = []

    def make(**options):
        board = radiosim.RadioSim(**options).start()
        made.append(board)
        return board

    yield make
    for board in made:
        board.stop()


@pytest.fixture
def panels(binary):
    """Starts runs of the program; any still running is killed at the end."""
    made = []

    def start(**options):
        panel = Panel(binary, **options)
        made.append(panel)
        return panel

    yield start
    for panel in made:
        panel.kill()
