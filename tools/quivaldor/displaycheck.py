"""Whether anybody will see the panel, decided before it starts. The launcher and the demo
ask here.

The program picks its SDL video back end itself where the user chose none: on
sdl12-compat (SDL 1.2 over SDL2) in a Wayland session the native Wayland driver where the
window has to be sharp (an output's scale above 1, or scales the compositor did not tell)
or where no X display answers, else X11 through Xwayland, which looks the same and costs a
tenth of the memory; the classic SDL 1.2 knows X11 alone. This module follows the same rule
as the program (src/draw/runtime_settings.cpp); tests/display_cases.txt holds its cases,
which both are tested against. When no display can be had, the classic SDL
falls back to drawing the panel in the terminal as coloured text, which is of use only to a
user at that terminal; sdl12-compat has no such fallback. This module finds the same facts
the program will meet (which SDL 1.2 it loads, whether the X display in DISPLAY answers,
whether a Wayland socket answers, the compositor's outputs' scales) and says whether to start the panel, and the one line to
tell when it will not get a window.
"""

import collections
import errno
import os
import socket
import struct
import time

from quivaldor import sdl_runtime
from quivaldor.oneline import shown

CONNECT_TIMEOUT = 1.0
X_SOCKETS = "/tmp/.X11-unix"
X_TCP_BASE = 6000
WAYLAND_DEFAULT = "wayland-0"
# A Unix socket's path with its closing NUL fits in 108 bytes.
UNIX_PATH_MAX = 108

# start: whether to start the panel; backend: what shows it ("x11", "wayland",
# "terminal", or the driver the user chose); line: what to tell, or None.
Verdict = collections.namedtuple("Verdict", "start backend line")

# What the check found: compat (the program loads sdl12-compat), driver (SDL_VIDEODRIVER,
# "" when unset), x_problem and wayland_problem (None when that display answers, else why
# not), wayland (the Wayland socket's path, None where the environment names none), terminal
# (the user is at a terminal: standard input and output are one), scale (the largest scale
# among the compositor's outputs, 1 with none; 0 where it was not or could not be asked).
Facts = collections.namedtuple("Facts", "compat driver x_problem wayland wayland_problem "
                                        "terminal scale", defaults=(0,))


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

def socket_missing(env):
    """Why env names no Wayland socket for a client, as libwayland finds it, or None."""
    name = env.get("WAYLAND_DISPLAY")
    if name is None:
        name = WAYLAND_DEFAULT
    if not name:
        # It names the runtime folder itself, where nothing listens.
        return "WAYLAND_DISPLAY is empty"
    if not name.startswith("/"):
        runtime = env.get("XDG_RUNTIME_DIR")
        if not runtime:
            return "XDG_RUNTIME_DIR is not set"
        if not runtime.startswith("/"):
            return "XDG_RUNTIME_DIR=%s is no absolute path" % shown(runtime)
        name = runtime + "/" + name
    if len(os.fsencode(name)) >= UNIX_PATH_MAX:
        return "the socket path %s is too long" % shown(name)
    return None


def wayland_socket(env):
    """The path of the Wayland socket that SDL would connect to, or None."""
    if socket_missing(env) is not None:
        return None
    name = env.get("WAYLAND_DISPLAY") or WAYLAND_DEFAULT
    return name if name.startswith("/") else env["XDG_RUNTIME_DIR"] + "/" + name


def wayland_problem(path, timeout=CONNECT_TIMEOUT, missing="XDG_RUNTIME_DIR is not set"):
    """None when a Wayland compositor answers at the socket path, else why not (missing:
    why there is no path, where path is None)."""
    if path is None:
        return "there is no Wayland session (%s)" % missing
    problem = connect_problem(socket.AF_UNIX, path, shown(path), timeout)
    if problem is None:
        return None
    return "there is no Wayland session (%s)" % problem


# The outputs' scales, asked in the Wayland wire protocol as the program asks them: each
# message is the object's id, then its size in bytes (header included) in the upper half
# and its opcode in the lower half of one word, then its arguments, in words of 4 bytes in
# the machine's byte order; a string is its length with the closing NUL, then its bytes
# padded to a whole word.

DISPLAY_ID, REGISTRY_ID, FIRST_CALLBACK_ID = 1, 2, 3
SYNC, GET_REGISTRY, BIND = 0, 1, 0
ERROR_EVENT, GLOBAL, DONE, SCALE = 0, 0, 0, 3
MESSAGE_MAX = 4096
OUTPUTS_MAX = 16
OUTPUT_INTERFACE = b"wl_output\0"
# wl_output's version 2 brought its scale event; version 1 outputs are at scale 1.
OUTPUT_VERSION = 2


