"""The launcher of the tree, run on the build folder as the installed wrapper runs it on the
install folder: as the user running the tests (root in CI) and as the ordinary user nobody.

Pseudo-terminals stand in for serial lines: the simulated board's, and one for the user's own
terminal, which every run has as its controlling terminal. The console is a board's pty
declared the console in a sysfs folder of the test's own (QUIVALDOR_TEST_SYSFS).
"""

import fcntl
import glob
import os
import re
import subprocess
import sys
import termios

import pytest

import panel_facts
from quivaldor import portns, supervise, users
from rig.panel_layout import NOT_FOUND, found_line
from rig.runs import (LAUNCHER, end_launched, NOBODY, ROOT, StandIns, UserTerminal,
                      can_be_nobody, launcher_command, private_dev_command)
from rig.xwindow import Panel

NOBODY_UID = 65534
USERS = ["self", "nobody"]
NEEDS_ROOT = "needs root to set it up for an ordinary user, whom alone it stops"
HINT = "; see the serial devices present with: quivaldor-sdl --list-ports$"


@pytest.fixture(params=USERS)
def user(request, binary):
    if request.param == "nobody" and not can_be_nobody(ROOT, os.path.dirname(binary)):
        pytest.skip("needs root, setpriv, user namespaces and a tree that others can read")
    return request.param


def prefix_for(user):
    return NOBODY if user == "nobody" else []


def serve_to(board, user):
    """Gives the board's pty to the user, as a serial line belongs to its user's group."""
    if user == "nobody":
        os.chown(board.path, NOBODY_UID, -1)
    return board.path


@pytest.fixture
def terminal():
    term = UserTerminal()
    yield term
    term.close()


def run_launcher(binary, args, user, tmp_path, terminal=None, env=None, stderr_tty=False,
                 commands=("notify-send", "logger"), only_stand_ins=False):
    """Runs the launcher to its end: status, standard error's lines, and the stand-in
    commands, first on PATH (alone on it with only_stand_ins), that record their calls."""
    stand_ins = StandIns(tmp_path, *commands)
    path = stand_ins.folder if only_stand_ins else stand_ins.path()
    full_env = dict(os.environ, PATH=path, SDL_VIDEODRIVER="dummy")
    full_env.pop("QUIVALDOR_PORT", None)
    full_env.update(env or {})
    stderr = terminal.slave if stderr_tty else subprocess.PIPE
    result = subprocess.run(prefix_for(user) + launcher_command(os.path.dirname(binary), *args),
                            env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=stderr, cwd=tmp_path, timeout=60,
                            preexec_fn=terminal.take if terminal else None)
    lines = (result.stderr or b"").decode("utf-8", "replace").splitlines()
    return result.returncode, lines, stand_ins


# Refusals: each case makes the device named on the command line in tmp_path.

def fifo(tmp_path, boards, user):
    path = tmp_path / "fifo"
    os.mkfifo(path)
    return str(path)


def regular(tmp_path, boards, user):
    path = tmp_path / "ttyUSB0"
    path.write_bytes(b"kept")
    return str(path)


def loop(tmp_path, boards, user):
    os.symlink("b", tmp_path / "a")
    os.symlink("a", tmp_path / "b")
    return str(tmp_path / "a")


def dot_dot(tmp_path, boards, user):
    """lnk -> real/sub: lnk/../pty is real/pty (/dev/null), not tmp_path/pty (the board)."""
    (tmp_path / "real" / "sub").mkdir(parents=True)
    os.symlink("real/sub", tmp_path / "lnk")
    os.symlink("/dev/null", tmp_path / "real" / "pty")
    os.symlink(serve_to(boards(), user), tmp_path / "pty")
    return str(tmp_path / "lnk" / ".." / "pty")


def newline(tmp_path, boards, user):
    path = tmp_path / "tty\nUSB0"
    path.write_bytes(b"")
    return str(path)


def mode_0600(tmp_path, boards, user):
    board = boards()
    os.chown(board.path, 0, 0)
    os.chmod(board.path, 0o600)
    return board.path


def fake_console_sysfs(tmp_path, board, name):
    """A sysfs folder in which the board's pty is the system console, called name."""
    rdev = os.stat(board.path).st_rdev
    fake = tmp_path / "sys" / "class" / "tty"
    (fake / "console").mkdir(parents=True)
    (fake / "console" / "active").write_text(name + "\n")
    (fake / name).mkdir()
    (fake / name / "dev").write_text("%d:%d\n" % (os.major(rdev), os.minor(rdev)))
    return str(tmp_path / "sys")


