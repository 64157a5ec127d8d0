"""Real Wayland compositors, started headless for the tests: GNOME's mutter with a virtual
monitor, sway, labwc and wayfire on wlroots' headless back end and KDE's kwin on its
virtual one, each with its Xwayland for X programs, at an output scale of 1 or 2.

A Compositor is one such session of the rig's own: its own runtime folder, session bus
(mutter, kwin) and output. It hands out the environment its clients see (session_env),
shows what its output shows (sway, mutter: a screenshot in device pixels) and asks a
window to close as its user would (the compositor's own close request). Clicks and keys
for X programs go through Xwayland's XTEST, as the rig's Window makes them; for sway's
own Wayland windows through the virtual pointer and keyboard protocols
(virtual_input.py), for mutter's through its remote desktop (mutter_remote.py).
"""

import importlib.util
import json
import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from rig import xwindow
from rig.panel_layout import BACKGROUND, CAPTION
from rig.runs import NOBODY, stop_process, wait_until
from rig.shots import Shot, from_ppm

HERE = os.path.dirname(os.path.abspath(__file__))
READY = os.path.join(HERE, "session_ready.py")
INPUT = os.path.join(HERE, "virtual_input.py")
WINDOWS_SCRIPT = os.path.join(HERE, "kwin_windows.js")
# An output large enough for every scale that mutter offers at 2 (it wants a logical
# monitor of at least 800 x 480).
OUTPUT = (1920, 1080)
NOBODY_ID = 65534
X11_SOCKETS = "/tmp/.X11-unix"
# The class that SDL gives the panel's X window: the program's name.
PROGRAM_CLASS = "quivaldor_sdl"
# The user whose programs (the panel, the rig's X clients) the session lets in.
USER = pwd.getpwuid(os.geteuid()).pw_name
# Debian's Python, which has python3-xlib and which every user may run.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def installed(name):
    """Whether the compositor of that name (a key of KINDS) can be started here."""
    kind = KINDS[name]
    return (all(shutil.which(tool) for tool in kind.TOOLS) and
            all(importlib.util.find_spec(module) for module in kind.MODULES))


class Compositor:
    """A compositor running headless; stop() ends it and removes its folder.

    PICTURES: the rig sees the output's own picture (screenshot) and where a window is on
    it (window_box), in device pixels; otherwise only an X window's contents.
    NATIVE_INPUT: the rig clicks and types into the compositor's own Wayland windows
    (click, key) through the compositor's input.
    SCALES_X_WINDOWS: an X window is shown at the output's scale, not at its own size in
    device pixels; SMOOTHS_X_WINDOWS: with a filter, not each pixel a block.
    A started session may find it has no PICTURES after all (kwin without OpenGL)."""

    TOOLS = ()
    # The Python modules that the rig needs for it, beside the standard library.
    MODULES = ()
    PICTURES = NATIVE_INPUT = SCALES_X_WINDOWS = SMOOTHS_X_WINDOWS = False

    def __init__(self, scale=1, size=OUTPUT):
        # The folder of X servers' sockets, which a booted system makes at start-up and
        # a system entered without booting lacks; mutter starts no Xwayland without it.
        if not os.path.isdir(X11_SOCKETS):
            os.makedirs(X11_SOCKETS, exist_ok=True)
            os.chmod(X11_SOCKETS, 0o1777)
        self.scale = scale
        self.size = size
        self.folder = tempfile.mkdtemp(prefix="quivaldor-desktop.")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "run")
        os.mkdir(self.runtime, 0o700)
        self.log_path = os.path.join(self.folder, "compositor.log")
        self.ready_path = os.path.join(self.folder, "session.json")
        self.proc = None
        self.session = None
        # The rig's connection to the session's bus (mutter, kwin).
        self.bus = None

    def base_env(self):
        env = {name: os.environ[name] for name in ("PATH", "LANG") if name in os.environ}
        env.update(HOME=self.folder, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.folder, "config"))
        return env

    def launch(self, command, env):
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT,
                                         start_new_session=True)

        def ready():
            if self.proc.poll() is not None:
                raise AssertionError("%s ended with status %d: %s" % (
                    type(self).__name__, self.proc.returncode, self.log()[-2000:]))
            if os.path.exists(self.ready_path):
                with open(self.ready_path) as f:
                    return json.load(f)
            return None
        try:
            self.session = wait_until(ready, 30, "%s to start" % type(self).__name__)
        except AssertionError as err:
            raise self.failed(err) from None
        return self

    def failed(self, err):
        """Stops a session that failed to start; gives the error, with the end of the
        compositor's log."""
        log = self.log()
        self.stop()
        return AssertionError("%s; its log: %s" % (err, log[-2000:]))

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def session_env(self):
        """What a program started in this desktop session sees, as a session sets it: the
        X display of its Xwayland and the compositor's Wayland socket."""
        env = {"DISPLAY": self.session["DISPLAY"], "XDG_RUNTIME_DIR": self.runtime,
               "WAYLAND_DISPLAY": self.session["WAYLAND_DISPLAY"]}
        if "XAUTHORITY" in self.session:
            env["XAUTHORITY"] = self.session["XAUTHORITY"]
        return env

    @property
    def display(self):
        return self.session["DISPLAY"]

    def open_bus(self):
        """The rig's connection to the session's bus, which the bus's daemon, started by
        the session, gave to the session's programs."""
        # Imported here, where it is used, as the other compositors' tests need none of
        # the bus modules that it imports.
        from rig.desktop import bus
        self.bus = bus.Bus(self.session["DBUS_SESSION_BUS_ADDRESS"])
        return self.bus

    def stop(self):
        if self.bus is not None:
            self.bus.close()
            self.bus = None
        if self.proc is not None and self.proc.poll() is None:
            stop_process(self.proc, group=True)
        shutil.rmtree(self.folder, ignore_errors=True)