class Unexpected(Exception):
    """The compositor sent what no compositor sends, or an error, or nothing in time."""


class Wire:
    def __init__(self, sock, deadline):
        self.sock, self.deadline, self.buffer = sock, deadline, b""

    def send(self, *words):
        self.sock.sendall(struct.pack("=%dI" % len(words), *words))

    def message(self):
        """The next message: (object, opcode, arguments)."""
        while True:
            if len(self.buffer) >= 8:
                obj, word = struct.unpack_from("=II", self.buffer)
                size = word >> 16
                if not 8 <= size <= MESSAGE_MAX:
                    raise Unexpected("a message of %d bytes" % size)
                if len(self.buffer) >= size:
                    body, self.buffer = self.buffer[8:size], self.buffer[size:]
                    return obj, word & 0xffff, body
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise Unexpected("no answer in time")
            self.sock.settimeout(left)
            got = self.sock.recv(MESSAGE_MAX)
            if not got:
                raise Unexpected("the compositor closed the connection")
            self.buffer += got


def read_global(body):
    """A registry global's (name, is an output, version)."""
    if len(body) < 12:
        raise Unexpected("a short global")
    name, length = struct.unpack_from("=II", body)
    padded = (length + 3) & ~3
    if length == 0 or length > len(body) - 12 or padded + 12 != len(body) or \
            body[8 + length - 1] != 0:
        raise Unexpected("a global of no interface")
    version, = struct.unpack_from("=I", body, 8 + padded)
    return name, body[8:8 + length] == OUTPUT_INTERFACE, version


def round_trip(wire, callback, outputs, first_output, scale):
    """Reads events up to the callback's done: new outputs into outputs; the largest scale."""
    wire.send(DISPLAY_ID, (12 << 16) | SYNC, callback)
    while True:
        obj, opcode, body = wire.message()
        if obj == callback and opcode == DONE:
            return scale
        if obj == DISPLAY_ID and opcode == ERROR_EVENT:
            raise Unexpected("a protocol error")
        if obj == REGISTRY_ID and opcode == GLOBAL:
            name, is_output, version = read_global(body)
            if is_output and len(outputs) == OUTPUTS_MAX:
                raise Unexpected("more outputs than are kept")
            if is_output:
                outputs.append((name, version))
        if first_output <= obj < first_output + len(outputs) and opcode == SCALE and \
                len(body) == 4:
            scale = max(scale, struct.unpack("=i", body)[0])


def ask_scale(wire):
    wire.send(DISPLAY_ID, (12 << 16) | GET_REGISTRY, REGISTRY_ID)
    outputs = []
    first_output = FIRST_CALLBACK_ID + 1
    scale = round_trip(wire, FIRST_CALLBACK_ID, outputs, first_output, 1)
    if not outputs:
        return 1
    for number, (name, version) in enumerate(list(outputs)):
        interface = OUTPUT_INTERFACE + b"\0" * (-len(OUTPUT_INTERFACE) % 4)
        wire.send(REGISTRY_ID, (36 << 16) | BIND, name, len(OUTPUT_INTERFACE),
                  *struct.unpack("=3I", interface), min(version, OUTPUT_VERSION),
                  first_output + number)
    # The outputs send their scales when bound.
    return round_trip(wire, first_output + len(outputs), outputs, first_output, scale)


def output_scale(path, timeout=CONNECT_TIMEOUT):
    """The largest scale among the outputs of the compositor at the Wayland socket path (1
    with no outputs), asked in two round trips; 0 when it does not answer them within
    timeout seconds or sends what no compositor sends."""
    deadline = time.monotonic() + timeout
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(timeout)
            sock.connect(path)
            return ask_scale(Wire(sock, deadline))
    except (OSError, Unexpected):
        return 0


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
    if facts.compat and facts.wayland_problem is None and (facts.scale != 1 or facts.x_problem):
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
    """What the program would meet if it started now, with env (default: this process's).
    The outputs' scales are asked only where they choose the path, as the program does."""
    env = os.environ if env is None else env
    wayland = wayland_socket(env)
    facts = Facts(compat=uses_compat(program, env.get("LD_LIBRARY_PATH")),
                  driver=env.get("SDL_VIDEODRIVER", ""),
                  x_problem=x_problem(env.get("DISPLAY", "")), wayland=wayland,
                  wayland_problem=wayland_problem(wayland, missing=socket_missing(env)),
                  terminal=at_terminal() if terminal is None else terminal)
    if facts.compat and not facts.driver and facts.x_problem is None and \
            facts.wayland_problem is None:
        facts = facts._replace(scale=output_scale(wayland))
    return facts


def check(program, env=None):
    """The verdict for starting the program now."""
    return decide(facts_for(program, env))
