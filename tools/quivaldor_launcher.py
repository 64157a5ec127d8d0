#!/usr/bin/python3
"""Starts the radio panel from the folder that holds it, its font and panel_facts.py.

    quivaldor_launcher.py FOLDER [--port DEVICE | --list-ports | --demo] [--version]

The installed quivaldor-sdl is a wrapper of a few lines that hands this program its install
folder; in the tree the folder is the build folder. The program itself looks for the board on
its fixed list of serial names. This launcher adds what a desk with other equipment needs:
--port DEVICE (or QUIVALDOR_PORT) runs the panel in a private /dev where DEVICE is its only
serial name, shown as the first name of its list, so no other device receives a byte. A device
is resolved once and checked without being opened: only a serial line is taken, and the
system's console never is. --list-ports tells what is present and whether this user may open
it. Without --port, names of the list that this user may not open are reported before the
search, and the console, when it is one of them, is left out of the search.

Every refusal is one line on standard error; when standard error is no terminal (a start from
the desktop's menu) the line is also shown in a message window and sent to the system log, and
so is a demo's failure to make its private /dev. Whatever fails ends in one such line with a
status of the launcher's table, never a traceback.

The device is checked on a descriptor of its own (O_PATH), kept until the panel starts: the
private /dev binds the name that object has, and before the panel starts the launcher checks
there that the bound port is that very object, still present, so the panel never gets another
one that took its name since.
The panel dies with the launcher (a parent-death signal), gets the terminations the launcher
gets, and starts with the signal dispositions the launcher was started with and only the three
standard descriptors.
"""

import argparse
import ctypes
import errno
import fcntl
import glob
import grp
import html
import os
import pwd
import shutil
import signal
import stat
import struct
import subprocess
import sys
import termios
import textwrap

from quivaldor import displaycheck, ending, portns, pty_owner
from quivaldor.oneline import shown
from quivaldor import facts as panel_facts

HERE = os.path.dirname(os.path.abspath(__file__))

ME = "quivaldor-sdl"
PROGRAM = "quivaldor_sdl"
DEMO = os.path.join(HERE, "demo")
ENV_PORT = "QUIVALDOR_PORT"
# Only the launcher's tests point this elsewhere: the kernel's tty facts (which line is the
# console) read from a folder of their own, so a pseudo-terminal can stand in for it.
SYS = os.environ.get("QUIVALDOR_TEST_SYSFS", "/sys")
PROC = "/proc"
OTHER_PATTERNS = ("/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyAMA*")
BY_ID = "/dev/serial/by-id"
HINT = "see the serial devices present with: %s --list-ports" % ME
HELP_WIDTH = 79

# The launcher's own statuses, sysexits.h's; 0 to 3 are the program's.
STATUSES = (
    (os.EX_USAGE, "usage error"),
    (os.EX_NOINPUT, "the device cannot be used: missing, not a serial line, the system console, "
                 "somebody's terminal, or gone"),
    (os.EX_UNAVAILABLE, "the panel could not be started: its private /dev could not be made, "
                     "the program is missing, or no window can open"),
    (os.EX_SOFTWARE, "the panel was ended by a signal (the line names it), or the launcher "
                  "failed in a way it does not foresee"),
    (os.EX_TEMPFAIL, "the device is in use by another program (held in exclusive mode, also for "
                  "root)"),
    (os.EX_NOPERM, "you may not open the device"),
)

# Character device majors of the kernel's tty layer that are never a serial line.
TTYAUX_MAJOR = 5          # /dev/tty, /dev/console, /dev/ptmx
TTY_MAJOR = 4             # minors below 64 are the virtual consoles, the rest ttyS
FIRST_SERIAL_MINOR = 64
TIOCGEXCL = 0x80045440    # _IOR('T', 0x40, int): whether the tty is in exclusive mode
PR_SET_PDEATHSIG = 1
# Terminations that the launcher passes on to the panel; any other signal that ends the
# launcher ends the panel through its parent-death signal.
PASSED_ON = (signal.SIGTERM, signal.SIGHUP)
# The dispositions the launcher was started with, which the panel gets back: Python itself
# ignores SIGPIPE and SIGXFSZ, which a program of its own never inherits ignored.
STARTED_WITH = {sig: signal.getsignal(sig) for sig in (signal.SIGINT, signal.SIGTERM,
                                                       signal.SIGHUP)}
