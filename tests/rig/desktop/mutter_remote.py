"""mutter's remote desktop, as a remote desktop server uses it: the output's own picture
through a screen cast of the monitor, and a pointer and a keyboard through a remote
desktop session tied to that screen cast, so that the pointer goes to places of the
stream's picture.

The screen cast comes as a PipeWire stream. The rig runs a PipeWire daemon of the
session's own (on its runtime folder), GStreamer's PipeWire source reads the stream's
frames, and since no session manager runs to link the two, the rig links them itself.
The frames come whenever mutter paints the monitor, and the newest one is what the
output shows.

mutter ties a screen cast or remote desktop session to the bus connection that made it
and ends the session when that connection closes, so the rig keeps one connection of
its own for as long as it uses them.
"""

import os
import subprocess
import threading

import dbus
from gi.repository import GLib

from rig.desktop.bus import Bus, options
from rig.desktop.virtual_input import BUTTONS, KEYS
from rig.runs import stop_process, wait_until
from rig.shots import from_32_bits

SCREEN_CAST = "org.gnome.Mutter.ScreenCast"
REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
# The pointer drawn into no frame.
CURSOR_HIDDEN = 0
# The name under which the rig's reader of the stream is a PipeWire client.
READER = "quivaldor-rig"


class PipeWire:
    """A PipeWire daemon on the session's runtime folder and bus."""

    def __init__(self, env, log_path):
        self.env = env
        self.socket = os.path.join(env["XDG_RUNTIME_DIR"], "pipewire-0")
        with open(log_path, "wb") as log:
            self.proc = subprocess.Popen(["pipewire"], env=env, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(self.socket) or self.proc.poll() is not None,
                   10, "PipeWire's socket")
        if self.proc.poll() is not None:
            with open(log_path, "rb") as log:
                raise AssertionError("PipeWire ended with status %d: %s" % (
                    self.proc.returncode, log.read().decode("utf-8", "replace")[-2000:]))

    def ports(self, direction):
        """The names of the ports of that direction ("-o" out, "-i" in)."""
        return subprocess.run(["pw-link", direction], env=self.env, capture_output=True,
                              text=True, timeout=10, check=True).stdout.split()

    def link(self, output, input_):
        subprocess.run(["pw-link", output, input_], env=self.env, capture_output=True,
                       timeout=10, check=True)

    def stop(self):
        stop_process(self.proc)


class Frames:
    """The stream's frames as they come, 32-bit pixels (blue first) row after row, read
    by GStreamer's PipeWire source; the newest is kept."""

    def __init__(self, pipewire, node, size, log_path):
        self.width, self.height = size
        self.lock = threading.Lock()
        self.frame, self.count = None, 0
        with open(log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % node,
                 "client-name=" + READER, "!", "video/x-raw,format=BGRx,width=%d,"
                 "height=%d" % size, "!", "fdsink", "fd=1", "sync=false"],
                env=pipewire.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=log, bufsize=0)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        ours = READER + ":"

        def ports():
            inputs = [port for port in pipewire.ports("-i") if port.startswith(ours)]
            return (pipewire.ports("-o"), inputs) if inputs else None
        outputs, inputs = wait_until(ports, 10, "the stream reader's PipeWire port")
        # The session's PipeWire has mutter's stream and the reader, nothing else.
        assert len(outputs) == 1 and len(inputs) == 1, (outputs, inputs)
        pipewire.link(outputs[0], inputs[0])

    def read(self):
        size = 4 * self.width * self.height
        while True:
            frame = bytearray(size)
            view, got = memoryview(frame), 0
            while got < size:
                count = self.proc.stdout.readinto(view[got:])
                if not count:
                    return
                got += count
            with self.lock:
                self.frame, self.count = frame, self.count + 1

    def newest(self, timeout=10):
        """The newest frame as a Shot, once there is one."""
        def have():
            with self.lock:
                return self.frame
        frame = wait_until(have, timeout, "a frame of mutter's screen cast")
        return from_32_bits(self.width, self.height, frame)

    def stop(self):
        stop_process(self.proc)
        self.reader.join(10)