def console(tmp_path, boards, user):
    """The board's pty, declared the system console."""
    board = boards()
    serve_to(board, user)
    fake_console_sysfs(tmp_path, board, "ttyFAKE")
    return board.path


def busy(tmp_path, boards, user):
    """A pty that another program holds in exclusive mode, which root may open all the same.
    Root gives it to nobody, so that it is no line of root's own; an ordinary user keeps it,
    and cannot give it away."""
    held = UserTerminal()
    HELD.append(held)
    if os.geteuid() == 0:
        os.chown(held.path, NOBODY_UID, -1)
    fcntl.ioctl(held.slave, termios.TIOCEXCL)
    return held.path


HELD = []


def present(path):
    """A case on a device of the machine's, which a private /dev (a fresh system's) may lack."""
    def make(tmp_path, boards, user):
        if not os.path.exists(path):
            pytest.skip("this machine has no %s" % path)
        return path
    return make


# name: (makes the device, status, the line after "quivaldor-sdl: ", users it applies to)
REFUSALS = {
    "missing": (lambda t, b, u: str(t / "ttyUSB9"), 66,
                r"\S+/ttyUSB9: No such file or directory" + HINT, USERS),
    "directory": (lambda t, b, u: str(t), 66, r"\S+: a directory, not a serial line" + HINT,
                  USERS),
    "FIFO": (fifo, 66, r"\S+/fifo: a FIFO, not a serial line" + HINT, USERS),
    "regular file": (regular, 66, r"\S+/ttyUSB0: a regular file, not a serial line" + HINT,
                     USERS),
    "symlink loop": (loop, 66, r"\S+/a: Too many levels of symbolic links" + HINT, USERS),
    "dot-dot through a link": (dot_dot, 66, r"\S+/lnk/\.\./pty \(/dev/null\): a character "
                               r"device that is no tty \(1:3\), not a serial line" + HINT, USERS),
    "/dev/null": (lambda t, b, u: "/dev/null", 66,
                  r"/dev/null: a character device that is no tty \(1:3\)", USERS),
    "/dev/tty": (lambda t, b, u: "/dev/tty", 66,
                 r"/dev/tty: the terminal of whoever opens it, not a serial line" + HINT, USERS),
    "/dev/console": (present("/dev/console"), 66,
                     r"/dev/console: the system console, not a serial line" + HINT, USERS),
    "a virtual console": (present("/dev/tty1"), 66,
                          r"/dev/tty1: a virtual console, not a serial line" + HINT, USERS),
    "newline in the name": (newline, 66,
                            r"\S+/tty\\nUSB0: a regular file, not a serial line" + HINT, USERS),
    # Root opens a line held in exclusive mode, and is told of the hold all the same.
    "in exclusive use": (busy, 75, r"/dev/pts/\d+: in use by another program; close it and "
                         r"start again$", USERS),
    # Root may open any device, so only an ordinary user is refused one of mode 0600.
    # udev makes no pty, so no udev rule is offered for one.
    "mode 0600": (mode_0600, 77, r"/dev/pts/\d+: permission denied; no group may open it "
                  r"\(owner root, group root, mode 0600\); a pseudo-terminal belongs to the "
                  r"program that made it: run that program as yourself, or have it give the "
                  r"pty to you$", ["nobody"]),
    "the console": (console, 66, r"/dev/pts/\d+: the system console \(the kernel's active "
                    r"console\): the panel's probe would go to the console; choose the "
                    r"board's own device" + HINT, USERS),
    "a session's terminal": (None, 66, r"/dev/pts/\d+: the terminal of a session \(process "
                             r"\d+\), not a serial line" + HINT, USERS),
}