STARTED_WITH.update({signal.SIGPIPE: signal.SIG_DFL, signal.SIGXFSZ: signal.SIG_DFL})
STARTED_MASK = signal.pthread_sigmask(signal.SIG_BLOCK, [])
TTYAUX_NAMES = {0: "the terminal of whoever opens it", 1: "the system console",
                2: "the pseudo-terminal multiplexer"}
UDEV_RULES = "/etc/udev/rules.d/60-quivaldor-port.rules"
SERIAL_GROUP = "dialout"
# Message windows, the first one present is used: the command line for a text.
# notify-send's body is markup, and kdialog takes a text that looks like markup as such:
# both get it escaped, kdialog inside <qt> so that it is read as markup whatever it holds.
NOTIFIERS = (
    ("notify-send", lambda text: ["--app-name=" + ME, "--urgency=critical", ME,
                                  html.escape(text, quote=False)]),
    ("zenity", lambda text: ["--error", "--no-markup", "--title=" + ME, "--text=" + text]),
    ("kdialog", lambda text: ["--title", ME, "--error",
                              "<qt>%s</qt>" % html.escape(text, quote=False)]),
    ("xmessage", lambda text: ["-center", text]),
)


# Saying things

# Whether the launcher was started with a standard error to write to; without one, lines go
# only where a start from the menu shows them, never to standard output.
STDERR_OPEN = True


def say(line):
    """One line on standard error; a standard error that went away loses it."""
    if not STDERR_OPEN:
        return
    try:
        os.write(2, (line + "\n").encode("utf-8", "backslashreplace"))
    except OSError:
        pass


def note(text):
    say("%s: %s" % (ME, text))


def start_detached(command):
    """Starts a command that the launcher does not wait for; whether it could be started."""
    path = shutil.which(command[0])
    if path is None:
        return False
    try:
        subprocess.Popen([path] + command[1:], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    except (OSError, ValueError, subprocess.SubprocessError):
        return False
    return True


def show_elsewhere(line):
    """The line in a message window and in the system log, for a start without a terminal."""
    for name, arguments in NOTIFIERS:
        if start_detached([name] + arguments(line)):
            break
    start_detached(["logger", "-t", ME, "-p", "user.err", "--", line])


def refuse(text, status):
    """Ends the launcher with one line and its status."""
    line = "%s: %s" % (ME, text)
    say(line)
    if not STDERR_OPEN or not os.isatty(2):
        show_elsewhere(line)
    sys.exit(status)


# Users and groups

def user_name():
    return owner_name(os.getuid())


def owner_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def group_name(gid):
    try:
        return grp.getgrgid(gid).gr_name
    except KeyError:
        return str(gid)


def listed_in_group(gid):
    """Whether the user database puts this user in the group (as a member or by default)."""
    try:
        if pwd.getpwuid(os.getuid()).pw_gid == gid:
            return True
        return user_name() in grp.getgrgid(gid).gr_mem
    except KeyError:
        return False


def udev_rule(path):
    return ('SUBSYSTEM=="tty", KERNEL=="%s", GROUP="%s", MODE="0660"'
            % (os.path.basename(path), SERIAL_GROUP))


def permission_fix(path, st):
    """What lets this user open the device: one phrase that follows its owner, group and
    mode. A group that may not read and write it, or the group root, is no way in."""
    group_may = st.st_mode & 0o060 == 0o060 and st.st_gid != 0
    if not group_may and pty_owner.is_pty_slave(st.st_rdev):
        # udev makes no pseudo-terminal, so no rule of its changes one.
        return ("no group may open it (owner %s, group %s, mode %04o); a pseudo-terminal "
                "belongs to the program that made it: run that program as yourself, or "
                "have it give the pty to you" % (owner_name(st.st_uid), group_name(st.st_gid),
                                                 stat.S_IMODE(st.st_mode)))
    if not group_may:
        return ("no group may open it (owner %s, group %s, mode %04o); a udev rule gives it "
                "to the group %s: put the line %s in %s, then run sudo udevadm trigger"
                % (owner_name(st.st_uid), group_name(st.st_gid), stat.S_IMODE(st.st_mode),
                   SERIAL_GROUP, udev_rule(path), UDEV_RULES))
    group = group_name(st.st_gid)
    if st.st_gid in os.getgroups() or st.st_gid == os.getegid():
        return "you are in its group %s, yet the system denies it" % group
    if listed_in_group(st.st_gid):
        return ("you are in group %s, but this session started before that: log out and "
                "in again" % group)
    return ("the device belongs to group %s: sudo adduser %s %s, then log out and in again"
            % (group, user_name(), group))


def may_open(path):
    """Whether this user's permissions let them open the device for reading and writing.
    Nothing is opened: an open alone resets many boards."""
    return os.access(path, os.R_OK | os.W_OK)


def handle(held):
    """The name under /proc by which the object of a held descriptor is reached again."""
    return "/proc/self/fd/%d" % held


# What the kernel says of a device

def read_attr(folder, name):
    try:
        with open(os.path.join(folder, name)) as f:
            return f.read().strip()
    except OSError:
        return ""


def console_devices():
    """The device numbers of the system's active consoles."""
    devices = set()
    for name in read_attr(os.path.join(SYS, "class", "tty", "console"), "active").split():
        number = read_attr(os.path.join(SYS, "class", "tty", name), "dev")
        major, sep, minor = number.partition(":")
        if sep and major.isdigit() and minor.isdigit():
            devices.add(os.makedev(int(major), int(minor)))
    return devices


def sysfs_tty(rdev):
    """The sysfs folder of the tty with that device number, or None when it is no tty."""
    node = os.path.join(SYS, "dev", "char", "%d:%d" % (os.major(rdev), os.minor(rdev)))
    if not os.path.exists(node):
        return None
    folder = os.path.realpath(node)
    return folder if os.path.basename(os.path.dirname(folder)) == "tty" else None


def file_kind(mode):
    for test, kind in ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISREG, "a regular file"), (stat.S_ISSOCK, "a socket"),
                       (stat.S_ISBLK, "a block device")):
        if test(mode):
            return kind
    return "no device"


