"""Where no window can open: the launcher and the demo, started from a terminal (a
pseudo-terminal is the user's) and from the desktop's menu (no terminal at all; the message
window and the system log are stand-ins on PATH). Each environment is a real one: no
display at all, a DISPLAY whose socket nobody listens on, a forwarded DISPLAY whose TCP port
nobody listens on, a Wayland session without Xwayland. And a live X display, on which the
panel starts.

The classic SDL 1.2 draws the panel in the terminal where no display can be had; sdl12-compat
cannot, so there every such start is refused.
"""

import os
import select
import signal
import socket
import subprocess
import sys
import time

import pytest

from quivaldor import displaycheck
import panel_facts
from rig.panel_layout import found_line
from rig.runs import (ROOT, StandIns, UserTerminal, launcher_command, private_dev_command,
                      stop_process)
from rig.xwindow import Panel
from quivaldor.sdl_runtime import is_compat

DEMO = os.path.join(ROOT, "tools", "demo")
TERMINAL = "SDL draws the panel in this terminal as coloured text, and Escape ends it"
DESKTOP = "start it in a desktop session, or log in with ssh -X, to get its window"
RUNNING_X = ("set DISPLAY to a running X display, or start it in a desktop session, to get "
             "its window")
XWAYLAND = "run the session with Xwayland (or an X session) to get its window"


@pytest.fixture(scope="module")
def compat(binary):
    return is_compat(binary)


@pytest.fixture
def runtime_dir(tmp_path):
    folder = tmp_path / "run"
    folder.mkdir(mode=0o700)
    return folder


def free_local_display():
    """A display number with no X server, neither its socket file nor its abstract one."""
    for number in range(700, 800):
        path = os.path.join(displaycheck.X_SOCKETS, "X%d" % number)
        if not os.path.lexists(path) and displaycheck.x_problem(":%d" % number):
            return number, path
    pytest.skip("no free X display number")


@pytest.fixture
def dead_socket():
    """A DISPLAY whose socket is there but nobody listens on it, as a server that died
    leaves it."""
    if not os.path.isdir(displaycheck.X_SOCKETS):
        if os.geteuid() != 0:
            pytest.skip("no %s to leave a socket in" % displaycheck.X_SOCKETS)
        os.mkdir(displaycheck.X_SOCKETS)
        os.chmod(displaycheck.X_SOCKETS, 0o1777)
    number, path = free_local_display()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.bind(path)
    yield ":%d" % number, "nothing listens on %s" % path
    os.unlink(path)


@pytest.fixture
def dead_port():
    """A forwarded DISPLAY whose TCP port nobody listens on."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
    if port <= displaycheck.X_TCP_BASE:
        pytest.skip("the kernel gave port %d, below the X ports" % port)
    return ("127.0.0.1:%d.0" % (port - displaycheck.X_TCP_BASE),
            "nothing listens on 127.0.0.1 port %d" % port)


@pytest.fixture
def compositor(runtime_dir):
    """A socket where a Wayland compositor's would be, which accepts connections."""
    path = str(runtime_dir / "wayland-0")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(path)
    sock.listen(8)
    yield path
    sock.close()


CASES = ["no display", "dead socket", "dead TCP port", "Wayland only"]


@pytest.fixture(params=CASES)
def case(request, compat, runtime_dir):
    """The environment's variables, and why it has no window, as the line says it."""
    name = request.param
    env = {"XDG_RUNTIME_DIR": str(runtime_dir)}
    no_wayland = ", and there is no Wayland session (no socket %s/wayland-0)" % runtime_dir
    if name == "no display":
        why, fix = "DISPLAY is not set", DESKTOP
    elif name == "Wayland only":
        if compat:
            pytest.skip("sdl12-compat opens its window on Wayland: the compositor suites' case")
        path = request.getfixturevalue("compositor")
        env["WAYLAND_DISPLAY"] = "wayland-0"
        why = ("DISPLAY is not set, and this system's SDL 1.2 opens windows on X only, not on "
               "the Wayland session at %s" % path)
        fix = XWAYLAND
    else:
        display, problem = request.getfixturevalue(
            "dead_socket" if name == "dead socket" else "dead_port")
        env["DISPLAY"] = display
        why = "the X display %s does not answer (%s)" % (display, problem)
        fix = RUNNING_X
    if compat:
        why += no_wayland
    return env, why, fix


def environment(tmp_path, extra, stand_ins=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                        "QUIVALDOR_PORT")}
    env.update(SDL_AUDIODRIVER="dummy", TERM="xterm", **extra)
    if stand_ins is not None:
        env["PATH"] = stand_ins.path()
    return env


