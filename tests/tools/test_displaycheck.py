"""The display check of the launcher and the demo: the display rule's cases, which the
program shares (tests/display_cases.txt), the facts it finds, against real sockets, a
stand-in compositor and the program's real loader, and the verdict it draws from them."""

import os
import shutil
import socket
import threading

import pytest

from rig import fake_compositor
from quivaldor import displaycheck, sdl_runtime

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "display_cases.txt")


def display_cases(kind):
    """The table's rows of that kind, as (line number, fields): "-" stays for a variable
    that is not set, '""' is the empty string."""
    rows = []
    with open(CASES) as table:
        for number, line in enumerate(table, 1):
            fields = ["" if field == '""' else field for field in line.split()]
            if fields and fields[0] == kind:
                rows.append(pytest.param(*fields[1:], id="line%d" % number))
    assert rows, "no %s lines in %s" % (kind, CASES)
    return rows


def unset_or(env, name, value):
    if value != "-":
        env[name] = value
    return env


@pytest.mark.parametrize("wayland_display,runtime,path", display_cases("socket"))
def test_wayland_socket_as_libwayland_finds_it(wayland_display, runtime, path):
    env = unset_or(unset_or({}, "WAYLAND_DISPLAY", wayland_display), "XDG_RUNTIME_DIR", runtime)
    assert (displaycheck.wayland_socket(env) or "none") == path


@pytest.mark.parametrize("name,parsed", display_cases("display"))
def test_display_names(name, parsed):
    found = displaycheck.parse_display(name)
    assert ("%s,%d" % (found[0] or "-", found[1]) if found else "none") == parsed


@pytest.mark.parametrize("sdl,driver,wayland,x,scale,path", display_cases("path"))
def test_path_from_the_displays_found(sdl, driver, wayland, x, scale, path):
    facts = displaycheck.Facts(
        compat=sdl == "compat", driver="" if driver == "-" else driver,
        x_problem=None if x == "yes" else X_DEAD, wayland=SOCKET,
        wayland_problem=None if wayland == "yes" else NO_WAYLAND, terminal=False,
        scale=int(scale))
    verdict = displaycheck.decide(facts)
    if facts.driver:
        found = "user" if verdict.backend == facts.driver else "none"
    else:
        found = verdict.backend if verdict.start else "none"
    assert found == path


@pytest.mark.parametrize("outputs,how,scale", display_cases("scale"))
def test_output_scale_asked_of_a_compositor(tmp_path, outputs, how, scale):
    path = str(tmp_path / "wayland-0")
    with fake_compositor.listen(path) as listener:
        server = threading.Thread(target=fake_compositor.serve,
                                  args=(listener, fake_compositor.parse_outputs(outputs), how))
        server.start()
        try:
            # A compositor that answers is waited for as long as a loaded machine may
            # need; only the silent one is meant to run out the deadline.
            timeout = 0.5 if how == "silent" else 10
            assert displaycheck.output_scale(path, timeout=timeout) == int(scale)
        finally:
            server.join(5)
    assert displaycheck.output_scale(path, timeout=0.5) == 0, "no compositor"


@pytest.fixture
def x_dir(tmp_path, monkeypatch):
    """A folder of the test's own in place of /tmp/.X11-unix."""
    monkeypatch.setattr(displaycheck, "X_SOCKETS", str(tmp_path))
    return tmp_path


def unix_socket(address, listening=True):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(address)
    if listening:
        sock.listen(1)
    return sock


def test_local_x_display_answers_on_its_socket_or_its_abstract_twin(x_dir):
    with unix_socket(str(x_dir / "X7")):
        assert displaycheck.x_problem(":7") is None
        assert displaycheck.x_problem("unix:7.0") is None
    # A server in another mount namespace leaves no file here, only its abstract socket.
    with unix_socket("\0" + str(x_dir / "X8")):
        assert not (x_dir / "X8").exists()
        assert displaycheck.x_problem(":8") is None