class Sway(Compositor):
    """sway on wlroots' headless back end with its software renderer. sway refuses to run
    as root, so as root it runs as the user nobody, and lets root's programs in."""

    TOOLS = ("sway", "swaymsg", "Xwayland", "grim")
    PICTURES = NATIVE_INPUT = SCALES_X_WINDOWS = True
    OUTPUT_NAME = "HEADLESS-1"

    def start(self):
        config = os.path.join(self.folder, "sway.config")
        # A copy in the session's folder, which the user nobody can read.
        ready = os.path.join(self.folder, os.path.basename(READY))
        shutil.copyfile(READY, ready)
        os.chmod(ready, 0o755)
        command = [PYTHON, ready, self.ready_path, USER]
        prefix = NOBODY if os.geteuid() == 0 else []
        with open(config, "w") as f:
            f.write("output %s resolution %dx%d scale %s\n"
                    % ((self.OUTPUT_NAME,) + self.size + (self.scale,)))
            f.write("xwayland enable\n")
            # The pointer, drawn into the output's picture, goes out of it at once.
            f.write("seat * hide_cursor 100\n")
            f.write("exec %s\n" % " ".join(command))
        if os.geteuid() == 0:
            for path in (self.folder, self.runtime, config):
                os.chown(path, NOBODY_ID, NOBODY_ID)
        env = dict(self.base_env(), WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                   WLR_LIBINPUT_NO_DEVICES="1")
        self.launch(prefix + ["sway", "--config", config], env)
        # The headless seat has no pointer or keyboard until a client makes them, and a
        # window binds none that came after it: both are there from the start.
        self.input = subprocess.Popen(
            [PYTHON, INPUT] + [str(int(n / self.scale)) for n in self.size],
            env=self.client_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True)
        assert self.input.stdout.readline() == "ok\n", "no virtual pointer and keyboard"
        return self

    def stop(self):
        if getattr(self, "input", None) is not None:
            # It ends with its input.
            self.input.stdin.close()
            stop_process(self.input)
        Compositor.stop(self)

    def client_env(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                   WAYLAND_DISPLAY=self.session["WAYLAND_DISPLAY"],
                   SWAYSOCK=self.session["SWAYSOCK"])
        env.pop("DISPLAY", None)
        return env

    def swaymsg(self, *args):
        return subprocess.run(["swaymsg"] + list(args), env=self.client_env(),
                              capture_output=True, text=True, timeout=10,
                              check=True).stdout

    def screenshot(self):
        """The output as it is now, in device pixels."""
        data = subprocess.run(["grim", "-t", "ppm", "-"], env=self.client_env(),
                              capture_output=True, timeout=10, check=True).stdout
        return from_ppm(data)

    def window_box(self, title=CAPTION):
        """The window's content as (left, top, width, height) in device pixels, or None
        while there is no such window."""
        def find(node):
            if node.get("name") == title:
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = find(child)
                if found:
                    return found
            return None
        node = find(json.loads(self.swaymsg("-t", "get_tree")))
        if node is None:
            return None
        outer, inner = node["rect"], node["window_rect"]
        return tuple(int(round(v * self.scale)) for v in (
            outer["x"] + inner["x"], outer["y"] + inner["y"],
            inner["width"], inner["height"]))

    def click(self, x, y, button=1):
        """A click at (x, y) of the panel's window, drawn at the output's scale, through
        the virtual pointer protocol."""
        left, top = self.window_box()[:2]
        self.input_command("move %d %d" % (left // self.scale + x, top // self.scale + y))
        self.input_command("click %d" % button)

    def input_command(self, line):
        self.input.stdin.write(line + "\n")
        self.input.stdin.flush()
        answer = self.input.stdout.readline()
        assert answer == "ok\n", "the virtual input answered %r" % answer

    def key(self, name):
        """The key typed into the panel's window through the virtual keyboard protocol."""
        self.swaymsg('[title="^%s$"]' % re.escape(CAPTION), "focus")
        self.input_command("key " + name)

    def close(self, panel):
        """The close request that sway's kill command sends the panel's window."""
        self.swaymsg('[title="^%s$"]' % re.escape(CAPTION), "kill")


class Mutter(Compositor):
    """GNOME's mutter headless, with a virtual monitor, on a session bus of its own. The
    rig sees its monitor and drives its pointer and keyboard through mutter's remote
    desktop (mutter_remote.py), as a remote desktop server would."""

    TOOLS = ("mutter", "dbus-run-session", "Xwayland", "pipewire", "pw-link",
             "gst-launch-1.0")
    MODULES = ("dbus", "gi")
    PICTURES = NATIVE_INPUT = True
    DISPLAY_CONFIG = "org.gnome.Mutter.DisplayConfig"

    def start(self):
        # Imported here, where it is used, as the other compositors' tests need none of
        # the bus modules that it imports.
        from rig.desktop import mutter_remote
        command = ["dbus-run-session", "--", "mutter", "--headless", "--wayland",
                   "--virtual-monitor", "%dx%d" % self.size,
                   "--", PYTHON, READY, self.ready_path, USER]
        self.remote = None
        self.launch(command, self.base_env())
        try:
            self.open_bus()
            if self.scale != 1:
                self.set_scale(self.scale)
            # After the scale: a new layout of the monitors ends a screen cast of them.
            connector = self.monitor()[0][0]
            self.remote = mutter_remote.RemoteDesktop(
                self.session["DBUS_SESSION_BUS_ADDRESS"], self.runtime, connector,
                self.size, self.folder)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        if getattr(self, "remote", None) is not None:
            self.remote.stop()
            self.remote = None
        Compositor.stop(self)

    def display_config(self, method, signature="", *args):
        """A method of mutter's display settings interface."""
        return self.bus.call(self.DISPLAY_CONFIG, "/org/gnome/Mutter/DisplayConfig",
                             self.DISPLAY_CONFIG, method, signature, *args)

    def monitor(self):
        """The virtual monitor as mutter describes it: ((connector, vendor, product,
        serial), modes, properties)."""
        return self.display_config("GetCurrentState")[1][0]

    def set_scale(self, scale):
        """Gives the virtual monitor the scale, as the display settings would."""
        serial, monitors = self.display_config("GetCurrentState")[:2]
        (connector, _, _, _), modes, _ = monitors[0]
        mode = next(mode[0] for mode in modes if (mode[1], mode[2]) == tuple(self.size))
        # One logical monitor at (0, 0), primary, untransformed, on the monitor's mode;
        # method 1 applies it for the session, without asking to keep it.
        self.display_config("ApplyMonitorsConfig", "uua(iiduba(ssa{sv}))a{sv}", serial, 1,
                            [(0, 0, float(scale), 0, True, [(connector, mode, {})])], {})

        def applied():
            return any((logical[0], logical[1], float(logical[2]), logical[3], logical[4]) ==
                       (0, 0, float(scale), 0, True)
                       for logical in self.display_config("GetCurrentState")[2])
        wait_until(applied, 10, "the monitor's scale %s" % scale)

    def screenshot(self):
        """The monitor as it is now, in device pixels: the newest frame of the screen
        cast."""
        return self.remote.screenshot()

    def window_box(self, title=CAPTION):
        """The panel's content as (left, top, width, height) in device pixels, or None
        while it shows nowhere: found in the monitor's picture by its margins, since
        mutter tells nobody but its shell where a window is. The panel's is the only
        window of the session, whatever its title."""
        return content_box(self.screenshot())

    def click(self, x, y, button=1):
        """A click at (x, y) of the panel's own Wayland window, drawn at the monitor's
        scale, through the remote desktop's pointer."""
        left, top = self.window_box()[:2]
        self.remote.move(left + x * self.scale, top + y * self.scale)
        self.remote.click(button)

    def key(self, name):
        """The key typed through the remote desktop's keyboard, into the window that has
        the focus: the one last clicked or opened."""
        self.remote.key(name)

    def close(self, panel):
        """The panel's own Wayland window gets the close request of GNOME's Alt+F4
        through the remote desktop's keyboard. An X window gets the one that mutter sends
        when a pager or a task bar asks for it (_NET_CLOSE_WINDOW), as it does for the
        title bar's button; kwin takes that request the same way."""
        if isinstance(self, Mutter) and not x_windows_of_panel(self.display):
            self.remote.key("Alt_L", "F4")
            return
        from Xlib import X, display as xdisplay, protocol
        conn = xdisplay.Display(self.display)
        try:
            root = conn.screen().root
            window = conn.create_resource_object("window", int(panel.window()))
            event = protocol.event.ClientMessage(
                window=window, client_type=conn.intern_atom("_NET_CLOSE_WINDOW"),
                data=(32, [X.CurrentTime, 2, 0, 0, 0]))
            root.send_event(event, event_mask=X.SubstructureRedirectMask |
                            X.SubstructureNotifyMask)
            conn.sync()
        finally:
            conn.close()


def x_windows_of_panel(display):
    """The panel's visible X windows on the display: none where it shows its own Wayland
    window."""
    with xwindow.connection(display) as conn:
        return [window for window in
                xwindow.windows_named(conn, CAPTION, visible_only=True)
                if (conn.create_resource_object("window", window)
                    .get_wm_class() or ("",))[0] == PROGRAM_CLASS]


# The panel's margins: the rows above its first widgets and the columns left of them,
# in its background colour, or black once it came back from full screen (it repaints
# its widgets then, not its background).
MARGINS = (BACKGROUND, (0, 0, 0))
# The panel's width in its own pixels, the least it takes on any output.
PANEL_WIDTH = 388


def content_box(shot):
    """(left, top, width, height) of the panel's content in the picture, or None: the
    first row with a run of a margin's colour at least the panel's width, that run's
    extent, and as far down as the margin's colour goes in its first column."""
    for colour in MARGINS:
        run = bytes(colour) * PANEL_WIDTH
        for y in range(shot.height):
            row = shot.region((0, y, shot.width - 1, y))
            at = row.find(run)
            while at > 0 and at % 3:
                at = row.find(run, at + 1)
            if at < 0:
                continue
            left = right = at // 3
            while right + 1 < shot.width and shot.pixel(right + 1, y) == colour:
                right += 1
            bottom = y
            while bottom + 1 < shot.height and shot.pixel(left, bottom + 1) == colour:
                bottom += 1
            return left, y, right - left + 1, bottom - y + 1
    return None


class Kwin(Compositor):
    """KDE's kwin_wayland on its virtual back end, on a session bus of its own. The rig
    sees its output through kwin's screenshot interface and drives its Wayland windows
    through kwin's fake input, both spoken by one client of the rig's (kwin_client.py),
    which a desktop file on the session's data folders authorises, as a Plasma session
    authorises its own screenshot and remote-input tools. Where a window is, and its
    close request, come from kwin's scripting.

    kwin has its screenshot interface only while it composites with OpenGL: kwin 5's
    virtual back end does with Mesa's software renderer, kwin 6's only on a DRM render
    node, and without one (a machine whose kernel has no DRM device) it draws with
    QPainter. A session there has PICTURES false: the rig then sees an X window's
    contents, and of a Wayland window only where kwin has it (window_box).

    Debian installs kwin_wayland with a file capability (to raise its limits), and a
    container whose bounding set lacks that capability refuses to run such a file at all:
    there the rig runs a copy of the same program without it."""

    TOOLS = ("kwin_wayland", "dbus-run-session", "Xwayland")
    # The rig's bus client's and kwin_client.py's
    MODULES = ("dbus",)
    PICTURES = NATIVE_INPUT = SCALES_X_WINDOWS = True
    # kwin scales an X window to the output's scale with a linear filter: twice its size
    # at scale 2, its edges between colours blended, not a sharp double.
    SMOOTHS_X_WINDOWS = True
    CLIENT = os.path.join(HERE, "kwin_client.py")

    def program(self):
        program = shutil.which("kwin_wayland")
        try:
            subprocess.run([program, "--version"], capture_output=True, timeout=10)
            return program
        except PermissionError:
            pass
        copy = os.path.join(self.folder, "kwin_wayland")
        shutil.copyfile(program, copy)
        os.chmod(copy, 0o755)
        return copy

    # What kwin logs for each decoration plugin it looks for and lacks.
    NO_DECORATION = re.compile(r'Could not locate decoration plugin "([^"]+)"')
    DECORATIONS = {"org.kde.breeze", "org.kde.kwin.aurorae"}
    # The mark of the lines that the rig's scripts print into kwin's log.
    MARK = "quivaldor-rig"
    # What the rig's client is let use. kwin matches a desktop file's Exec against the
    # executable of the program that asks, which for a Python script is the interpreter,
    # which has a desktop file of its own: the client runs on a copy of it, an executable
    # that only this entry names.
    AUTHORISED = ("[Desktop Entry]\nType=Application\nName=quivaldor test rig\n"
                  "NoDisplay=true\nExec=%s\n"
                  "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"
                  "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")

    MENU = ("<Menu><Name>Applications</Name><DefaultAppDirs/>"
            "<Include><All/></Include></Menu>\n")

    def start(self):
        session = " ".join([PYTHON, READY, self.ready_path, USER])
        # kwin takes the virtual output's size in logical pixels.
        command = ["dbus-run-session", "--", self.program(), "--virtual",
                   "--width", str(self.size[0] // self.scale),
                   "--height", str(self.size[1] // self.scale),
                   "--scale", str(self.scale), "--xwayland",
                   "--exit-with-session", session]
        self.scripts = 0
        self.client = None
        self.launch(command, self.data_env())
        # Without a decoration plugin kwin asks every Wayland client to draw its own
        # title bar, which no Plasma session does, and SDL2 then takes another path.
        if self.DECORATIONS <= set(self.NO_DECORATION.findall(self.log())):
            self.stop()
            raise AssertionError("kwin found no decoration plugin (kwin-style-breeze: "
                                 "scripts/install-deps desktops)")
        self.open_bus()
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                   WAYLAND_DISPLAY=self.session["WAYLAND_DISPLAY"],
                   DBUS_SESSION_BUS_ADDRESS=self.session["DBUS_SESSION_BUS_ADDRESS"])
        env.pop("DISPLAY", None)
        self.client = subprocess.Popen([self.interpreter, self.CLIENT], env=env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.PICTURES = self.client_answer() == ["pictures"]
        except AssertionError as err:
            raise self.failed(err) from None
        return self

    def data_env(self):
        """kwin's environment, its data folders led by one that holds the desktop file
        of the rig's client, and its settings."""
        share = os.path.join(self.folder, "share")
        os.makedirs(os.path.join(share, "applications"))
        self.interpreter = os.path.join(self.folder, "quivaldor-rig-python")
        shutil.copyfile(os.path.realpath(PYTHON), self.interpreter)
        os.chmod(self.interpreter, 0o755)
        with open(os.path.join(share, "applications", "quivaldor-rig.desktop"), "w") as f:
            f.write(self.AUTHORISED % self.interpreter)
        config = os.path.join(self.folder, "config")
        # kwin finds desktop files through the applications menu, which a Plasma
        # session brings and kwin's own packages lack on Debian 13.
        os.makedirs(os.path.join(config, "menus"))
        with open(os.path.join(config, "menus", "applications.menu"), "w") as f:
            f.write(self.MENU)
        self.write_output_config(config)
        # No screen locker after minutes without input, which would hide the windows.
        with open(os.path.join(config, "kscreenlockerrc"), "w") as f:
            f.write("[Daemon]\nAutolock=false\nLockOnResume=false\n")
        data = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
        return dict(self.base_env(), XDG_DATA_DIRS=share + ":" + data)

    def write_output_config(self, config):
        """The output's mode and scale where kwin 6 keeps what the display settings
        chose: it takes the scale from there, not from --scale, and gives an output it
        has not seen the scale 1. kwin 5 reads no such file."""
        width, height = self.size
        outputs = [{"connectorName": "Virtual-0", "scale": self.scale,
                    "mode": {"width": width, "height": height, "refreshRate": 60000}}]
        setups = [{"lidClosed": False, "outputs": [
            {"enabled": True, "outputIndex": 0, "position": {"x": 0, "y": 0},
             "priority": 0}]}]
        with open(os.path.join(config, "kwinoutputconfig.json"), "w") as f:
            json.dump([{"name": "outputs", "data": outputs},
                       {"name": "setups", "data": setups}], f)

    def stop(self):
        if getattr(self, "client", None) is not None:
            # It ends with its input.
            self.client.stdin.close()
            stop_process(self.client)
            self.client = None
        Compositor.stop(self)

    def client_command(self, line):
        self.client.stdin.write(line.encode() + b"\n")
        self.client.stdin.flush()
        return self.client_answer()

    def client_answer(self):
        answer = self.client.stdout.readline().decode()
        assert answer.split()[:1] == ["ok"], "kwin's client answered %r" % answer
        return answer.split()[1:]

    def screenshot(self):
        """The output as it is now, in device pixels. Only a session with PICTURES has
        it: whether this kwin has them is known once it runs."""
        assert self.PICTURES, "this kwin composites without OpenGL and takes no screenshots"
        width, height = map(int, self.client_command("shot"))
        pixels = self.client.stdout.read(3 * width * height)
        assert len(pixels) == 3 * width * height, "a short picture from kwin's client"
        return Shot(width, height, pixels)

    def window_box(self, title=CAPTION):
        """The window's content as (left, top, width, height) in device pixels, or None
        while there is no such window."""
        found = self.windows(title)
        if len(found) != 1:
            return None
        box = found[0]
        if "x11" in box:
            box = self.x_window_box(box["x11"])
        return tuple(int(round(box[name] * self.scale))
                     for name in ("x", "y", "width", "height"))

    def x_window_box(self, window):
        """An X window's place and size on the X screen, which kwin keeps in logical
        pixels."""
        with xwindow.connection(self.display) as conn:
            window = conn.create_resource_object("window", window)
            geometry = window.get_geometry()
            at = window.translate_coords(conn.screen().root, 0, 0)
            return {"x": -at.x, "y": -at.y, "width": geometry.width,
                    "height": geometry.height}

    def click(self, x, y, button=1):
        """A click at (x, y) of the panel's window, drawn at the output's scale, through
        kwin's fake input."""
        left, top = self.window_box()[:2]
        self.client_command("move %g %g" % (left / self.scale + x + 0.5,
                                             top / self.scale + y + 0.5))
        self.client_command("click %d" % button)

    def key(self, name):
        """The key typed into the panel's window, made the active one as a click on it
        would, through kwin's fake input."""
        self.windows(activate=True)
        self.client_command("key " + name)

    def close(self, panel):
        """The close request that kwin sends the panel's window (an X window's
        WM_DELETE_WINDOW, a Wayland one's close event) when its title bar's button is
        pressed."""
        self.close_window()

    def scripting(self, path, interface, method, signature="", *args):
        """A method of kwin's scripting interface."""
        return self.bus.call("org.kde.KWin", path, "org.kde.kwin." + interface, method,
                             signature, *args)

    def windows(self, title=CAPTION, activate=False, close=False):
        """The windows of that caption as kwin has them: their class, process and the
        place and size of their contents in logical pixels. With activate, kwin makes
        each the active window; with close, it sends each the close request of its title
        bar's button. Asked through kwin's scripting interface, as a desktop's own
        scripts ask."""
        self.scripts += 1
        name = "%s-%d" % (self.MARK, self.scripts)
        path = os.path.join(self.folder, name + ".js")
        tag = "%s " % name
        with open(WINDOWS_SCRIPT) as f:
            script = f.read()
        with open(path, "w") as f:
            f.write("const rig = %s;\n" % json.dumps(
                {"caption": title, "activate": activate, "close": close, "tag": tag}))
            f.write(script)
        number = int(self.scripting("/Scripting", "Scripting", "loadScript", "ss", path,
                                    name))
        assert number >= 0, "kwin did not load the script %s" % path
        # kwin 6 puts a loaded script under /Scripting, kwin 5 at the root.
        for script_path in ("/Scripting/Script%d" % number, "/%d" % number):
            try:
                self.scripting(script_path, "Script", "run")
                break
            except self.bus.Error:
                continue
        else:
            raise AssertionError("kwin did not run the script %s" % path)
        # kwin's log line of a script's console.info.
        line_tag = "js: " + tag

        def reports():
            values = [json.loads(line[len(line_tag):]) for line in self.log().splitlines()
                      if line.startswith(line_tag)]
            return values if values and values[-1] is None else None
        try:
            return wait_until(reports, 10, "kwin's script %s" % name)[:-1]
        except AssertionError as err:
            raise AssertionError("%s; kwin's log ends: %s" % (err, self.log()[-1000:])) \
                from None
        finally:
            self.scripting("/Scripting", "Scripting", "unloadScript", "s", name)

    def close_window(self, title=CAPTION):
        """The close request that kwin sends the windows of that caption when their
        title bar's button is pressed."""
        self.windows(title, close=True)


# The pointer shapes that a compositor shows over a desktop and a window.
POINTER_NAMES = ("default", "left_ptr")


def write_clear_pointers(folder):
    """An Xcursor theme's pointers, each one image of one clear pixel."""
    os.makedirs(folder)
    image_type, size = 0xfffd0002, 24
    # The file's header, one table entry, then the image: its header and its pixel.
    data = struct.pack("<4sIII", b"Xcur", 16, 0x10000, 1)
    data += struct.pack("<III", image_type, size, 16 + 12)
    data += struct.pack("<IIIIIIIIII", 36, image_type, size, 1, 1, 1, 0, 0, 0, 0)
    for name in POINTER_NAMES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


class CannotRun(Exception):
    """The compositor is installed but cannot run on this machine; says why."""


class Labwc(Sway):
    """labwc, the stacking compositor of Raspberry Pi OS's desktop, on wlroots' headless
    back end with its software renderer, driven as sway is: its virtual pointer and
    keyboard (virtual_input.py) and its pictures through grim. Its output takes its mode
    and scale as a display settings tool gives them, through wlroots' output management
    (wlr-randr), and a wallpaper (swaybg, as a desktop starts one): labwc draws none,
    and the output's black would meet the panel's own black margins after F2. labwc tells nobody where a
    window is: the rig finds the panel in the output's picture, as on mutter. Its close
    request is labwc's Alt+F4, typed through the virtual keyboard."""

    TOOLS = ("labwc", "wlr-randr", "swaybg", "Xwayland", "grim")
    # labwc scales an X window with wlroots' default filter, bilinear: right-sized, soft.
    SMOOTHS_X_WINDOWS = True
    WALLPAPER = "#3a6ea5"
    RC = ("<?xml version=\"1.0\"?>\n<labwc_config>\n"
          "  <keyboard>\n    <keybind key=\"A-F4\"><action name=\"Close\"/></keybind>\n"
          "  </keyboard>\n</labwc_config>\n")

    def start(self):
        config = os.path.join(self.folder, "labwc")
        os.mkdir(config)
        with open(os.path.join(config, "rc.xml"), "w") as f:
            f.write(self.RC)
        command = " ".join([PYTHON, READY, self.ready_path, USER])
        self.input = None
        self.launch(["labwc", "--config-dir", config, "--startup", command],
                    self.wlroots_env())
        try:
            self.set_output()
            self.wallpaper = subprocess.Popen(
                ["swaybg", "--mode", "solid_color", "--color", self.WALLPAPER],
                env=self.client_env(), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            self.start_input()
            wait_until(lambda: self.screenshot().pixel(0, 0) != (0, 0, 0), 10,
                       "the wallpaper")
        except BaseException:
            self.stop()
            raise
        return self

    def wlroots_env(self):
        """The compositor's environment: wlroots headless, and a pointer theme whose
        pointer is one clear pixel, as the output's picture is to show no pointer."""
        icons = os.path.join(self.folder, "icons")
        write_clear_pointers(os.path.join(icons, "clear", "cursors"))
        return dict(self.base_env(), WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                    WLR_LIBINPUT_NO_DEVICES="1", XCURSOR_PATH=icons,
                    XCURSOR_THEME="clear")

    def set_output(self):
        name = re.match(r"(\S+)", self.randr()).group(1)
        self.randr("--output", name, "--custom-mode", "%dx%d" % self.size,
                   "--scale", str(self.scale))
        wait_until(lambda: "Scale: %.6f" % self.scale in self.randr(), 10,
                   "the output's scale %s" % self.scale)

    def randr(self, *args):
        return subprocess.run(["wlr-randr"] + list(args), env=self.client_env(),
                              capture_output=True, text=True, timeout=10,
                              check=True).stdout

    def start_input(self):
        """The virtual pointer and keyboard, there before any window."""
        self.input = subprocess.Popen(
            [PYTHON, INPUT] + [str(int(n / self.scale)) for n in self.size],
            env=self.client_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True)
        assert self.input.stdout.readline() == "ok\n", "no virtual pointer and keyboard"

    def stop(self):
        if getattr(self, "wallpaper", None) is not None:
            stop_process(self.wallpaper)
            self.wallpaper = None
        Sway.stop(self)

    def client_env(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                   WAYLAND_DISPLAY=self.session["WAYLAND_DISPLAY"])
        env.pop("DISPLAY", None)
        return env

    def window_box(self, title=CAPTION):
        """The panel's content as (left, top, width, height) in device pixels, or None
        while it shows nowhere. An X window's from the X screen, whose pixels are the
        output's logical ones (its picture's outermost pixels are blends with the border);
        the panel's own Wayland window found in the output's picture by its margins. The
        panel's is the only window of the session."""
        windows = x_windows_of_panel(self.display)
        if windows:
            with xwindow.connection(self.display) as conn:
                window = conn.create_resource_object("window", windows[0])
                geometry = window.get_geometry()
                at = window.translate_coords(conn.screen().root, 0, 0)
            return tuple(int(round(n * self.scale)) for n in (
                -at.x, -at.y, geometry.width, geometry.height))
        return content_box(self.screenshot())

    def key(self, name):
        """The key typed through the virtual keyboard, into the window that has the
        focus: the one last clicked or opened."""
        self.input_command("key " + name)

    def close(self, panel):
        """The close request of labwc's Alt+F4, to the window that has the focus."""
        self.input_command("key Alt_L+F4")


class Wayfire(Labwc):
    """wayfire, the compositor of Raspberry Pi OS's earlier desktop, on wlroots' headless
    back end, driven as labwc is; its output's mode and scale, its close binding (Alt+F4)
    and the command that says the session is ready come from its configuration file.
    wayfire draws only through OpenGL ES on a DRM render node: on a machine without one
    it ends at once, and CannotRun says so. The rig's own machines have none, so past
    that end this session is untried."""

    TOOLS = ("wayfire", "Xwayland", "grim")
    CONFIG = ("[core]\nplugins = autostart\nxwayland = true\n"
              "close_top_view = <alt> KEY_F4\n\n"
              "[autostart]\nautostart_wf_shell = false\nready = %s\n\n"
              "[output:HEADLESS-1]\nmode = %dx%d@60000\nscale = %s\n")
    NO_RENDER_NODE = "Failed to get DRM file descriptor"

    def start(self):
        config = os.path.join(self.folder, "wayfire.ini")
        with open(config, "w") as f:
            f.write(self.CONFIG % ((" ".join([PYTHON, READY, self.ready_path, USER]),) +
                                   self.size + (self.scale,)))
        self.input = None
        env = self.wlroots_env()
        env.pop("WLR_RENDERER")
        try:
            self.launch(["wayfire", "--config", config], env)
        except AssertionError as err:
            if self.NO_RENDER_NODE in str(err):
                raise CannotRun("wayfire draws only through OpenGL ES on a DRM render "
                                "node, and this machine has none") from None
            raise
        try:
            self.start_input()
        except BaseException:
            self.stop()
            raise
        return self


class Panel(xwindow.Panel):
    """A run of the panel in a desktop session (xwindow.Panel's options), its window found
    among the visible windows of its caption by its class: mutter's frames of X windows
    (drawn by a client of its own) carry the caption too, and SDL2 keeps a hidden window
    of the same name."""

    def __init__(self, program, **options):
        xwindow.Panel.__init__(self, program, visible_only=True, **options)

    def _search(self):
        found = wait_until(lambda: x_windows_of_panel(self.display), self.timeout,
                           "a window of class %s" % PROGRAM_CLASS)
        assert len(found) == 1, found
        self._window = found[0]
        return self._window


KINDS = {"sway": Sway, "mutter": Mutter, "kwin": Kwin, "labwc": Labwc,
         "wayfire": Wayfire}


def start(name, scale=1):
    """A started compositor of the named kind at the output scale."""
    return KINDS[name](scale).start()

