"""Whether anybody will see the panel, decided before it starts. The launcher and the demo
ask here.

The program picks its SDL video back end itself where the user chose none: on
sdl12-compat (SDL 1.2 over SDL2) the native Wayland driver when a Wayland socket is there,
else X11; the classic SDL 1.2 knows X11 alone. When no display can be had, the classic SDL
falls back to drawing the panel in the terminal as coloured text, which is of use only to a
user at that terminal; sdl12-compat has no such fallback. This module finds the same facts
the program will meet (which SDL 1.2 it loads, whether the X display in DISPLAY answers,
whether a Wayland socket answers) and says whether to start the panel, and the one line to
tell when it will not get a window.
"""

import collections
import errno
import os
import socket

from quivaldor import sdl_runtime
from quivaldor.oneline import shown

CONNECT_TIMEOUT = 1.0
X_SOCKETS = "/tmp/.X11-unix"
X_TCP_BASE = 6000
WAYLAND_DEFAULT = "wayland-0"

# start: whether to start the panel; backend: what shows it ("x11", "wayland",
# "terminal", or the driver the user chose); line: what to tell, or None.
Verdict = collections.namedtuple("Verdict", "start backend line")

# What the check found: compat (the program loads sdl12-compat), driver (SDL_VIDEODRIVER,
# "" when unset), x_problem and wayland_problem (None when that display answers, else why
# not), wayland (the Wayland socket's path, None without XDG_RUNTIME_DIR), terminal (the
# user is at a terminal: standard input and output are one).
Facts = collections.namedtuple("Facts", "compat driver x_problem wayland wayland_problem "
                                        "terminal")


# The X display

def parse_display(name):
    """The host ("" for a local display) and the display number of an X display name
    [PROTOCOL/][HOST]:NUMBER[.SCREEN], or None when it is no such name."""
    protocol, slash, rest = name.rpartition("/")
    if not slash:
        protocol, rest = "", name
    host, colon, number = rest.rpartition(":")
    if not colon:
        return None
    number = number.partition(".")[0]
    if not number.isdigit() or host.endswith(":"):
        return None
    if protocol == "unix" or host == "unix":
        host = ""
    if host.startswith("[") and host.endswith("]"):
        host = host[1:-1]
    return host, int(number)


def connect_problem(family, address, where, timeout):
    """None when something accepts a connection at address, else why not (where says what
    the address is)."""
    try:
        infos = ([(family, socket.SOCK_STREAM, 0, "", address)] if family == socket.AF_UNIX
                 else socket.getaddrinfo(address[0], address[1], type=socket.SOCK_STREAM))
    except socket.gaierror as err:
        return "host %s unknown: %s" % (shown(address[0]), err.strerror)
    problem = None
    for info_family, kind, proto, _, to in infos:
        with socket.socket(info_family, kind, proto) as sock:
            sock.settimeout(timeout)
            try:
                sock.connect(to)
                return None
            except socket.timeout:
                problem = "no answer from %s within %g s" % (where, timeout)
            except OSError as err:
                if err.errno == errno.ENOENT:
                    problem = "no socket %s" % where
                elif err.errno == errno.ECONNREFUSED:
                    problem = "nothing listens on %s" % where
                else:
                    problem = "%s: %s" % (where, err.strerror)
    return problem


def x_problem(name, timeout=CONNECT_TIMEOUT):
    """None when the X display of that name answers a connection, else why not. A local
    display is the server's socket in /tmp/.X11-unix, or its abstract twin, which the
    server also listens on and which a private /tmp does not hide; any other is TCP port
    6000 + the display's number (ssh -X forwards such a display)."""
    if not name:
        return "DISPLAY is not set"
    parsed = parse_display(name)
    if parsed is None:
        return "DISPLAY=%s is no X display name" % shown(name)
    host, number = parsed
    if host:
        port = X_TCP_BASE + number
        problem = connect_problem(socket.AF_INET, (host, port),
                                  "%s port %d" % (shown(host), port), timeout)
    else:
        path = os.path.join(X_SOCKETS, "X%d" % number)
        problem = connect_problem(socket.AF_UNIX, "\0" + path, path, timeout)
        if problem is not None:
            problem = connect_problem(socket.AF_UNIX, path, path, timeout)
    if problem is None:
        return None
    return "the X display %s does not answer (%s)" % (shown(name), problem)


