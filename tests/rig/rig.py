"""The test rig: the real panel in a private /dev, against simulated radio boards, on an
X server of its own, and what its window shows.

It has two roles: a Run is one run of a program in a private /dev (the boards mapped into
it, its output lines, its exit), a Window is the panel's window on an X server (found,
measured, clicked, pressed and released, keyed, closed, shot, its fields read); a Panel is
both. The end-to-end, fault and Wine suites take it through the fixtures of
tests/conftest.py; the panel benchmark, the headless demo and screenshot.py import it.
Every run goes through tools/portns.py, so whatever the program probes sees only the
names mapped to simulated boards, never the machine's own serial devices. Every wait here
waits for the thing itself (a line, a window, a pixel, a byte at the board) and gives up
at a deadline, saying what it waited for. Nothing outside the rig calls xdotool.
"""

import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

import radiosim  # noqa: E402

PORTNS = os.path.join(TOOLS, "portns.py")
LAUNCHER = os.path.join(ROOT, "launcher", "quivaldor_launcher.py")
IMPORT = "/usr/bin/import"
CAPTION = "Quivaldor_sdl"
BACKGROUND = (66, 115, 74)
DEPTH_LINE = "Profundidad bit=32  byte=4"
NOT_FOUND = "No RADIO -1"
PROBE = b"\n\nRADIO1=\n"


def found_line(port):
    """The line that says on which port the radio answered."""
    return "Radio found at %s" % port


FOUND = found_line("/dev/ttyUSB0")


def startup_lines(opened=(), found=None):
    """What the program prints from its start to the end of its search: the depth line,
    the search, a line for each port it opened, then the port that answered and its reopen,
    or that none did."""
    lines = [DEPTH_LINE, "Search serial"] + ["YES-- %s " % name for name in opened]
    if found is None:
        return lines + ["Radio no found ", NOT_FOUND]
    return lines + [found_line(found), "YES-- %s " % found]


# The panel's layout in window pixels, as the program places its widgets: each button's
# top left corner; every button is BUTTON_SIZE wide and high.
BUTTON_CORNERS = {
    "EXIT": (284, 104), "vol>": (284, 72), "<vol": (192, 72),
    ">": (100, 104), "<": (8, 104), ">>": (100, 72), "<<": (8, 72),
}
BUTTON_SIZE = (89, 24)
# Each button as (left, top, right, bottom), outline included, and its centre.
BUTTON_BOXES = {name: (x, y, x + BUTTON_SIZE[0], y + BUTTON_SIZE[1])
                for name, (x, y) in BUTTON_CORNERS.items()}
BUTTONS = {name: ((left + right) // 2, (top + bottom) // 2)
           for name, (left, top, right, bottom) in BUTTON_BOXES.items()}
# Value fields as (left, top, right, bottom), outline included.
FIELDS = {
    "frecuencia": (8, 6, 93, 30), "canal": (8, 40, 93, 64),
    "device": (192, 40, 367, 64),
}


def inset(box, by):
    """The box with by pixels taken off each side: a field's inside without its outline."""
    left, top, right, bottom = box
    return left + by, top + by, right - by, bottom - by


# Every deadline of the rig is multiplied by this factor: a program of another
# architecture run through its emulator starts and answers a few times slower. Native runs
# keep 1; only how long a wait may last changes, never what is checked.
TIME_SCALE = float(os.environ.get("QUIVALDOR_TIME_SCALE") or 1)


def wait_until(predicate, timeout, what, period=0.05):
    """The first true value of predicate(), tried until timeout seconds (times TIME_SCALE)
    have passed."""
    timeout *= TIME_SCALE
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %gs waiting for %s"
                                 % (timeout, what))
        time.sleep(period)


# A command line prefix that runs the rest as the user nobody.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def can_be_nobody(*paths):
    """Whether runs as the ordinary user nobody can be made here: as root, with setpriv and
    user namespaces, and every one of paths (and the folders above it) readable by all."""
    def readable_by_all(path):
        path = os.path.abspath(path)
        while path != "/":
            if os.stat(path).st_mode & 0o005 != 0o005:
                return False
            path = os.path.dirname(path)
        return True
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return False
    if not all(readable_by_all(path) for path in paths):
        return False
    return subprocess.run(NOBODY + ["unshare", "-U", "-m", "true"],
                          capture_output=True).returncode == 0