@pytest.mark.parametrize("case", list(REFUSALS))
def test_refusal(binary, tmp_path, boards, terminal, user, case):
    make, status, line, users = REFUSALS[case]
    if user not in users:
        pytest.skip(NEEDS_ROOT)
    device = make(tmp_path, boards, user) if make else terminal.path
    before = os.stat(device).st_mtime_ns if os.path.isfile(device) else None
    reader = os.open(device, os.O_RDONLY | os.O_NONBLOCK) if case == "FIFO" else None
    env = {"QUIVALDOR_TEST_SYSFS": str(tmp_path / "sys")} if case == "the console" else {}
    got, lines, stand_ins = run_launcher(binary, ["--port", device], user, tmp_path,
                                        terminal, env)
    assert got == status, lines
    assert len(lines) == 1, lines
    assert re.match("quivaldor-sdl: " + line, lines[0]), lines[0]
    # The same line in the message window and the system log, since standard error is no
    # terminal.
    assert stand_ins.wait_calls("notify-send", 1)[0][-1] == lines[0]
    assert stand_ins.wait_calls("logger", 1)[0][-1] == lines[0]
    # Nothing reached any device: no board was even opened, the user's terminal kept its
    # settings and got no byte, the FIFO and the file stayed as they were.
    for board in boards.made:
        assert board.events() == [] and board.received() == b""
    assert terminal.received() == b"" and terminal.unchanged()
    if reader is not None:
        assert os.read(reader, 16) == b""
        os.close(reader)
    if before is not None:
        assert os.stat(device).st_mtime_ns == before
    while HELD:
        held = HELD.pop()
        assert held.received() == b""
        held.close()


@pytest.mark.parametrize("args,text", [
    (["--port"], "argument --port: expected one argument"),
    (["--port="], "argument --port: DEVICE is empty"),
    (["--bogus"], "unrecognized arguments: --bogus"),
    (["stray"], "unrecognized arguments: stray"),
    (["--demo", "--port", "/dev/null"], "argument --port: not allowed with argument --demo"),
    ([], "the folder of the panel is missing; start quivaldor-sdl, not this file"),
])
def test_usage_error_is_one_line(binary, tmp_path, args, text):
    if not args:
        result = subprocess.run([sys.executable, LAUNCHER], capture_output=True, text=True,
                                env=dict(os.environ, PATH="/usr/bin:/bin"), timeout=30)
        status, lines = result.returncode, result.stderr.splitlines()
    else:
        status, lines, _ = run_launcher(binary, args, "self", tmp_path)
    assert status == 64
    assert lines in (["quivaldor-sdl: %s; see quivaldor-sdl --help" % text],
                     ["quivaldor-sdl: %s" % text])