# The Wayland socket

def wayland_socket(env):
    """The path of the Wayland socket that SDL would connect to, or None."""
    name = env.get("WAYLAND_DISPLAY") or WAYLAND_DEFAULT
    if os.path.isabs(name):
        return name
    runtime = env.get("XDG_RUNTIME_DIR")
    return os.path.join(runtime, name) if runtime else None


def wayland_problem(path, timeout=CONNECT_TIMEOUT):
    """None when a Wayland compositor answers at the socket path, else why not."""
    if path is None:
        return "there is no Wayland session (XDG_RUNTIME_DIR is not set)"
    problem = connect_problem(socket.AF_UNIX, path, shown(path), timeout)
    if problem is None:
        return None
    return "there is no Wayland session (%s)" % problem


# The verdict

TERMINAL = "SDL draws the panel in this terminal as coloured text, and Escape ends it"
DESKTOP = "start it in a desktop session, or log in with ssh -X, to get its window"
RUNNING_X = ("set DISPLAY to a running X display, or start it in a desktop session, to get "
             "its window")
XWAYLAND = "run the session with Xwayland (or an X session) to get its window"


def decide(facts):
    """Whether to start the panel, on what, and what to say: a pure function of the facts."""
    if facts.driver:
        # The user's choice stands; only a window driver that cannot work is told.
        if facts.driver == "x11" and facts.x_problem:
            return Verdict(False, None, "SDL_VIDEODRIVER=x11, but %s: the panel is not "
                                        "started" % facts.x_problem)
        if facts.driver == "wayland" and not facts.compat:
            return Verdict(False, None, "SDL_VIDEODRIVER=wayland, but this system's SDL 1.2 "
                                        "has no Wayland driver: the panel is not started; "
                                        "unset SDL_VIDEODRIVER")
        if facts.driver == "wayland" and facts.wayland_problem:
            return Verdict(False, None, "SDL_VIDEODRIVER=wayland, but %s: the panel is not "
                                        "started" % facts.wayland_problem)
        return Verdict(True, facts.driver, None)
    if facts.compat and facts.wayland_problem is None:
        return Verdict(True, "wayland", None)
    if facts.x_problem is None:
        return Verdict(True, "x11", None)
    why = facts.x_problem
    fix = RUNNING_X if why.startswith("the X display") else DESKTOP
    if facts.compat:
        why += ", and " + facts.wayland_problem
    elif facts.wayland_problem is None:
        why += (", and this system's SDL 1.2 opens windows on X only, not on the Wayland "
                "session at " + shown(facts.wayland))
        fix = XWAYLAND
    if facts.compat:
        then = ("this system's SDL 1.2 (sdl12-compat) cannot draw it in a terminal, so the "
                "panel is not started" if facts.terminal else "the panel is not started")
    elif facts.terminal:
        return Verdict(True, "terminal", "no window for the panel: %s; %s; %s"
                       % (why, TERMINAL, fix))
    else:
        then = "with no terminal to draw it in either, the panel is not started"
    return Verdict(False, None, "no window for the panel: %s; %s; %s" % (why, then, fix))


def at_terminal():
    """Whether the user is at a terminal: the text drawing writes to standard output and
    reads its keys from standard input."""
    return os.isatty(0) and os.isatty(1)


def uses_compat(program, library_path=None):
    """Whether the program loads sdl12-compat; False when that cannot be told (a program
    whose loader cannot list its libraries does not start either, and says so)."""
    try:
        return sdl_runtime.is_compat(program, library_path)
    except (OSError, IndexError, ValueError, sdl_runtime.subprocess.SubprocessError):
        return False


def facts_for(program, env=None, terminal=None):
    """What the program would meet if it started now, with env (default: this process's)."""
    env = os.environ if env is None else env
    wayland = wayland_socket(env)
    return Facts(compat=uses_compat(program, env.get("LD_LIBRARY_PATH")),
                 driver=env.get("SDL_VIDEODRIVER", ""),
                 x_problem=x_problem(env.get("DISPLAY", "")), wayland=wayland,
                 wayland_problem=wayland_problem(wayland),
                 terminal=at_terminal() if terminal is None else terminal)


def check(program, env=None):
    """The verdict for starting the program now."""
    return decide(facts_for(program, env))