def read_until(terminal, wanted, proc, timeout=20):
    """What reached the terminal until it holds wanted (or the run ended)."""
    got = b""
    deadline = time.monotonic() + timeout
    while wanted not in got and time.monotonic() < deadline:
        select.select([terminal.master], [], [], 0.1)
        chunk = terminal.received()
        got += chunk
        if not chunk and proc.poll() is not None:
            break
    return got


def end_session(proc):
    """Ends whatever the run started in its session."""
    stop_process(proc, group=True, first=signal.SIGKILL)


def from_terminal(command, env, tmp_path):
    terminal = UserTerminal()
    proc = subprocess.Popen(command, env=env, stdin=terminal.slave, stdout=terminal.slave,
                            stderr=terminal.slave, cwd=str(tmp_path),
                            preexec_fn=terminal.take)
    return terminal, proc


def commands(binary, board):
    """The runs, each in a private /dev without the machine's serial ports: the launcher's
    search with the board as the first name of its list, and the demo with its own board."""
    folder = os.path.dirname(binary)
    return {
        "launcher": ("quivaldor-sdl", private_dev_command(launcher_command(folder),
                                                          {panel_facts.PORTS[0]: board})),
        "demo": ("demo", private_dev_command([sys.executable, DEMO, folder])),
        "launcher --demo": ("quivaldor-sdl",
                            private_dev_command(launcher_command(folder, "--demo"))),
    }


@pytest.mark.parametrize("program", ["launcher", "demo"])
def test_from_a_terminal(binary, boards, tmp_path, compat, case, program):
    extra, why, fix = case
    board = boards(report_on_change=False)
    prefix, command = commands(binary, board)[program]
    terminal, proc = from_terminal(command, environment(tmp_path, extra), tmp_path)
    try:
        if compat:
            line = ("%s: no window for the panel: %s; this system's SDL 1.2 (sdl12-compat) "
                    "cannot draw it in a terminal, so the panel is not started; %s"
                    % (prefix, why, fix))
            assert proc.wait(30) == 69
            assert read_until(terminal, b"\n", proc).decode().splitlines() == [line]
            assert board.events() == [] and board.received() == b""
            return
        line = "%s: no window for the panel: %s; %s; %s" % (prefix, why, TERMINAL, fix)
        # The line comes first, before the panel takes the terminal.
        seen = read_until(terminal, b"\r\n", proc).decode()
        assert seen.splitlines()[0] == line, seen
        # The panel draws in the terminal and finds the board; Escape ends it, as the line
        # says, and the board is told so.
        drawn = read_until(terminal, found_line(panel_facts.PORTS[0]).encode(), proc)
        assert b"\x1b[" in drawn and proc.poll() is None, drawn[-500:]
        os.write(terminal.master, b"\x1b")
        assert proc.wait(30) == 0
        if program == "demo":
            assert b"< b'volume=0'" in drawn + read_until(terminal, b"volume=0", proc, 5)
        else:
            board.wait_received(b"volume=0\n", 10)
    finally:
        end_session(proc)
        terminal.close()


@pytest.mark.parametrize("program", ["launcher", "launcher --demo"])
def test_from_the_menu(binary, boards, tmp_path, compat, case, program):
    extra, why, fix = case
    board = boards(report_on_change=False)
    prefix, command = commands(binary, board)[program]
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    then = ("the panel is not started" if compat else
            "with no terminal to draw it in either, the panel is not started")
    line = "%s: no window for the panel: %s; %s; %s" % (prefix, why, then, fix)
    result = subprocess.run(command, env=environment(tmp_path, extra, stand_ins),
                            stdin=subprocess.DEVNULL, capture_output=True, cwd=str(tmp_path),
                            timeout=60, start_new_session=True)
    assert result.returncode == 69, result.stderr
    assert result.stderr.decode().splitlines() == [line]
    assert result.stdout == b""
    assert stand_ins.wait_calls("notify-send", 1)[0][-1] == line
    assert stand_ins.wait_calls("logger", 1)[0][-1] == line
    # No panel ran unseen: the board was never opened.
    assert board.events() == [] and board.received() == b""


def test_live_display_starts_the_panel_from_the_menu(binary, boards, xserver, tmp_path,
                                                    runtime_dir):
    board = boards(report_on_change=False)
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    # A runtime folder of its own, so that no Wayland session of the machine's takes the
    # window.
    panel = Panel(commands(binary, board)["launcher"][1], display=xserver.display,
                  private_dev=False, cwd=tmp_path,
                  extra_env={"PATH": stand_ins.path(), "XDG_RUNTIME_DIR": str(runtime_dir)})
    try:
        panel.wait_line(found_line(panel_facts.PORTS[0]), 30)
        panel.find_window()
        panel.press("EXIT")
        assert panel.wait_exit(15) == 0
    finally:
        panel.kill()
    assert panel.stderr == b""
    assert board.received().endswith(b"volume=0\n")
    assert stand_ins.calls("notify-send") == [] and stand_ins.calls("logger") == []