def xdotool(env, *args, timeout=10):
    """xdotool's output for the arguments, on the X server that env's DISPLAY names."""
    return subprocess.run(["xdotool"] + [str(a) for a in args], env=env,
                          capture_output=True, text=True, timeout=timeout,
                          check=True).stdout


def private_dev_command(argv, maps=None):
    """A command line that runs argv in a private /dev holding only the mapped names."""
    command = [sys.executable, PORTNS]
    for name, board in (maps or {}).items():
        command += ["--map", "%s=%s" % (name, getattr(board, "path", board))]
    return command + ["--"] + list(argv)


# The X server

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
        self.proc.terminate()
        self.proc.wait(10)


# Screenshots

class Shot:
    """An RGB screenshot of a window."""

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


def screen_shot(display, timeout=10):
    """The whole screen of the X server as a Shot."""
    data = subprocess.run([IMPORT, "-display", display, "-window", "root",
                           "-depth", "8", "ppm:-"], capture_output=True,
                          timeout=timeout, check=True).stdout
    return Shot(*parse_ppm(data))


def crop(shot, origin, size):
    left, top = origin
    width, height = size
    return Shot(width, height, shot.region((left, top, left + width - 1,
                                            top + height - 1)))


# The CPU a process uses

def cpu_ns(pid):
    """CPU time of every live thread of a process, in nanoseconds."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def cpu_percent(pids, seconds):
    """Share of one core that each process used over the same next seconds."""
    start = {pid: cpu_ns(pid) for pid in pids}
    began = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - began
    return {pid: 100.0 * (cpu_ns(pid) - start[pid]) / (elapsed * 1e9)
            for pid in pids}


# A run of a program

def _interrupts_default():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class Run:
    """One run of a program in a private /dev: its output lines and its exit.

    program is the program's path or its command line. The options:
      maps         {port name: board or path}: the only serial names in the private /dev
      display      the X server's display; without it the run has no DISPLAY (and it
                   never has a Wayland compositor unless extra_env names one)
      cwd          the working directory; by default the program's own, beside its font
      env          the environment to start from (default: this process's)
      extra_env    set last, over everything else
      dummy_audio  SDL_AUDIODRIVER=dummy (the default); False leaves it unset
      private_dev  False for a command that makes its own private /dev (the demo launcher)
      prefix       a command line put in front of it all (to become another user)
      echo         copy the output to this process's own stdout and stderr as it comes
      group        start it as a terminal's foreground job would be: a process group of its
                   own, which interrupt() reaches whole, with interrupts not ignored (a
                   job started in the background of a script inherits them ignored)
    """

    def __init__(self, program, maps=None, display=None, cwd=None, env=None,
                 extra_env=None, dummy_audio=True, private_dev=True, prefix=(),
                 echo=False, group=False):
        argv = [program] if isinstance(program, str) else list(program)
        env = dict(os.environ if env is None else env)
        # A desktop's Wayland session stays out too: the program would open its window
        # there rather than on the test's X server.
        for name in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "DISPLAY",
                     "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        if dummy_audio:
            env["SDL_AUDIODRIVER"] = "dummy"
        if display is not None:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        self.env = env
        if cwd is None and os.path.isabs(argv[0]):
            cwd = os.path.dirname(argv[0])
        self.cwd = None if cwd is None else str(cwd)
        command = list(prefix) + (private_dev_command(argv, maps)
                                  if private_dev else argv)
        self.group = group
        self._lock = threading.Lock()
        self._lines = {"out": [], "err": []}
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            command, cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=group,
            preexec_fn=_interrupts_default if group else None)
        self._readers = [
            threading.Thread(target=self._read, daemon=True,
                             args=(self.proc.stdout, "out", echo and sys.stdout)),
            threading.Thread(target=self._read, daemon=True,
                             args=(self.proc.stderr, "err", echo and sys.stderr))]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, which, copy):
        for raw in iter(stream.readline, b""):
            if copy:
                copy.buffer.write(raw)
                copy.flush()
            line = raw.decode("latin-1").rstrip("\n")
            with self._lock:
                self._lines[which].append((time.monotonic(), line))

    # Output and exit

    def lines(self):
        with self._lock:
            return [line for _, line in self._lines["out"]]

    @property
    def stderr(self):
        """Standard error so far, as bytes."""
        with self._lock:
            return "".join(line + "\n" for _, line in
                           self._lines["err"]).encode("latin-1")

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

    def _line_time(self, matches, which):
        with self._lock:
            for when, line in self._lines[which]:
                if matches(line):
                    return when
        return None

    def wait_line(self, text, timeout=15):
        """Time at which a line equal to text was printed."""
        return self._wait(lambda line: line == text, "out", timeout,
                          "the line %r" % text)

    def wait_output(self, text, timeout=15, stderr=False):
        """Time at which a line holding text came on standard output (or error)."""
        return self._wait(lambda line: text in line, "err" if stderr else "out",
                          timeout, "a line with %r" % text)

    def _wait(self, matches, which, timeout, what):
        def seen():
            when = self._line_time(matches, which)
            if when is None and self.proc.poll() is not None and \
                    not any(reader.is_alive() for reader in self._readers):
                raise AssertionError("the run ended without %s" % what)
            return when
        try:
            return wait_until(seen, timeout, what, period=0.02)
        except AssertionError as err:
            raise AssertionError("%s; output: %r; %s" % (
                err, self.lines(), self.state())) from None

    def wait_lines(self, count, timeout=15):
        """The output lines once there are at least count."""
        def enough():
            lines = self.lines()
            return (lines,) if len(lines) >= count else None
        try:
            return wait_until(enough, timeout, "%d lines" % count,
                              period=0.02)[0]
        except AssertionError as err:
            raise AssertionError("%s: %r; %s" % (err, self.lines(),
                                                 self.state())) from None

    def wait_exit(self, timeout=15):
        status = self.proc.wait(timeout * TIME_SCALE)
        for reader in self._readers:
            reader.join(5)
        return status

    def terminate(self):
        """Ends the run the way a desktop session would: SIGTERM."""
        self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()

    def interrupt(self):
        """Ctrl-C in a terminal: SIGINT to every process of the run's group (group=True)."""
        os.killpg(self.proc.pid, signal.SIGINT)

    def kill(self):
        if self.group:
            # The whole job, so that nothing it started outlives a failed test.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


# The panel's window

class Window:
    """The panel's window on the X server of display, found by its caption.

    env is the environment of the X clients the rig starts (default: this process's with
    DISPLAY); visible_only counts the window once it is shown (Wine makes hidden ones
    too); timeout is the seconds that each call of xdotool or import may take. Places
    are in window pixels.
    """

    def __init__(self, display, env=None, visible_only=False, timeout=10):
        self.display = display
        if env is None:
            env = dict(os.environ, DISPLAY=display)
            env.pop("XAUTHORITY", None)
        self.env = env
        self.visible_only = visible_only
        self.timeout = timeout
        self._window = None
        self.origin = self.size = None

    def _xdotool(self, *args):
        return xdotool(self.env, *args, timeout=self.timeout * TIME_SCALE)

    def _search(self):
        search = ["search", "--sync"]
        if self.visible_only:
            search.append("--onlyvisible")
        found = self._xdotool(*search, "--name", "^%s$" % CAPTION).split()
        assert len(found) == 1, found
        self._window = found[0]
        return self._window

    def find_window(self):
        """Looks for the window anew, with its place and size (after a mode switch)."""
        self._search()
        self.measure()
        return self._window

    def measure(self):
        """The window's place on the screen and its size, read afresh from the X server
        (a window manager may move it; xdotool counts a reparented window's frame
        twice). Gives the size."""
        from Xlib import display as xdisplay
        conn = xdisplay.Display(self.display)
        try:
            window = conn.create_resource_object("window", int(self.window()))
            at = window.translate_coords(conn.screen().root, 0, 0)
            geometry = window.get_geometry()
        finally:
            conn.close()
        self.origin = -at.x, -at.y
        self.size = geometry.width, geometry.height
        return self.size

    def window(self):
        """The window's id; the first call waits for the window."""
        return self._window or self._search()

    def screen_size(self):
        """The X screen's width and height."""
        return tuple(int(n) for n in self._xdotool("getdisplaygeometry").split())

    def click(self, x, y, button=1):
        self._xdotool("mousemove", "--window", self.window(), x, y,
                      "click", button)

    def press(self, name):
        """Clicks the named button."""
        self.click(*BUTTONS[name])

    def mouse_down(self, x, y, button=1):
        """Moves the pointer to (x, y) and holds the mouse button down there."""
        self._xdotool("mousemove", "--window", self.window(), x, y,
                      "mousedown", button)

    def mouse_up(self, button=1):
        self._xdotool("mouseup", button)

    def key(self, name, focus=True):
        """Types the key; focus gives the window the input focus first."""
        if focus:
            self._xdotool("windowfocus", "--sync", self.window(), "key", name)
        else:
            self._xdotool("key", name)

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
        """The window as it is on the screen now."""
        if self.origin is None:
            self.measure()
        return crop(screen_shot(self.display, self.timeout), self.origin,
                    self.size)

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
        Window.__init__(self, display, self.env, visible_only, timeout)


class Screen:
    """A connection of the rig's own to the X server, for measurements: windows found by
    name or by process, moved and read, and clicks made through XTest, where starting
    xdotool would weigh in the figures. A click's place is in screen pixels, a box to read
    in the window's."""

    def __init__(self, display_name):
        from Xlib import display as xdisplay
        self.conn = xdisplay.Display(display_name)
        self.root = self.conn.screen().root

    def top_window(self, name):
        for child in self.root.query_tree().children:
            try:
                if child.get_wm_name() == name:
                    return child
            except Exception:  # a window that went away meanwhile
                pass
        return None

    def window_of(self, pid, timeout=10):
        """The top-level window of the process, by its _NET_WM_PID."""
        from Xlib import X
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
        from Xlib import X
        left, top, right, bottom = box
        return window.get_image(left, top, right - left + 1,
                                bottom - top + 1, X.ZPixmap,
                                0xffffffff).data

    def click(self, x, y):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.conn, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.conn, X.ButtonPress, 1)
        xtest.fake_input(self.conn, X.ButtonRelease, 1)
        self.conn.flush()

    def close(self):
        self.conn.close()


