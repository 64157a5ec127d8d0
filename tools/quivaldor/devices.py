"""What the kernel says of a device, and the check that a device can serve as the board's
port. Decided from the device's status and the kernel's tables (sysfs, /proc); the one
open is the last check, on a descriptor held since the name was looked up."""

import errno
import fcntl
import os
import stat
import struct
import termios

from quivaldor import pty_owner
from quivaldor.oneline import shown
from quivaldor.telling import ME, Refusal
from quivaldor.users import may_open, permission_fix

HINT = "see the serial devices present with: %s --list-ports" % ME
# Character device majors of the kernel's tty layer that are never a serial line.
TTYAUX_MAJOR = 5          # /dev/tty, /dev/console, /dev/ptmx
TTY_MAJOR = 4             # minors below 64 are the virtual consoles, the rest ttyS
FIRST_SERIAL_MINOR = 64
TIOCGEXCL = 0x80045440    # _IOR('T', 0x40, int): whether the tty is in exclusive mode
TTYAUX_NAMES = {0: "the terminal of whoever opens it", 1: "the system console",
                2: "the pseudo-terminal multiplexer"}


def read_attr(folder, name):
    try:
        with open(os.path.join(folder, name)) as f:
            return f.read().strip()
    except OSError:
        return ""


def file_kind(mode):
    for test, kind in ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISREG, "a regular file"), (stat.S_ISSOCK, "a socket"),
                       (stat.S_ISBLK, "a block device")):
        if test(mode):
            return kind
    return "no device"


class Kernel:
    """The kernel's tables as read from sysfs and /proc at the folders given (a test's own
    sysfs lets a pseudo-terminal stand in for the console)."""

    def __init__(self, sysfs="/sys", proc="/proc"):
        self.sysfs = sysfs
        self.proc = proc

    def consoles(self):
        """The device numbers of the system's active consoles."""
        devices = set()
        tty = os.path.join(self.sysfs, "class", "tty")
        for name in read_attr(os.path.join(tty, "console"), "active").split():
            major, sep, minor = read_attr(os.path.join(tty, name), "dev").partition(":")
            if sep and major.isdigit() and minor.isdigit():
                devices.add(os.makedev(int(major), int(minor)))
        return devices

    def tty_folder(self, rdev):
        """The sysfs folder of the tty with that device number, or None when it is no tty."""
        node = os.path.join(self.sysfs, "dev", "char", "%d:%d" % (os.major(rdev),
                                                                 os.minor(rdev)))
        if not os.path.exists(node):
            return None
        folder = os.path.realpath(node)
        return folder if os.path.basename(os.path.dirname(folder)) == "tty" else None

    def pty_problem(self, st):
        """Why a pty is no board's line, or None: it is a session's terminal, or its other
        side is held by no process this launcher can see (the launcher then runs in a PID
        namespace of its own, and a session out of its sight may use the pty)."""
        owner = pty_owner.session_process(st, self.proc)
        if owner is not None:
            return "the terminal of a session (process %d), not a serial line" % owner
        holder, hidden = pty_owner.master_holder(st, self.proc)
        if holder is None and not hidden:
            return ("a pseudo-terminal whose other side no process in sight holds (is the "
                    "launcher in a PID namespace of its own?), so it may be a session's "
                    "terminal; start the launcher where the program that serves the pty runs")
        return None

    def not_serial(self, st):
        """Why a device with this status is no serial line the panel may use, or None.
        Decided from the status and the kernel's tables alone: nothing is opened."""
        if not stat.S_ISCHR(st.st_mode):
            return "%s, not a serial line" % file_kind(st.st_mode)
        rdev = st.st_rdev
        major, minor = os.major(rdev), os.minor(rdev)
        if rdev in self.consoles():
            return ("the system console (the kernel's active console): the panel's probe "
                    "would go to the console; choose the board's own device")
        if major == TTYAUX_MAJOR:
            return "%s, not a serial line" % TTYAUX_NAMES.get(minor, "no serial line")
        if major == TTY_MAJOR and minor < FIRST_SERIAL_MINOR:
            return "a virtual console, not a serial line"
        if pty_owner.is_pty_slave(rdev):
            return self.pty_problem(st)
        tty = self.tty_folder(rdev)
        if tty is None:
            return ("a character device that is no tty (%d:%d), not a serial line"
                    % (major, minor))
        if not os.path.exists(os.path.join(self.sysfs, "class", "tty",
                                           os.path.basename(tty), "device")):
            return "a tty with no serial driver behind it, not a serial line"
        return None

    def description(self, st):
        """What the kernel says the serial device with the given status is: USB vendor and
        product where there are any, else its driver; an empty text when sysfs knows
        nothing. Found by the device number, so a name that was bound elsewhere is still
        told right."""
        tty = self.tty_folder(st.st_rdev)
        if tty is None:
            return ""
        device = os.path.join(tty, "device")
        here = os.path.realpath(device)
        driver = ""
        while os.path.exists(device) and here.startswith(os.path.join(self.sysfs,
                                                                      "devices") + "/"):
            vendor = read_attr(here, "idVendor")
            if vendor:
                words = ["USB %s:%s" % (vendor, read_attr(here, "idProduct"))]
                words += [w for w in (read_attr(here, "manufacturer"),
                                      read_attr(here, "product")) if w]
                return " ".join(words)
            name = os.path.basename(os.path.realpath(os.path.join(here, "driver")))
            # The serial core's own port and controller drivers say nothing of the hardware.
            if not driver and os.path.exists(os.path.join(here, "driver")) and \
                    name not in ("port", "ctrl"):
                driver = name
            here = os.path.dirname(here)
        words = ["driver " + driver] if driver else []
        if st.st_rdev in self.consoles():
            words.append("the system console")
        # A serial core port of type 0 has no UART behind it: such names exist on every PC.
        if read_attr(tty, "type") == "0":
            words.append("no UART behind it")
        return ", ".join(words)


