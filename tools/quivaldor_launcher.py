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
so is a demo's failure to make its private /dev.
"""

import argparse
import errno
import glob
import grp
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import termios
import textwrap

from quivaldor import facts as panel_facts
from quivaldor import portns
from quivaldor.nodisplay import no_display_line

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
                 "or gone"),
    (os.EX_UNAVAILABLE, "the panel could not be started: its private /dev could not be made, or "
                     "the program is missing"),
    (os.EX_TEMPFAIL, "the device is in use by another program"),
    (os.EX_NOPERM, "you may not open the device"),
)

# Character device majors of the kernel's tty layer that are never a serial line.
TTYAUX_MAJOR = 5          # /dev/tty, /dev/console, /dev/ptmx
TTY_MAJOR = 4             # minors below 64 are the virtual consoles, the rest ttyS
FIRST_SERIAL_MINOR = 64
PTY_SLAVE_MAJORS = range(136, 144)
TTYAUX_NAMES = {0: "the terminal of whoever opens it", 1: "the system console",
                2: "the pseudo-terminal multiplexer"}
UDEV_RULES = "/etc/udev/rules.d/60-quivaldor-port.rules"
SERIAL_GROUP = "dialout"
# Message windows, the first one present is used: the command line for a text.
NOTIFIERS = (
    ("notify-send", lambda text: ["--app-name=" + ME, "--urgency=critical", ME, text]),
    ("zenity", lambda text: ["--error", "--no-markup", "--title=" + ME, "--text=" + text]),
    ("kdialog", lambda text: ["--title", ME, "--error", text]),
    ("xmessage", lambda text: ["-center", text]),
)


# Saying things

def shown(text):
    """A name as it can stand in one line: control characters, backslashes and bytes that are
    no text are escaped."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch in "\n\t\r":
            out.append({"\n": "\\n", "\t": "\\t", "\r": "\\r"}[ch])
        elif code < 0x20 or 0x7f <= code < 0xa0:
            out.append("\\x%02x" % code)
        elif 0xdc80 <= code <= 0xdcff:
            out.append("\\x%02x" % (code - 0xdc00))
        else:
            out.append(ch)
    return "".join(out)


def note(text):
    print("%s: %s" % (ME, text), file=sys.stderr, flush=True)