def pty_problem(st):
    """Why a pty is no board's line, or None: it is a session's terminal, or its other side
    is held by no process this launcher can see (the launcher then runs in a PID namespace
    of its own, and a session out of its sight may use the pty)."""
    owner = pty_owner.session_process(st, PROC)
    if owner is not None:
        return "the terminal of a session (process %d), not a serial line" % owner
    holder, hidden = pty_owner.master_holder(st, PROC)
    if holder is None and not hidden:
        return ("a pseudo-terminal whose other side no process in sight holds (is the "
                "launcher in a PID namespace of its own?), so it may be a session's "
                "terminal; start the launcher where the program that serves the pty runs")
    return None


def not_serial(st):
    """Why a device with this status is no serial line the panel may use, or None.
    Decided from the status and the kernel's tables alone: nothing is opened."""
    if not stat.S_ISCHR(st.st_mode):
        return "%s, not a serial line" % file_kind(st.st_mode)
    rdev = st.st_rdev
    major, minor = os.major(rdev), os.minor(rdev)
    if rdev in console_devices():
        return ("the system console (the kernel's active console): the panel's probe would "
                "go to the console; choose the board's own device")
    if major == TTYAUX_MAJOR:
        return "%s, not a serial line" % TTYAUX_NAMES.get(minor, "no serial line")
    if major == TTY_MAJOR and minor < FIRST_SERIAL_MINOR:
        return "a virtual console, not a serial line"
    if pty_owner.is_pty_slave(rdev):
        return pty_problem(st)
    tty = sysfs_tty(rdev)
    if tty is None:
        return "a character device that is no tty (%d:%d), not a serial line" % (major, minor)
    name = os.path.basename(tty)
    if not os.path.exists(os.path.join(SYS, "class", "tty", name, "device")):
        return "a tty with no serial driver behind it, not a serial line"
    return None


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


def held_name(held):
    """The name the kernel gives a held object, for the lines that name it."""
    try:
        return os.readlink(handle(held))
    except OSError:
        return "?"