def test_dead_local_x_display(x_dir):
    assert displaycheck.x_problem(":7") == (
        "the X display :7 does not answer (no socket %s/X7)" % x_dir)
    # A socket left behind by a server that has gone.
    unix_socket(str(x_dir / "X7"), listening=False).close()
    assert displaycheck.x_problem(":7") == (
        "the X display :7 does not answer (nothing listens on %s/X7)" % x_dir)


def tcp_listener(backlog=1):
    """A listening socket on the loopback at a port above 6000, and its display number."""
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    if port <= displaycheck.X_TCP_BASE:
        sock.close()
        pytest.skip("the kernel gave port %d, below the X ports" % port)
    sock.listen(backlog)
    return sock, port - displaycheck.X_TCP_BASE


def test_forwarded_x_display_answers_over_tcp():
    sock, number = tcp_listener()
    with sock:
        assert displaycheck.x_problem("127.0.0.1:%d.0" % number) is None
    # The same port once nobody listens on it.
    assert displaycheck.x_problem("127.0.0.1:%d.0" % number) == (
        "the X display 127.0.0.1:%d.0 does not answer (nothing listens on 127.0.0.1 port %d)"
        % (number, number + displaycheck.X_TCP_BASE))


def test_x_display_that_never_answers_is_given_up_after_the_time_out():
    # A listener whose queue is full drops further connection requests unanswered.
    sock, number = tcp_listener(backlog=0)
    with sock, socket.create_connection(("127.0.0.1", number + displaycheck.X_TCP_BASE)):
        assert displaycheck.x_problem("127.0.0.1:%d" % number, timeout=0.2) == (
            "the X display 127.0.0.1:%d does not answer (no answer from 127.0.0.1 port %d "
            "within 0.2 s)" % (number, number + displaycheck.X_TCP_BASE))


@pytest.mark.parametrize("name,problem", [
    ("", "DISPLAY is not set"),
    ("bogus", "DISPLAY=bogus is no X display name"),
    ("bad\nname", "DISPLAY=bad\\nname is no X display name"),
])
def test_no_x_display_name(name, problem):
    assert displaycheck.x_problem(name) == problem


def test_wayland_socket_answers_only_while_a_compositor_listens(tmp_path):
    path = str(tmp_path / "wayland-0")
    assert displaycheck.wayland_problem(path) == (
        "there is no Wayland session (no socket %s)" % path)
    with unix_socket(path):
        assert displaycheck.wayland_problem(path) is None
    assert displaycheck.wayland_problem(path) == (
        "there is no Wayland session (nothing listens on %s)" % path)
    assert displaycheck.wayland_problem(None) == (
        "there is no Wayland session (XDG_RUNTIME_DIR is not set)")