def start_detached(command):
    """Starts a command that the launcher does not wait for; whether it could be started."""
    path = shutil.which(command[0])
    if path is None:
        return False
    try:
        subprocess.Popen([path] + command[1:], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    except OSError:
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
    print(line, file=sys.stderr, flush=True)
    if not os.isatty(2):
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


def controlling_process(rdev):
    """The id of a process whose controlling terminal the device is, or None."""
    major, minor = os.major(rdev), os.minor(rdev)
    for entry in glob.glob(os.path.join(PROC, "[0-9]*", "stat")):
        try:
            with open(entry) as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        if len(fields) < 5:
            continue
        tty_nr = int(fields[4])
        if (tty_nr >> 8) & 0xfff == major and \
                (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00) == minor:
            return int(os.path.basename(os.path.dirname(entry)))
    return None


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
    if major in PTY_SLAVE_MAJORS:
        owner = controlling_process(rdev)
        if owner is not None:
            return ("the terminal of a session (process %d), not a serial line" % owner)
        return None
    tty = sysfs_tty(rdev)
    if tty is None:
        return "a character device that is no tty (%d:%d), not a serial line" % (major, minor)
    name = os.path.basename(tty)
    if not os.path.exists(os.path.join(SYS, "class", "tty", name, "device")):
        return "a tty with no serial driver behind it, not a serial line"
    return None


def try_open(path, st):
    """Opens the accepted device once, without taking it as a terminal, and puts its line
    settings back as they were: the reason it cannot be used and its status, or None."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as err:
        if err.errno in (errno.EACCES, errno.EPERM):
            return "permission denied; " + permission_fix(path, st), os.EX_NOPERM
        if err.errno == errno.EBUSY:
            return "in use by another program; close it and start again", os.EX_TEMPFAIL
        if err.errno in (errno.ENXIO, errno.ENODEV, errno.EIO):
            return "no hardware answers behind it (unplugged?); " + HINT, os.EX_NOINPUT
        return "cannot be opened: %s; %s" % (err.strerror, HINT), os.EX_NOINPUT
    try:
        if not os.isatty(fd):
            return "not a terminal, not a serial line; " + HINT, os.EX_NOINPUT
        # The line is closed with the settings it had when it was opened, whatever the
        # check did in between.
        settings = termios.tcgetattr(fd)
        termios.tcsetattr(fd, termios.TCSANOW, settings)
    finally:
        os.close(fd)
    return None


def check_device(device, label):
    """The resolved device and its status when it can serve as the board's port; otherwise
    the launcher ends with the reason."""
    try:
        real = os.path.realpath(device, strict=True)
        st = os.stat(real)
    except OSError as err:
        refuse("%s: %s; %s" % (label, err.strerror, HINT), os.EX_NOINPUT)
    if real != device:
        label = "%s (%s)" % (label, shown(real))
    reason = not_serial(st)
    if reason is not None:
        refuse("%s: %s; %s" % (label, reason, HINT), os.EX_NOINPUT)
    if not may_open(real):
        refuse("%s: permission denied; %s" % (label, permission_fix(real, st)), os.EX_NOPERM)
    problem = try_open(real, st)
    if problem is not None:
        refuse("%s: %s" % (label, problem[0]), problem[1])
    return real, st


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

def private_dev_failure(report, sources):
    """The line and status for a private /dev that could not be made: the device that went
    away since it was checked, else what keeps the namespace from being made."""
    stage, _, text = report.partition("\n")
    if stage == "exec":
        return "the panel cannot be started: %s" % text, os.EX_UNAVAILABLE
    for source, rdev in sources:
        try:
            still = os.stat(source).st_rdev == rdev
        except OSError:
            still = False
        if not still:
            return ("%s went away before the panel started (unplugged?); plug it in and "
                    "start again" % shown(source), os.EX_NOINPUT)
    if stage == "namespace" and os.geteuid() != 0:
        advice = portns.userns_advice(PROC)
        if advice is not None:
            return "the panel's private /dev needs " + advice, os.EX_UNAVAILABLE
        return ("the panel's private /dev could not be made (%s): it needs unprivileged "
                "user namespaces, which this system does not give (a container?)" % text,
                os.EX_UNAVAILABLE)
    return "the panel's private /dev could not be made: %s" % text, os.EX_UNAVAILABLE


def wait_panel(child):
    """The panel's exit status. Ctrl-C in the terminal reaches the panel, which quits
    through its own shutdown; a termination is passed on to it."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: os.kill(child, number))
    while True:
        try:
            _, status = os.waitpid(child, 0)
            break
        except InterruptedError:
            continue
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


def start_panel(folder):
    note_display()
    program = os.path.join(folder, PROGRAM)
    try:
        os.chdir(folder)
        os.execv(program, [program])
    except OSError as err:
        refuse("the panel cannot be started: %s: %s" % (program, err.strerror), os.EX_UNAVAILABLE)


def run_private(folder, maps):
    """Runs the panel in a private /dev holding only the mapped names, each (name, source,
    device number checked)."""
    note_display()
    sys.stdout.flush()
    report_read, report_write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(report_read)
        stage = "namespace"
        try:
            portns.enter_namespace()
            stage = "dev"
            portns.build_dev([(name, source) for name, source, _ in maps])
            stage = "exec"
            os.chdir(folder)
            os.execv(PROGRAM, ["./" + PROGRAM])
        except Exception as err:  # noqa: BLE001 - whatever fails here is told by the parent
            os.write(report_write, ("%s\n%s" % (stage, err)).encode())
        os._exit(os.EX_UNAVAILABLE)
    os.close(report_write)
    status = wait_panel(child)
    with os.fdopen(report_read, "rb") as f:
        report = f.read().decode()
    if report:
        refuse(*private_dev_failure(report, [(source, rdev) for _, source, rdev in maps]))
    return status


def note_display():
    line = no_display_line(ME)
    if line is not None:
        print(line, file=sys.stderr, flush=True)


def run_demo(folder):
    """The demo, which tells its own troubles on standard error. Without a terminal there
    (a start from the menu), a private /dev it could not make is told where the user looks,
    as the launcher's own refusals are."""
    command = [sys.executable, DEMO, folder]
    if os.isatty(2):
        os.execv(command[0], command)
    child = os.fork()
    if child == 0:
        try:
            os.execv(command[0], command)
        finally:
            os._exit(os.EX_UNAVAILABLE)
    status = wait_panel(child)
    if status == os.EX_UNAVAILABLE:
        advice = portns.userns_advice(PROC) if os.geteuid() != 0 else None
        refuse("the demo could not start the panel in a private /dev%s"
               % ("; it needs " + advice if advice else ""), os.EX_UNAVAILABLE)
    return status


def run_on_port(folder, facts, device, label):
    real, st = check_device(device, label)
    note("%s is shown to the panel as %s" % (label, facts.SHOWN_AS))
    return run_private(folder, [(facts.SHOWN_AS, real, st.st_rdev)])


def run_search(folder, facts):
    """The program's own search; the system console, when this user may open it under one of
    the panel's names, is left out of it."""
    warn_unopenable(facts)
    consoles = console_devices()
    kept, left_out = [], []
    for name in facts.PORTS:
        try:
            real = os.path.realpath(name, strict=True)
            st = os.stat(real)
        except OSError:
            continue
        if stat.S_ISCHR(st.st_mode) and st.st_rdev in consoles and may_open(real):
            left_out.append(name)
        else:
            kept.append((name, real, st.st_rdev))
    if not left_out:
        return start_panel(folder)
    note("%s is the system console, so the panel searches without it, in a private /dev "
         "holding %s" % (" and ".join(left_out),
                         ", ".join(name for name, _, _ in kept) or "no other serial name"))
    return run_private(folder, kept)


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
    if args.demo:
        return run_demo(folder)
    if args.port is not None:
        return run_on_port(folder, facts, args.port, shown(args.port))
    device = os.environ.get(ENV_PORT, "")
    if device:
        return run_on_port(folder, facts, device, "%s=%s" % (ENV_PORT, shown(device)))
    return run_search(folder, facts)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