def check_device(device, label):
    """A descriptor (O_PATH) on the device named, which is what the panel gets, and the
    device's status, when it can serve as the board's port; otherwise the launcher ends with
    the reason. The name is looked up once: links and .. as the kernel follows them."""
    try:
        held = os.open(device, os.O_PATH | os.O_CLOEXEC)
        st = os.fstat(held)
    except OSError as err:
        refuse("%s: %s; %s" % (label, err.strerror, HINT), os.EX_NOINPUT)
    real = held_name(held)
    if os.fsencode(real) != device:
        label = "%s (%s)" % (label, shown(real))
    reason = not_serial(st)
    if reason is not None:
        refuse("%s: %s; %s" % (label, reason, HINT), os.EX_NOINPUT)
    if not may_open(handle(held)):
        refuse("%s: permission denied; %s" % (label, permission_fix(real, st)), os.EX_NOPERM)
    problem = try_open(held, st)
    if problem is not None:
        refuse("%s: %s" % (label, problem[0]), problem[1])
    return held, st


# --list-ports and the warnings before the search

def sysfs_description(st):
    """What the kernel says the serial device with the given status is: USB vendor and
    product where there are any, else its driver; an empty text when sysfs knows nothing.
    Found by the device number, so a name that was bound elsewhere is still told right."""
    tty = sysfs_tty(st.st_rdev)
    if tty is None:
        return ""
    device = os.path.join(tty, "device")
    here = os.path.realpath(device)
    driver = ""
    while os.path.exists(device) and here.startswith(os.path.join(SYS, "devices") + "/"):
        vendor = read_attr(here, "idVendor")
        if vendor:
            words = ["USB %s:%s" % (vendor, read_attr(here, "idProduct"))]
            words += [w for w in (read_attr(here, "manufacturer"), read_attr(here, "product")) if w]
            return " ".join(words)
        name = os.path.basename(os.path.realpath(os.path.join(here, "driver")))
        # The serial core's own port and controller drivers say nothing of the hardware.
        if not driver and os.path.exists(os.path.join(here, "driver")) and \
                name not in ("port", "ctrl"):
            driver = name
        here = os.path.dirname(here)
    words = ["driver " + driver] if driver else []
    if st.st_rdev in console_devices():
        words.append("the system console")
    # A serial core port of type 0 has no UART behind it: such names exist on every PC.
    if read_attr(tty, "type") == "0":
        words.append("no UART behind it")
    return ", ".join(words)


def present_ports(facts):
    """Every serial name to list: the panel's own first, then the others, sorted."""
    names = [p for p in facts.PORTS if os.path.lexists(p)]
    others = set()
    for pattern in OTHER_PATTERNS:
        others.update(glob.glob(pattern))
    names += sorted(others - set(names))
    names += sorted(glob.glob(os.path.join(BY_ID, "*")))
    return names


def describe(path, facts):
    """One line of the port list."""
    words = [shown(path)]
    if os.path.islink(path):
        words.append("-> " + shown(os.path.realpath(path)))
    if path in facts.PORTS:
        words.append("(on the panel's list)")
    try:
        st = os.stat(path)
    except OSError as err:
        return " ".join(words + ["- " + err.strerror])
    what = sysfs_description(st) if stat.S_ISCHR(st.st_mode) else "not a character device"
    if what:
        words.append("- " + what)
    if may_open(path):
        words.append("- you may open it")
    else:
        words.append("- you may not open it; " + permission_fix(os.path.realpath(path), st))
    return " ".join(words)


def list_ports(facts):
    names = present_ports(facts)
    if not names:
        print("No serial device present.")
    for path in names:
        print(describe(path, facts))
    return 0


def warn_unopenable(facts):
    """One line for every name of the panel's list that exists but that this user may not
    open."""
    for path in facts.PORTS:
        try:
            st = os.stat(path)
        except OSError:
            continue
        if not may_open(path):
            note("%s exists, but you may not open it, so the panel cannot use it; %s"
                 % (path, permission_fix(os.path.realpath(path), st)))


# Running the panel

LIBC = ctypes.CDLL(None, use_errno=True)
# The panel's process id once it is started, and the signals passed on to it.
PANEL = []
PASSED = []


def gone(held):
    """Whether a held object went away: the node of an unplugged device, a pty whose other
    side closed. Its name may already stand for another one."""
    try:
        return os.fstat(held).st_nlink == 0
    except OSError:
        return True