def test_help_lists_the_statuses(binary, tmp_path, launcher):
    result = subprocess.run(launcher_command(os.path.dirname(binary), "--help"),
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == 0
    for status, _ in launcher.STATUSES:
        assert re.search(r"^  %d  \S" % status, result.stdout, re.M), result.stdout
    assert ", ".join(panel_facts.PORTS) in " ".join(result.stdout.split())


# The board reached on a name outside the panel's list

@pytest.mark.parametrize("how", ["--port", "QUIVALDOR_PORT"])
def test_device_outside_the_list_reaches_the_board(binary, tmp_path, boards, user, how):
    board = boards(report_on_change=False)
    path = serve_to(board, user)
    args, env = (["--port", path], {}) if how == "--port" else ([], {"QUIVALDOR_PORT": path})
    panel = Panel(launcher_command(os.path.dirname(binary), *args), private_dev=False,
                  prefix=prefix_for(user), cwd=tmp_path,
                  extra_env=dict(env, SDL_VIDEODRIVER="dummy"))
    try:
        panel.wait_line(found_line(panel_facts.SHOWN_AS), 30)
        board.wait_received(b"RADIO1=", 10)
        assert panel.terminate() == 0
    finally:
        end_launched(panel)
    label = path if how == "--port" else "QUIVALDOR_PORT=" + path
    assert panel.stderr.decode().splitlines() == [
        "quivaldor-sdl: %s is shown to the panel as %s" % (label, panel_facts.SHOWN_AS)]
    opened = {line for line in panel.lines() if line.startswith("YES-- ")}
    assert opened == {"YES-- %s " % panel_facts.SHOWN_AS}
    assert board.received().endswith(b"volume=0\n")


# From the menu: no terminal behind standard error

def test_menu_start_shows_the_refusal(binary, tmp_path, terminal):
    unplugged = "/dev/ttyACM7-unplugged"
    status, lines, stand_ins = run_launcher(binary, [], "self", tmp_path,
                                           env={"QUIVALDOR_PORT": unplugged})
    line = ("quivaldor-sdl: QUIVALDOR_PORT=%s: No such file or directory; see the serial "
            "devices present with: quivaldor-sdl --list-ports" % unplugged)
    assert status == 66
    assert lines == [line]
    assert stand_ins.wait_calls("notify-send", 1) == [
        ["--app-name=quivaldor-sdl", "--urgency=critical", "quivaldor-sdl", line]]
    assert stand_ins.wait_calls("logger", 1) == [
        ["-t", "quivaldor-sdl", "-p", "user.err", "--", line]]


# LINE is the line as printed; MARKUP the same with &, < and > escaped, for the windows
# that read markup (notify-send's body, kdialog's text inside <qt>).
@pytest.mark.parametrize("present,used,arguments", [
    (("notify-send", "zenity", "kdialog", "xmessage"), "notify-send",
     ["--app-name=quivaldor-sdl", "--urgency=critical", "quivaldor-sdl", "MARKUP"]),
    (("zenity", "kdialog", "xmessage"), "zenity",
     ["--error", "--no-markup", "--title=quivaldor-sdl", "--text=LINE"]),
    (("kdialog", "xmessage"), "kdialog",
     ["--title", "quivaldor-sdl", "--error", "<qt>MARKUP</qt>"]),
    (("xmessage",), "xmessage", ["-center", "LINE"]),
    ((), None, None),
])
def test_first_message_window_present_is_used(binary, tmp_path, present, used, arguments):
    device = tmp_path / "<b>a&amp;b<i>"
    device.write_bytes(b"")
    status, lines, stand_ins = run_launcher(binary, ["--port", str(device)], "self", tmp_path,
                                            commands=present + ("logger",),
                                            only_stand_ins=True)
    assert status == 66 and len(lines) == 1 and "<b>a&amp;b<i>" in lines[0]
    markup = lines[0].replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    if used is not None:
        assert stand_ins.wait_calls(used, 1) == [
            [a.replace("MARKUP", markup).replace("LINE", lines[0]) for a in arguments]]
    stand_ins.wait_calls("logger", 1)
    for other in present:
        if other != used:
            assert stand_ins.calls(other) == []


def test_terminal_start_shows_no_window(binary, tmp_path, terminal):
    status, _, stand_ins = run_launcher(binary, [], "self", tmp_path, terminal,
                                       env={"QUIVALDOR_PORT": "/dev/null"}, stderr_tty=True)
    assert status == 66
    assert b"/dev/null: a character device that is no tty" in terminal.received()
    assert stand_ins.calls("notify-send") == [] and stand_ins.calls("logger") == []


# The search without --port

def test_search_leaves_the_console_out(binary, tmp_path, boards, user):
    answering = boards(report_on_change=False)
    the_console = boards(report_on_change=False)
    for board in (answering, the_console):
        serve_to(board, user)
    sysfs = fake_console_sysfs(tmp_path, the_console, "ttyS0")
    maps = {"/dev/ttyUSB1": answering, "/dev/ttyS0": the_console}
    panel = Panel(prefix_for(user) + private_dev_command(
        launcher_command(os.path.dirname(binary)), maps), private_dev=False, cwd=tmp_path,
        extra_env={"SDL_VIDEODRIVER": "dummy", "QUIVALDOR_TEST_SYSFS": sysfs})
    try:
        panel.wait_line(found_line("/dev/ttyUSB1"), 30)
        assert panel.terminate() == 0
    finally:
        end_launched(panel)
    assert panel.stderr.decode().splitlines() == [
        "quivaldor-sdl: /dev/ttyS0 is the system console, so the panel searches without it, "
        "in a private /dev holding /dev/ttyUSB1"]
    assert the_console.events() == [] and the_console.received() == b""


def test_search_warns_of_names_it_may_not_open(binary, tmp_path, boards, user):
    if user != "nobody":
        pytest.skip(NEEDS_ROOT)
    board = boards(report_on_change=False)
    os.chmod(board.path, 0o600)
    panel = Panel(NOBODY + private_dev_command(launcher_command(os.path.dirname(binary)),
                                               {"/dev/ttyUSB1": board}),
                  private_dev=False, cwd=tmp_path, extra_env={"SDL_VIDEODRIVER": "dummy"})
    try:
        panel.wait_line(NOT_FOUND, 30)
        assert panel.terminate() == 0
    finally:
        end_launched(panel)
    lines = panel.stderr.decode().splitlines()
    # In the user namespace of the private /dev, root's own ids show as unmapped ones; the
    # name is a pty's, so the advice is a pty's.
    assert len(lines) == 1 and re.match(
        r"quivaldor-sdl: /dev/ttyUSB1 exists, but you may not open it, so the panel cannot "
        r"use it; no group may open it \(owner \S+, group \S+, mode 0600\); a pseudo-terminal "
        r"belongs to the program that made it", lines[0]), lines
    assert board.events() == []


def test_list_ports(binary, tmp_path, boards, user):
    board = boards()
    path = serve_to(board, user)
    command = prefix_for(user) + private_dev_command(
        launcher_command(os.path.dirname(binary), "--list-ports"),
        {"/dev/ttyACM3": path, "/dev/ttyUSB1": path})
    result = subprocess.run(command, capture_output=True, text=True, timeout=30, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "/dev/ttyUSB1 (on the panel's list) - you may open it",
        "/dev/ttyACM3 - you may open it"]
    assert board.events() == []


# The private /dev that cannot be made

NO_NAMESPACES = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
uid = os.getuid()
assert libc.unshare(0x10000000) == 0, os.strerror(ctypes.get_errno())
with open("/proc/self/uid_map", "w") as f:
    f.write("%d %d 1\\n" % (uid, uid))
with open("/proc/sys/user/max_user_namespaces", "w") as f:
    f.write("0\\n")
os.execv(sys.executable, [sys.executable] + sys.argv[1:])
"""


OFF = ("unprivileged user namespaces, which are off here (user.max_user_namespaces = 0): sudo "
       "sysctl user.max_user_namespaces=15000 turns them on")


@pytest.mark.parametrize("how", ["--port", "--demo from the menu"])
def test_user_namespaces_off_are_named(binary, tmp_path, boards, how):
    """An ordinary user in a user namespace that may make no further one."""
    if os.geteuid() == 0 and not can_be_nobody(ROOT, os.path.dirname(binary)):
        pytest.skip("needs setpriv, user namespaces and a tree that others can read")
    board = boards()
    os.chown(board.path, NOBODY_UID if os.geteuid() == 0 else os.geteuid(), -1)
    if how == "--port":
        args = ["--port", board.path]
    elif glob.glob("/dev/ttyUSB*") + glob.glob("/dev/ttyACM*"):
        pytest.skip("a board seems attached; the demo would use it")
    else:
        args = ["--demo"]
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    command = (NOBODY if os.geteuid() == 0 else []) + [sys.executable, "-c", NO_NAMESPACES] + \
        launcher_command(os.path.dirname(binary), *args)[1:]
    result = subprocess.run(command, capture_output=True, text=True, timeout=60, cwd=tmp_path,
                            env=dict(os.environ, SDL_VIDEODRIVER="dummy",
                                     PATH=stand_ins.path()))
    lines = result.stderr.splitlines()
    assert result.returncode == 69, result.stderr
    if how == "--port":
        # One line: the device is named as shown to the panel only once the panel runs.
        line = "quivaldor-sdl: the panel's private /dev needs " + OFF
        assert lines == [line]
    else:
        line = "quivaldor-sdl: the demo could not start the panel in a private /dev; it needs " + OFF
        assert lines[-2:] == ["demo: could not give the panel a private /dev; this needs " + OFF,
                              line]
    assert stand_ins.wait_calls("notify-send", 1)[0][-1] == line
    assert board.received() == b""


# Parts of the launcher on their own

@pytest.mark.parametrize("knob,value,named", [
    ("kernel/unprivileged_userns_clone", "0", "kernel.unprivileged_userns_clone"),
    ("user/max_user_namespaces", "0", "user.max_user_namespaces"),
    ("kernel/apparmor_restrict_unprivileged_userns", "1",
     "kernel.apparmor_restrict_unprivileged_userns"),
    ("user/max_user_namespaces", "15000", None),
    ("kernel/apparmor_restrict_unprivileged_userns", "0", None),
])
def test_userns_knob(tmp_path, knob, value, named):
    path = tmp_path / "sys" / knob
    path.parent.mkdir(parents=True)
    path.write_text(value + "\n")
    found = portns.userns_knob(str(tmp_path))
    if named is None:
        assert found is None
    else:
        assert found[0] == "%s = %s" % (named, value) and found[1].startswith(named + "=")


def test_device_gone_is_not_blamed_on_namespaces(tmp_path):
    (tmp_path / "here").write_text("")
    (tmp_path / "pts-9").write_text("")
    here = os.open(tmp_path / "here", os.O_PATH)
    gone = os.open(tmp_path / "pts-9", os.O_PATH)
    os.unlink(tmp_path / "pts-9")
    try:
        line, status = supervise.private_dev_failure(
            b"dev\n/dev/pts/9: No such file or directory", [("here", here), ("pts-9", gone)])
        assert status == 66
        assert line == ("pts-9 went away before the panel started (unplugged?); plug it in "
                        "and start again")
        line, status = supervise.private_dev_failure(
            b"dev\nmount tmpfs on /dev: Operation not permitted", [("here", here)])
        assert status == 69 and line.endswith("mount tmpfs on /dev: Operation not permitted")
    finally:
        os.close(here)
        os.close(gone)


@pytest.mark.parametrize("text,escaped", [
    ("/dev/ttyUSB0", "/dev/ttyUSB0"),
    ("a\nb\tc\rd", "a\\nb\\tc\\rd"),
    ("bell\x07 del\x7f c1\x9b", "bell\\x07 del\\x7f c1\\x9b"),
    ("back\\slash", "back\\\\slash"),
    (os.fsdecode(b"bad\xff"), "bad\\xff"),
])
def test_names_are_shown_in_one_line(launcher, text, escaped):
    assert launcher.shown(text) == escaped


def fake_status(mode, gid):
    """A ttyUSB3's status (188:3) with the mode and group given."""
    return os.stat_result((0o020000 | mode, 0, 0, 1, 0, gid, 0, 0, 0, 0),
                          {"st_rdev": os.makedev(188, 3)})


@pytest.mark.parametrize("mode,in_session,listed,advice", [
    (0o660, False, False, r"^the device belongs to group \S+: sudo adduser \S+ \S+, then log "
                          r"out and in again$"),
    (0o660, False, True, r"^you are in group \S+, but this session started before that: log "
                         r"out and in again$"),
    (0o620, False, False, r"^no group may open it .*mode 0620\); a udev rule"),
    (0o600, False, False, r'^no group may open it .*mode 0600\); a udev rule gives it to the '
                          r'group dialout: put the line SUBSYSTEM=="tty", KERNEL=="ttyUSB3", '
                          r'GROUP="dialout", MODE="0660" in /etc/udev/rules\.d/'),
])
def test_permission_advice(monkeypatch, mode, in_session, listed, advice):
    gid = 20  # dialout's number on Debian; any group other than root serves
    monkeypatch.setattr(users.os, "getgroups", lambda: [gid] if in_session else [])
    monkeypatch.setattr(users.os, "getegid", lambda: gid + 1)
    monkeypatch.setattr(users, "listed_in_group", lambda g: listed)
    assert re.search(advice, users.permission_fix("/dev/ttyUSB3", fake_status(mode, gid)))


def test_root_group_is_no_way_in():
    assert users.permission_fix("/dev/ttyUSB3", fake_status(0o660, 0)).startswith(
        "no group may open it")


# The documents say what the launcher does

def test_readme_and_manual_say_the_same(launcher):
    def read(*path):
        with open(os.path.join(ROOT, *path)) as f:
            return f.read()
    readme, boards = read("README.md"), read("docs", "real-boards.md")
    manual = read("packaging", "quivaldor-sdl.1")
    search = boards[boards.index("Without `--port`, the panel tries"):]
    search = search[:search.index("(on Windows")]
    assert re.findall(r"`(/dev/\w+)`", search) == list(panel_facts.PORTS)
    listed = manual[manual.index("Without options the panel looks"):]
    listed = listed[:listed.index("in this order")]
    assert re.findall(r"(/dev/\w+)", listed) == list(panel_facts.PORTS)
    statuses = manual[manual.index("The launcher's statuses"):manual.index(".SH FILES")]
    codes = [code for code, _ in launcher.STATUSES]
    assert [int(c) for c in re.findall(r"^\.B (\d+)$", statuses, re.M)] == codes
    for page in (readme, boards):
        assert [int(c) for c in re.findall(r"^\| (\d+) \|", page, re.M)] == codes
