"""Fixtures that run the Windows build under Wine against simulated radio boards.

Every Wine run has the suite's own prefix and home, and goes through
tools/portns.py, so its /dev holds no serial device of the machine. Wine's
mount manager, which would map the machine's serial devices to COM names, is
turned off; the COM names that a test maps are links in the prefix's
dosdevices to the boards' pseudo-terminals, and every other name is absent.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, os.pardir, os.pardir, os.pardir))
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)

import radiosim  # noqa: E402
from xvfb import XServer  # noqa: E402,F401

PORTNS = os.path.join(TOOLS, "portns.py")
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;mountmgr.sys="


def pytest_addoption(parser):
    parser.addoption("--build-dir", help="the Windows build's directory")
    parser.addoption("--linux-binary",
                     help="the Linux quivaldor_sdl to compare the looks with")


@pytest.fixture(scope="session")
def build_dir(request):
    path = request.config.getoption("--build-dir") or \
        os.environ.get("QUIVALDOR_WIN_BUILD") or \
        os.path.join(ROOT, "build-win")
    if not os.path.exists(os.path.join(path, "quivaldor_sdl.exe")):
        raise pytest.UsageError("no quivaldor_sdl.exe in %s; pass --build-dir"
                                % path)
    return os.path.abspath(path)



class Wine:
    """A Wine prefix of the suite's own, with a home and XDG folders inside."""

    def __init__(self, root, display):
        self.root = root
        self.prefix = os.path.join(root, "prefix")
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("WINE", "XDG_", "SDL_"))}
        env.pop("XAUTHORITY", None)
        env.update(
            WINEPREFIX=self.prefix, WINEDEBUG="-all",
            WINEDLLOVERRIDES=DLL_OVERRIDES, HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_RUNTIME_DIR=os.path.join(root, "run"),
            DISPLAY=display, SDL_AUDIODRIVER="dummy")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env = env

    def command(self, *args):
        """A command line that runs args in a private /dev."""
        return [sys.executable, PORTNS, "--"] + list(args)

    def boot(self):
        subprocess.run(self.command("wineboot", "-i"), env=self.env,
                       check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.stop_server()

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30,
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

    def start(self, exe, cwd, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        return subprocess.Popen(self.command("wine", exe), cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)


@pytest.fixture(scope="session")
def xserver():
    server = XServer()
    yield server
    server.stop()


@pytest.fixture(scope="session")
def wine(xserver):
    root = tempfile.mkdtemp(prefix="quivaldor-wine-")
    prefix = Wine(root, xserver.display)
    prefix.boot()
    yield prefix
    prefix.stop_server()
    shutil.rmtree(root, ignore_errors=True)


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


CAPTION = "Quivaldor_sdl"
# Button centres in window pixels, from the panel's layout.
BUTTONS = {"EXIT": (328, 116), "vol>": (328, 84), ">": (144, 116)}


class Run:
    """One run of quivaldor_sdl.exe in a folder of its own, beside its font."""

    def __init__(self, wine, build_dir, folder):
        self.wine = wine
        self.folder = folder
        os.makedirs(folder)
        for name in ("quivaldor_sdl.exe", "seta.ttf"):
            shutil.copy(os.path.join(build_dir, name), folder)
        self.proc = wine.start("quivaldor_sdl.exe", cwd=folder)
        self.window = None

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args],
                              env=self.wine.env, capture_output=True,
                              text=True, timeout=30, check=True).stdout

    def find_window(self):
        found = self.xdotool("search", "--sync", "--onlyvisible", "--name",
                             "^%s$" % CAPTION).split()
        assert len(found) == 1, found
        self.window = found[0]
        geometry = dict(line.split("=") for line in
                        self.xdotool("getwindowgeometry", "--shell",
                                     self.window).split())
        self.origin = int(geometry["X"]), int(geometry["Y"])

    def click(self, button):
        x, y = BUTTONS[button]
        self.xdotool("mousemove", "--window", self.window, x, y, "click", 1)

    def region(self, box):
        """RGB bytes of a part of the window, from a shot of the screen."""
        left, top, right, bottom = box
        data = subprocess.run(
            ["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (
                right - left + 1, bottom - top + 1,
                self.origin[0] + left, self.origin[1] + top),
             "-depth", "8", "rgb:-"],
            env=self.wine.env, capture_output=True, timeout=30,
            check=True).stdout
        return data

    def finish(self, timeout=30):
        """Exit status and the lines of stdout.txt once the program ended."""
        status = self.proc.wait(timeout)
        with open(os.path.join(self.folder, "stdout.txt"), "rb") as f:
            return status, f.read().decode("latin-1").splitlines()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


@pytest.fixture
def runs(wine, build_dir, tmp_path):
    made = []

    def start():
        run = Run(wine, build_dir, str(tmp_path / ("run%d" % len(made))))
        made.append(run)
        return run

    yield start
    for run in made:
        run.kill()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)