def private_dev_failure(report, sources):
    """The line and status for a panel that could not be started in its private /dev, from
    the child's report (stage and text, bytes) and the (label, held descriptor) of each
    device: the device that went away since it was checked, else what went wrong."""
    stage, _, text = report.partition(b"\n")
    text = shown(text)
    if stage == b"exec":
        return "the panel cannot be started: %s" % text, os.EX_UNAVAILABLE
    for label, held in sources:
        if gone(held):
            return ("%s went away before the panel started (unplugged?); plug it in and "
                    "start again" % label, os.EX_NOINPUT)
    if stage == b"verify":
        return ("%s; start again" % text, os.EX_NOINPUT)
    if stage == b"namespace" and os.geteuid() != 0:
        advice = portns.userns_advice(PROC)
        if advice is not None:
            return "the panel's private /dev needs " + advice, os.EX_UNAVAILABLE
        return ("the panel's private /dev could not be made (%s): it needs unprivileged "
                "user namespaces, which this system does not give (a container?)" % text,
                os.EX_UNAVAILABLE)
    return "the panel's private /dev could not be made: %s" % text, os.EX_UNAVAILABLE


def failure_text(err):
    """What failed, as bytes for the report: an error of the system with the name it was
    about, or the text of any other."""
    if isinstance(err, OSError) and err.strerror:
        if err.filename is not None:
            return os.fsencode(err.filename) + b": " + err.strerror.encode()
        return err.strerror.encode()
    return os.fsencode(str(err))


def pass_on(number, frame):
    """A termination of the launcher becomes one of the panel, which then quits through its
    own shutdown; the launcher ends with it."""
    PASSED.append(number)
    if PANEL:
        try:
            os.kill(PANEL[0], signal.SIGTERM)
        except OSError:
            pass


def die_with(launcher):
    """The child is killed when the launcher ends, whatever ends it; a launcher that ended
    before this took effect ends the child here."""
    LIBC.prctl(ctypes.c_int(PR_SET_PDEATHSIG), ctypes.c_ulong(signal.SIGKILL),
               ctypes.c_ulong(0), ctypes.c_ulong(0), ctypes.c_ulong(0))
    if os.getppid() != launcher:
        os._exit(os.EX_SOFTWARE)


def clean_start():
    """The panel starts with the signal dispositions and mask the launcher was started with;
    every descriptor beyond the three standard ones closes when it starts (prepare_process)."""
    for sig, disposition in STARTED_WITH.items():
        signal.signal(sig, signal.SIG_IGN if disposition == signal.SIG_IGN else signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, STARTED_MASK)


def start_child(child_main):
    """Forks a child that runs child_main, which starts a program or ends the child. The
    handlers that pass terminations on are in place before the fork, and those signals are
    held back until the child's id is known: no moment is left in which one ends the
    launcher and leaves the child running."""
    # Ctrl-C reaches the panel from the terminal itself, in the launcher's process group.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    for sig in PASSED_ON:
        if STARTED_WITH[sig] != signal.SIG_IGN:
            signal.signal(sig, pass_on)
    launcher = os.getpid()
    signal.pthread_sigmask(signal.SIG_BLOCK, PASSED_ON)
    child = os.fork()
    if child == 0:
        try:
            die_with(launcher)
            child_main()
        finally:
            os._exit(os.EX_SOFTWARE)
    PANEL.append(child)
    signal.pthread_sigmask(signal.SIG_SETMASK, STARTED_MASK)
    return child


def wait_status(child):
    while True:
        try:
            _, status = os.waitpid(child, 0)
            return os.waitstatus_to_exitcode(status)
        except InterruptedError:
            continue


def wait_panel(child, what="the panel"):
    """The panel's exit status; a panel ended by a signal is named in one line, and the
    launcher ends with its own status for it."""
    code = wait_status(child)
    if what == "the panel":
        number = ending.ending_signal(code)
    else:
        number = -code if code < 0 else None
    if number is None:
        return code
    passed = (", which the launcher passed on to it"
              if number == signal.SIGTERM and PASSED else "")
    refuse("%s was ended by %s%s" % (what, ending.signal_words(number), passed),
           os.EX_SOFTWARE)


def check_program(folder):
    """The launcher ends before it opens anything when the program is not there to start."""
    program = os.path.join(folder, PROGRAM)
    if not os.access(program, os.X_OK):
        err = errno.EACCES if os.path.exists(program) else errno.ENOENT
        refuse("the panel cannot be started: %s: %s" % (shown(program), os.strerror(err)),
               os.EX_UNAVAILABLE)