class Wine:
    """A Wine prefix of the rig's own, with a home and XDG folders inside it.

    Its programs run in a private /dev. Wine's mount manager, which would map the
    machine's serial devices to COM names, is turned off; the COM names that a test maps
    are links in the prefix's dosdevices to the boards' pseudo-terminals, and every other
    name is absent.
    """

    DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;mountmgr.sys="

    def __init__(self, root, display):
        self.root = root
        self.display = display
        self.prefix = os.path.join(root, "prefix")
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("WINE", "XDG_", "SDL_"))}
        env.update(
            WINEPREFIX=self.prefix, WINEDEBUG="-all",
            WINEDLLOVERRIDES=self.DLL_OVERRIDES, HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_RUNTIME_DIR=os.path.join(root, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env = env

    def boot(self):
        subprocess.run(private_dev_command(["wineboot", "-i"]),
                       env=dict(self.env, DISPLAY=self.display), check=True,
                       timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.stop_server()

    def stop_server(self):
        for flag in ("-k", "-w"):
            subprocess.run(["wineserver", flag], env=self.env, timeout=30,
                           stderr=subprocess.DEVNULL)

    def map_ports(self, ports):
        """Maps COM names ("com1", "\\\\.\\COM10") to boards; no other name exists."""
        self.stop_server()
        dosdevices = os.path.join(self.prefix, "dosdevices")
        for entry in os.listdir(dosdevices):
            if entry.lower().startswith("com"):
                os.unlink(os.path.join(dosdevices, entry))
        for name, board in ports.items():
            link = name.replace("\\\\.\\", "").lower()
            os.symlink(board.path, os.path.join(dosdevices, link))

    def run(self, program, cwd, extra_env=None):
        """Starts a Windows program under Wine as a Panel. Its console output, if it has
        any, comes as the Panel's lines; the panel's own goes to stdout.txt."""
        return Panel(["wine", program], display=self.display, cwd=cwd,
                     env=self.env, extra_env=extra_env, visible_only=True,
                     timeout=30)

    def run_gtest(self, program, cwd, extra_env=None, timeout=120):
        """Runs a GoogleTest program to its end: its output, once its exit status and
        its own summary say that every test passed."""
        run = self.run(program, cwd, extra_env)
        try:
            status = run.wait_exit(timeout)
        finally:
            run.kill()
        text = "\n".join(run.lines())
        print(text)
        assert status == 0, text[-3000:]
        gtest_verdict(text)
        return text


def gtest_verdict(text):
    """Checks GoogleTest's own summary in its output: tests ran, and every one passed.
    Gives the number that ran."""
    ran = re.search(r"^\[==========\] (\d+) tests? from .* ran\.", text, re.M)
    passed = re.search(r"^\[  PASSED  \] (\d+) tests?\.", text, re.M)
    assert ran and passed, "no GoogleTest summary in:\n" + text[-3000:]
    assert int(ran.group(1)) > 0, "no test ran"
    assert passed.group(1) == ran.group(1) and "[  FAILED  ]" not in text, text
    return int(ran.group(1))


def windows_output(panel, timeout=30):
    """Exit status and the lines of stdout.txt, beside the Windows panel, once it ended.
    SDL's main wrapper sends the output there, fully buffered."""
    status = panel.wait_exit(timeout)
    with open(os.path.join(panel.cwd, "stdout.txt"), "rb") as f:
        return status, f.read().decode("latin-1").splitlines()


class Boards:
    """Makes started simulated boards, and stops them all at the end."""

    def __init__(self):
        self.made = []

    def __call__(self, **options):
        board = radiosim.RadioSim(**options).start()
        self.made.append(board)
        return board

    def stop(self):
        for board in self.made:
            board.stop()


# The launcher

def launcher_command(folder, *args):
    """The command line that starts the tree's launcher on the program in folder, as the
    installed wrapper starts it on the install folder."""
    return [sys.executable, LAUNCHER, str(folder)] + [str(a) for a in args]


class UserTerminal:
    """A pseudo-terminal standing in for the user's own terminal: a run started through
    take() has it as its controlling terminal; what reached it and whether its line
    settings changed can be asked afterwards."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.settings = termios.tcgetattr(self.slave)
        os.set_blocking(self.master, False)

    def take(self):
        """For preexec_fn: a new session whose controlling terminal this is."""
        os.setsid()
        fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)

    def received(self):
        try:
            return os.read(self.master, 4096)
        except BlockingIOError:
            return b""

    def unchanged(self):
        return termios.tcgetattr(self.slave) == self.settings

    def close(self):
        os.close(self.slave)
        os.close(self.master)


class StandIns:
    """Commands of the test's own, first on PATH (a notify-send, a logger): each records the
    arguments of every call, one JSON list a line, and does nothing else."""

    def __init__(self, folder, *names):
        self.folder = os.path.join(str(folder), "bin")
        os.makedirs(self.folder, exist_ok=True)
        os.chmod(self.folder, 0o777)
        for name in names:
            record = self._record(name)
            with open(record, "w"):
                pass
            os.chmod(record, 0o666)
            script = os.path.join(self.folder, name)
            with open(script, "w") as f:
                f.write("#!%s\nimport json, sys\nwith open(%r, 'a') as f:\n"
                        "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n"
                        % (sys.executable, record))
            os.chmod(script, 0o755)

    def _record(self, name):
        return os.path.join(self.folder, name + ".calls")

    def path(self):
        return self.folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")

    def calls(self, name):
        with open(self._record(name)) as f:
            return [json.loads(line) for line in f]

    def wait_calls(self, name, count, timeout=10):
        def enough():
            calls = self.calls(name)
            return calls if len(calls) >= count else None
        return wait_until(enough, timeout, "%d calls of the stand-in %s" % (count, name))