def library_folder(tmp_path, binary, file_name):
    """A folder whose libSDL-1.2.so.0 is a link to a copy of the program's own SDL 1.2
    library under file_name, the name that tells the two kinds apart."""
    listed = sdl_runtime.subprocess.run(
        [binary], capture_output=True, text=True, check=True,
        env=dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")).stdout
    real = [line.split()[2] for line in listed.splitlines() if sdl_runtime.LIBRARY in line][0]
    folder = tmp_path / file_name
    folder.mkdir()
    shutil.copy(os.path.realpath(real), str(folder / file_name))
    os.symlink(file_name, str(folder / "libSDL-1.2.so.0"))
    return str(folder)


@pytest.mark.parametrize("file_name,compat", [
    ("libSDL-1.2.so.1.2.68", True),
    ("libSDL-1.2.so.0.11.4", False),
])
def test_which_sdl_is_told_by_the_library_the_program_loads(binary, tmp_path, file_name,
                                                            compat):
    folder = library_folder(tmp_path, binary, file_name)
    facts = displaycheck.facts_for(binary, {"LD_LIBRARY_PATH": folder}, terminal=False)
    assert facts.compat is compat


def test_a_program_that_cannot_be_listed_counts_as_classic(tmp_path):
    assert displaycheck.uses_compat(str(tmp_path / "missing")) is False


# The verdict. X and W: the X display and the Wayland socket answer; x and w: they do not.

X_DEAD = "the X display :5 does not answer (no socket /tmp/.X11-unix/X5)"
NO_X = "DISPLAY is not set"
NO_WAYLAND = "there is no Wayland session (no socket /run/user/1000/wayland-0)"
SOCKET = "/run/user/1000/wayland-0"


def facts(sdl, displays, terminal, driver="", x=X_DEAD):
    return displaycheck.Facts(compat=sdl == "compat", driver=driver,
                              x_problem=None if "X" in displays else x, wayland=SOCKET,
                              wayland_problem=None if "W" in displays else NO_WAYLAND,
                              terminal=terminal)


TERMINAL = "SDL draws the panel in this terminal as coloured text, and Escape ends it"
NOT_STARTED = "with no terminal to draw it in either, the panel is not started"
COMPAT_NOT_STARTED = ("this system's SDL 1.2 (sdl12-compat) cannot draw it in a terminal, so "
                      "the panel is not started")

# (SDL, displays, at a terminal, driver, what DISPLAY lacks): (start, back end, line)
VERDICTS = [
    # A display that answers is used, whatever else is there; sdl12-compat prefers Wayland.
    (("classic", "XW", False, "", X_DEAD), (True, "x11", None)),
    (("classic", "Xw", True, "", X_DEAD), (True, "x11", None)),
    (("compat", "XW", False, "", X_DEAD), (True, "wayland", None)),
    (("compat", "xW", False, "", X_DEAD), (True, "wayland", None)),
    (("compat", "Xw", False, "", X_DEAD), (True, "x11", None)),
    # No display at all.
    (("classic", "xw", True, "", NO_X), (
        True, "terminal", "no window for the panel: DISPLAY is not set; %s; start it in a "
        "desktop session, or log in with ssh -X, to get its window" % TERMINAL)),
    (("classic", "xw", False, "", NO_X), (
        False, None, "no window for the panel: DISPLAY is not set; %s; start it in a desktop "
        "session, or log in with ssh -X, to get its window" % NOT_STARTED)),
    (("compat", "xw", True, "", NO_X), (
        False, None, "no window for the panel: DISPLAY is not set, and %s; %s; start it in a "
        "desktop session, or log in with ssh -X, to get its window"
        % (NO_WAYLAND, COMPAT_NOT_STARTED))),
    (("compat", "xw", False, "", NO_X), (
        False, None, "no window for the panel: DISPLAY is not set, and %s; the panel is not "
        "started; start it in a desktop session, or log in with ssh -X, to get its window"
        % NO_WAYLAND)),
    # A DISPLAY that nobody serves.
    (("classic", "xw", True, "", X_DEAD), (
        True, "terminal", "no window for the panel: %s; %s; set DISPLAY to a running X "
        "display, or start it in a desktop session, to get its window" % (X_DEAD, TERMINAL))),
    (("classic", "xw", False, "", X_DEAD), (
        False, None, "no window for the panel: %s; %s; set DISPLAY to a running X display, or "
        "start it in a desktop session, to get its window" % (X_DEAD, NOT_STARTED))),
    (("compat", "xw", True, "", X_DEAD), (
        False, None, "no window for the panel: %s, and %s; %s; set DISPLAY to a running X "
        "display, or start it in a desktop session, to get its window"
        % (X_DEAD, NO_WAYLAND, COMPAT_NOT_STARTED))),
    # A Wayland session without Xwayland: the classic SDL has no window there.
    (("classic", "xW", True, "", NO_X), (
        True, "terminal", "no window for the panel: DISPLAY is not set, and this system's SDL "
        "1.2 opens windows on X only, not on the Wayland session at %s; %s; run the session "
        "with Xwayland (or an X session) to get its window" % (SOCKET, TERMINAL))),
    (("classic", "xW", False, "", NO_X), (
        False, None, "no window for the panel: DISPLAY is not set, and this system's SDL 1.2 "
        "opens windows on X only, not on the Wayland session at %s; %s; run the session with "
        "Xwayland (or an X session) to get its window" % (SOCKET, NOT_STARTED))),
    # A driver the user chose stands; one that cannot open its window is told.
    (("classic", "xw", False, "dummy", NO_X), (True, "dummy", None)),
    (("compat", "XW", False, "x11", NO_X), (True, "x11", None)),
    (("classic", "xW", True, "x11", X_DEAD), (
        False, None, "SDL_VIDEODRIVER=x11, but %s: the panel is not started" % X_DEAD)),
    (("compat", "Xw", False, "wayland", X_DEAD), (
        False, None, "SDL_VIDEODRIVER=wayland, but %s: the panel is not started"
        % NO_WAYLAND)),
    (("classic", "XW", False, "wayland", X_DEAD), (
        False, None, "SDL_VIDEODRIVER=wayland, but this system's SDL 1.2 has no Wayland "
        "driver: the panel is not started; unset SDL_VIDEODRIVER")),
]


@pytest.mark.parametrize("case,verdict", VERDICTS,
                         ids=["%s-%s-%s-%s" % c[0][:4] for c in VERDICTS])
def test_verdict(case, verdict):
    sdl, displays, terminal, driver, x = case
    assert displaycheck.decide(facts(sdl, displays, terminal, driver, x)) == verdict


@pytest.mark.parametrize("env,problem", [
    ({"WAYLAND_DISPLAY": "", "XDG_RUNTIME_DIR": "/run/user/1000"}, "WAYLAND_DISPLAY is empty"),
    ({}, "XDG_RUNTIME_DIR is not set"),
    ({"XDG_RUNTIME_DIR": "run/user"}, "XDG_RUNTIME_DIR=run/user is no absolute path"),
    ({"WAYLAND_DISPLAY": "/" + "w" * 120},
     "the socket path /%s is too long" % ("w" * 120)),
])
def test_why_no_wayland_socket_is_asked(env, problem):
    assert displaycheck.wayland_problem(displaycheck.wayland_socket(env),
                                        missing=displaycheck.socket_missing(env)) == (
        "there is no Wayland session (%s)" % problem)


def compat_env(binary, tmp_path, driver=""):
    """The environment of sdl12-compat's program in a Wayland session with Xwayland at :7."""
    return {"LD_LIBRARY_PATH": library_folder(tmp_path, binary, "libSDL-1.2.so.1.2.68"),
            "DISPLAY": ":7", "XDG_RUNTIME_DIR": str(tmp_path), "SDL_VIDEODRIVER": driver}


@pytest.mark.parametrize("outputs,scale,backend", [("1,1", 1, "x11"), ("1,2", 2, "wayland")])
def test_launcher_asks_the_scales_where_they_choose_the_path(binary, tmp_path, x_dir, outputs,
                                                             scale, backend):
    env = compat_env(binary, tmp_path)
    with unix_socket(str(x_dir / "X7")), \
            fake_compositor.listen(str(tmp_path / "wayland-0")) as listener:
        server = threading.Thread(target=fake_compositor.serve,
                                  args=(listener, fake_compositor.parse_outputs(outputs),
                                        "plain"))
        server.start()
        facts = displaycheck.facts_for(binary, env, terminal=False)
        server.join(5)
    assert facts.scale == scale
    assert displaycheck.decide(facts) == (True, backend, None)


def test_launcher_leaves_the_compositor_unasked_where_the_user_chose(binary, tmp_path, x_dir):
    env = compat_env(binary, tmp_path, driver="wayland")
    with unix_socket(str(x_dir / "X7")), unix_socket(str(tmp_path / "wayland-0")) as listener:
        facts = displaycheck.facts_for(binary, env, terminal=False)
        listener.setblocking(False)
        connections = []
        while True:
            try:
                connections.append(listener.accept()[0])
            except BlockingIOError:
                break
        for conn in connections:
            conn.close()
    # The one connection that tells that somebody listens, and no question.
    assert len(connections) == 1
    assert facts.scale == 0
    assert displaycheck.decide(facts) == (True, "wayland", None)