def start_panel(folder):
    program = os.path.join(folder, PROGRAM)
    try:
        os.chdir(folder)
        clean_start()
        os.execv(program, [program])
    except OSError as err:
        refuse("the panel cannot be started: %s: %s" % (shown(program), err.strerror),
               os.EX_UNAVAILABLE)


def verify_bound(name, held):
    """The panel's port is the checked object: the same device, inode and devpts instance,
    and the checked one still there. A mount can only be made from an object reached in the
    private namespace, so the bind is made from the held object's name there; a pty whose
    number was given to another one since shows the same device and inode, but then the
    held one is gone, and while it is there its name stands for it alone."""
    now, then = os.stat(name), os.fstat(held)
    if then.st_nlink == 0 or \
            (now.st_dev, now.st_ino, now.st_rdev) != (then.st_dev, then.st_ino, then.st_rdev):
        raise portns.SetupError("%s in the private /dev is not the device that was checked"
                                % name)


def run_private(folder, maps, started=None):
    """Runs the panel in a private /dev holding only the mapped names, each (name, label,
    held descriptor) bound from the object checked, and says started once it runs."""
    maps = [(name, label, held, held_name(held)) for name, label, held in maps]
    sys.stdout.flush()
    report_read, report_write = os.pipe()

    def child_main():
        os.close(report_read)
        stage = b"namespace"
        try:
            portns.enter_namespace()
            stage = b"dev"
            portns.build_dev([(name, source) for name, _, _, source in maps])
            stage = b"verify"
            for name, _, held, _ in maps:
                verify_bound(name, held)
            stage = b"exec"
            os.chdir(folder)
            clean_start()
            os.execv(PROGRAM, ["./" + PROGRAM])
        except Exception as err:  # noqa: BLE001 - whatever fails here is told by the parent
            os.write(report_write, stage + b"\n" + failure_text(err))

    child = start_child(child_main)
    os.close(report_write)
    # The pipe closes on the program's start, or when the child gave up with its report.
    with os.fdopen(report_read, "rb") as f:
        report = f.read()
    if report:
        wait_status(child)
        refuse(*private_dev_failure(report, [(label, held) for _, label, held, _ in maps]))
    if started is not None:
        note(started)
    return wait_panel(child)


def check_display(folder, tell=True):
    """Refuses a start that nobody would see (status 69); says so first when the panel will
    be drawn in the terminal, unless tell is False (the demo says it itself)."""
    verdict = displaycheck.check(os.path.join(folder, PROGRAM))
    if not verdict.start:
        refuse(verdict.line, os.EX_UNAVAILABLE)
    if verdict.line is not None and tell:
        note(verdict.line)


def run_demo(folder):
    """The demo, which tells its own troubles on standard error. Without a terminal there
    (a start from the menu), a private /dev it could not make is told where the user looks,
    as the launcher's own refusals are."""
    command = [sys.executable, DEMO, folder]
    if os.isatty(2):
        os.execv(command[0], command)

    def child_main():
        clean_start()
        os.execv(command[0], command)

    status = wait_panel(start_child(child_main), "the demo")
    if status == os.EX_UNAVAILABLE:
        advice = portns.userns_advice(PROC) if os.geteuid() != 0 else None
        refuse("the demo could not start the panel in a private /dev%s"
               % ("; it needs " + advice if advice else ""), os.EX_UNAVAILABLE)
    return status


def run_on_port(folder, facts, device, label):
    held, _ = check_device(device, label)
    return run_private(folder, [(facts.SHOWN_AS, label, held)],
                       "%s is shown to the panel as %s" % (label, facts.SHOWN_AS))


def run_search(folder, facts):
    """The program's own search; the system console, when this user may open it under one of
    the panel's names, is left out of it."""
    warn_unopenable(facts)
    consoles = console_devices()
    kept, left_out = [], []
    for name in facts.PORTS:
        try:
            held = os.open(name, os.O_PATH | os.O_CLOEXEC)
            st = os.fstat(held)
        except OSError:
            continue
        if stat.S_ISCHR(st.st_mode) and st.st_rdev in consoles and may_open(handle(held)):
            left_out.append(name)
        else:
            kept.append((name, name, held))
    if not left_out:
        return start_panel(folder)
    note("%s is the system console, so the panel searches without it, in a private /dev "
         "holding %s" % (" and ".join(left_out),
                         ", ".join(name for name, _, _ in kept) or "no other serial name"))
    return run_private(folder, kept)