class Signal:
    """The first signal of that name from that object on the connection, caught from
    when this is made: a signal that comes while a method call waits for its reply is
    held for wait(), which runs GLib's main context to hand it over."""

    def __init__(self, bus, interface, member, path):
        self.what = "the signal %s.%s of %s" % (interface, member, path)
        self.values = None
        # Adds the bus's match rule before it returns: nothing sent later is missed.
        self.match = bus.add_signal_receiver(self.came, member, interface, None, path)

    def came(self, *values):
        if self.values is None:
            self.values = values

    def wait(self, timeout=10):
        """The signal's values, once it has come."""
        context = GLib.MainContext.default()

        def arrived():
            while context.pending():
                context.iteration(False)
            return self.values is not None
        try:
            wait_until(arrived, timeout, self.what)
        finally:
            self.match.remove()
        return self.values


class RemoteDesktop:
    """A remote desktop session with a screen cast of one monitor, on the session's bus:
    screenshot() is the monitor's picture, move(), click() and key() its input, in the
    monitor's device pixels (mutter lays monitors out in device pixels unless told to
    scale its stage)."""

    def __init__(self, bus_address, runtime, connector, size, folder):
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                   DBUS_SESSION_BUS_ADDRESS=bus_address)
        env.pop("DISPLAY", None)
        self.pipewire = PipeWire(env, os.path.join(folder, "pipewire.log"))
        self.frames = None
        # The main loop lets signals in; Signal.wait runs it.
        self.bus = Bus(bus_address, signals=True)
        try:
            self.start(connector, size, folder)
        except BaseException:
            self.stop()
            raise

    def start(self, connector, size, folder):
        self.session = self.bus.call(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop",
                                     REMOTE_DESKTOP, "CreateSession")
        session_id = self.bus.get(REMOTE_DESKTOP, self.session,
                                  REMOTE_DESKTOP + ".Session", "SessionId")
        cast = self.bus.call(SCREEN_CAST, "/org/gnome/Mutter/ScreenCast", SCREEN_CAST,
                             "CreateSession", "a{sv}",
                             options({"remote-desktop-session-id": session_id}))
        self.stream = self.bus.call(SCREEN_CAST, cast, SCREEN_CAST + ".Session",
                                    "RecordMonitor", "sa{sv}", connector,
                                    options({"cursor-mode": dbus.UInt32(CURSOR_HIDDEN)}))
        added = Signal(self.bus.connection, SCREEN_CAST + ".Stream",
                       "PipeWireStreamAdded", self.stream)
        # The remote desktop session starts its screen cast with it.
        self.call("Start")
        node = int(added.wait()[0])
        shown = self.bus.get(SCREEN_CAST, self.stream, SCREEN_CAST + ".Stream",
                             "Parameters")
        shown_size = tuple(int(side) for side in shown["size"])
        assert shown_size == tuple(size), (
            "the screen cast shows %s, not the monitor's %s" % (shown_size, size))
        self.frames = Frames(self.pipewire, node, size,
                             os.path.join(folder, "stream-reader.log"))
        # mutter 48 readies the session's pointer and keyboard on their first events and
        # drops those (a first key's press and release, a first click): both get one
        # before any window opens. The pointer then rests in the monitor's corner, away
        # from where windows open.
        self.move(0, 0)
        self.key("Shift_L")

    def call(self, method, signature="", *args):
        """A method of the remote desktop session."""
        return self.bus.call(REMOTE_DESKTOP, self.session, REMOTE_DESKTOP + ".Session",
                             method, signature, *args)

    def screenshot(self):
        return self.frames.newest()

    def move(self, x, y):
        self.call("NotifyPointerMotionAbsolute", "sdd", self.stream, float(x), float(y))

    def click(self, button=1):
        for pressed in (True, False):
            self.call("NotifyPointerButton", "ib", BUTTONS[button], pressed)

    def key(self, *names):
        """The keys pressed in order and let go in the reverse order: a key, or a
        shortcut such as Alt_L F4."""
        for name in names:
            self.call("NotifyKeyboardKeycode", "ub", KEYS[name], True)
        for name in reversed(names):
            self.call("NotifyKeyboardKeycode", "ub", KEYS[name], False)

    def stop(self):
        if self.frames is not None:
            self.frames.stop()
        # Closing the connection ends the sessions that it made.
        self.bus.close()
        self.pipewire.stop()