# A device is held on a descriptor of its own (O_PATH) from the moment its name is looked
# up; every later check and the private /dev's bind reach that very object.

def handle(held):
    """The name under /proc by which the object of a held descriptor is reached again."""
    return "/proc/self/fd/%d" % held


def held_name(held):
    """The name the kernel gives a held object, for the lines that name it."""
    try:
        return os.readlink(handle(held))
    except OSError:
        return "?"


def gone(held):
    """Whether a held object went away: the node of an unplugged device, a pty whose other
    side closed. Its name may already stand for another one."""
    try:
        return os.fstat(held).st_nlink == 0
    except OSError:
        return True


def try_open(held, st):
    """Opens the held device once, without taking it as a terminal, and puts its line
    settings back as they were: the reason it cannot be used and its status, or None."""
    try:
        fd = os.open(handle(held), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as err:
        if err.errno in (errno.EACCES, errno.EPERM):
            return "permission denied; " + permission_fix(held_name(held), st), os.EX_NOPERM
        if err.errno == errno.EBUSY:
            return "in use by another program; close it and start again", os.EX_TEMPFAIL
        if err.errno in (errno.ENXIO, errno.ENODEV, errno.EIO):
            return "no hardware answers behind it (unplugged?); " + HINT, os.EX_NOINPUT
        return "cannot be opened: %s; %s" % (err.strerror, HINT), os.EX_NOINPUT
    try:
        if not os.isatty(fd):
            return "not a terminal, not a serial line; " + HINT, os.EX_NOINPUT
        # Root opens a line that another program holds in exclusive mode: it is told so as
        # anyone else is, and nothing reaches the holder's line.
        exclusive = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, struct.pack("i", 0)))[0]
        if exclusive:
            return "in use by another program; close it and start again", os.EX_TEMPFAIL
        # The line is closed with the settings it had when it was opened, whatever the
        # check did in between.
        settings = termios.tcgetattr(fd)
        termios.tcsetattr(fd, termios.TCSANOW, settings)
    except (OSError, termios.error):
        return "no hardware answers behind it (unplugged?); " + HINT, os.EX_NOINPUT
    finally:
        os.close(fd)
    return None


def check_device(device, label, kernel):
    """A descriptor (O_PATH) on the device named, which is what the panel gets, and the
    device's status, when it can serve as the board's port; otherwise a Refusal with the
    reason. The name is looked up once: links and .. as the kernel follows them."""
    try:
        held = os.open(device, os.O_PATH | os.O_CLOEXEC)
        st = os.fstat(held)
    except OSError as err:
        raise Refusal("%s: %s; %s" % (label, err.strerror, HINT), os.EX_NOINPUT)
    real = held_name(held)
    if os.fsencode(real) != device:
        label = "%s (%s)" % (label, shown(real))
    reason = kernel.not_serial(st)
    if reason is not None:
        raise Refusal("%s: %s; %s" % (label, reason, HINT), os.EX_NOINPUT)
    if not may_open(handle(held)):
        raise Refusal("%s: permission denied; %s" % (label, permission_fix(real, st)),
                      os.EX_NOPERM)
    problem = try_open(held, st)
    if problem is not None:
        raise Refusal("%s: %s" % (label, problem[0]), problem[1])
    return held, st