def prepare_process():
    """A standard descriptor that the launcher was started without gets /dev/null, so that
    nothing opened later takes its number and no line goes where another is expected; every
    other inherited descriptor closes when the panel starts. Ctrl-C before the panel starts
    ends the launcher as it ends any program."""
    global STDERR_OPEN
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            if fd == 2:
                STDERR_OPEN = False
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)
    for name in os.listdir("/proc/self/fd"):
        if int(name) > 2:
            try:
                os.set_inheritable(int(name), False)
            except OSError:
                pass
    if STARTED_WITH[signal.SIGINT] != signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.SIG_DFL)


# The command line

class Parser(argparse.ArgumentParser):
    def error(self, message):
        refuse("%s; see %s --help" % (shown(message), ME), os.EX_USAGE)


def parse(argv, facts):
    statuses = "\n".join(textwrap.fill("%d  %s" % entry, HELP_WIDTH, initial_indent="  ",
                                        subsequent_indent="      ") for entry in STATUSES)
    parser = Parser(
        prog=ME, allow_abbrev=False, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Control panel for the FM radio board on a serial line. Without options "
                    "it looks for the board on %s and shows the panel." % ", ".join(facts.PORTS),
        epilog="%s=DEVICE in the environment acts as --port DEVICE.\n\n"
               "--port takes a serial line only: a serial port with its driver (ttyS, ttyUSB,\n"
               "ttyACM, ttyAMA, a /dev/serial/by-id link), or a pseudo-terminal that is no\n"
               "session's terminal (the simulated board's). It refuses anything else without\n"
               "opening it, and the system console always. Started from the desktop's menu,\n"
               "a refusal is also shown in a message window and in the system log.\n\n"
               "Exit status: the panel's own (0 after a normal quit, 1 to 3 when it could not\n"
               "start), or one of the launcher's:\n%s\n\nSee %s(1)."
               % (ENV_PORT, statuses, ME))
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument("--port", metavar="DEVICE",
                        help="use the board on DEVICE, shown to the panel as %s; no other "
                             "port is opened" % facts.SHOWN_AS)
    choice.add_argument("--list-ports", action="store_true",
                        help="list the serial devices present, what they are and whether "
                             "you may open them, then exit")
    choice.add_argument("--demo", action="store_true",
                        help="show the panel connected to a simulated radio board")
    parser.add_argument("--version", action="version", version="%s %s" % (ME, facts.VERSION))
    args = parser.parse_args(argv)
    if args.port == "":
        parser.error("argument --port: DEVICE is empty")
    return args


def load_facts(folder):
    facts = panel_facts.load(folder)
    if facts is None:
        refuse("no panel_facts.py in %s: the panel is not installed there" % shown(folder),
               os.EX_UNAVAILABLE)
    return facts


def main(argv):
    if argv and argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if not argv:
        refuse("the folder of the panel is missing; start %s, not this file" % ME, os.EX_USAGE)
    folder = os.path.abspath(argv[0])
    facts = load_facts(folder)
    args = parse(argv[1:], facts)
    if args.list_ports:
        return list_ports(facts)
    check_program(folder)
    check_display(folder, tell=not args.demo)
    if args.demo:
        return run_demo(folder)
    if args.port is not None:
        return run_on_port(folder, facts, os.fsencode(args.port), shown(args.port))
    device = os.environb.get(os.fsencode(ENV_PORT), b"")
    if device:
        return run_on_port(folder, facts, device, "%s=%s" % (ENV_PORT, shown(device)))
    return run_search(folder, facts)


def run(argv):
    """main, with whatever it did not foresee told in one line of the table, never as a
    traceback."""
    try:
        prepare_process()
        status = main(argv)
        sys.stdout.flush()
        return status
    except Exception as err:  # noqa: BLE001 - the one place that catches what was missed
        # Standard output that went away is not flushed again at the exit.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        refuse("the launcher failed: %s" % shown("%s: %s" % (type(err).__name__, err)),
               os.EX_SOFTWARE)


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))
