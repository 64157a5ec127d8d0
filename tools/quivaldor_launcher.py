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
import errno
import os
import signal
import stat
import sys
import textwrap

from quivaldor import displaycheck, ending, portlist
from quivaldor import facts as panel_facts
from quivaldor.devices import Kernel, check_device, handle
from quivaldor.oneline import shown
from quivaldor.portns import userns_advice
from quivaldor.supervise import Supervisor
from quivaldor.telling import ME, Refusal, Voice
from quivaldor.users import may_open

HERE = os.path.dirname(os.path.abspath(__file__))

PROGRAM = "quivaldor_sdl"
DEMO = os.path.join(HERE, "demo")
ENV_PORT = "QUIVALDOR_PORT"
# Only the launcher's tests point this elsewhere: the kernel's tty facts (which line is the
# console) read from a folder of their own, so a pseudo-terminal can stand in for it.
ENV_SYSFS = "QUIVALDOR_TEST_SYSFS"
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


class Launch:
    """One start of the panel: its folder and facts, and what the launcher tells, reads of
    the kernel and supervises on the way."""

    def __init__(self, folder, facts, voice, supervisor, kernel):
        self.folder = folder
        self.facts = facts
        self.voice = voice
        self.supervisor = supervisor
        self.kernel = kernel

    def check_program(self):
        """The launcher ends before it opens anything when the program is not there."""
        program = os.path.join(self.folder, PROGRAM)
        if not os.access(program, os.X_OK):
            err = errno.EACCES if os.path.exists(program) else errno.ENOENT
            raise Refusal("the panel cannot be started: %s: %s"
                          % (shown(program), os.strerror(err)), os.EX_UNAVAILABLE)

    def check_display(self, tell=True):
        """Refuses a start that nobody would see (status 69); says so first when the panel
        will be drawn in the terminal, unless tell is False (the demo says it itself)."""
        verdict = displaycheck.check(os.path.join(self.folder, PROGRAM))
        if not verdict.start:
            raise Refusal(verdict.line, os.EX_UNAVAILABLE)
        if verdict.line is not None and tell:
            self.voice.note(verdict.line)

    def wait(self, child, what="the panel"):
        """The child's exit status; one ended by a signal is named in one line, and the
        launcher ends with its own status for it."""
        code = child.wait()
        if what == "the panel":
            number = ending.ending_signal(code)
        else:
            number = -code if code < 0 else None
        if number is None:
            return code
        passed = (", which the launcher passed on to it"
                  if number == signal.SIGTERM and self.supervisor.passed else "")
        raise Refusal("%s was ended by %s%s" % (what, ending.signal_words(number), passed),
                      os.EX_SOFTWARE)

    def start_panel(self):
        program = os.path.join(self.folder, PROGRAM)
        try:
            self.supervisor.replace_with([program], self.folder)
        except OSError as err:
            raise Refusal("the panel cannot be started: %s: %s" % (shown(program),
                                                                  err.strerror),
                          os.EX_UNAVAILABLE)

    def run_private(self, maps, started=None):
        """Runs the panel in a private /dev holding only the mapped names, each (name,
        label, held descriptor), and says started once it runs."""
        sys.stdout.flush()
        panel = self.supervisor.start_private(self.folder, PROGRAM, maps)
        if started is not None:
            self.voice.note(started)
        return self.wait(panel)

    def run_demo(self):
        """The demo, which tells its own troubles on standard error. Without a terminal there
        (a start from the menu), a private /dev it could not make is told where the user
        looks, as the launcher's own refusals are."""
        command = [sys.executable, DEMO, self.folder]
        if os.isatty(2):
            self.supervisor.replace_with(command)
        status = self.wait(self.supervisor.start(command, None), "the demo")
        if status == os.EX_UNAVAILABLE:
            advice = userns_advice(self.kernel.proc) if os.geteuid() != 0 else None
            raise Refusal("the demo could not start the panel in a private /dev%s"
                          % ("; it needs " + advice if advice else ""), os.EX_UNAVAILABLE)
        return status

    def run_on_port(self, device, label):
        held, _ = check_device(device, label, self.kernel)
        shown_as = self.facts.SHOWN_AS
        return self.run_private([(shown_as, label, held)],
                                "%s is shown to the panel as %s" % (label, shown_as))

    def run_search(self):
        """The program's own search; the system console, when this user may open it under
        one of the panel's names, is left out of it."""
        for line in portlist.unopenable(self.facts):
            self.voice.note(line)
        consoles = self.kernel.consoles()
        kept, left_out = [], []
        for name in self.facts.PORTS:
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
            return self.start_panel()
        self.voice.note("%s is the system console, so the panel searches without it, in a "
                        "private /dev holding %s"
                        % (" and ".join(left_out),
                           ", ".join(name for name, _, _ in kept) or "no other serial name"))
        return self.run_private(kept)


def prepare_process():
    """A standard descriptor that the launcher was started without gets /dev/null, so that
    nothing opened later takes its number and no line goes where another is expected; Ctrl-C
    before the panel starts ends the launcher as it ends any program. Whether there is a
    standard error to write to."""
    stderr_open = True
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            if fd == 2:
                stderr_open = False
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)
    if signal.getsignal(signal.SIGINT) != signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    return stderr_open


# The command line

class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Refusal("%s; see %s --help" % (shown(message), ME), os.EX_USAGE)


def parse(argv, facts):
    """The options; without the panel's folder (facts None) only --help is of use, and it
    speaks of the panel's list without naming it."""
    statuses = "\n".join(textwrap.fill("%d  %s" % entry, HELP_WIDTH, initial_indent="  ",
                                        subsequent_indent="      ") for entry in STATUSES)
    ports = ", ".join(facts.PORTS) if facts else "the panel's list of serial names"
    shown_as = facts.SHOWN_AS if facts else "the first name of that list"
    parser = Parser(
        prog=ME if facts else "%s FOLDER" % os.path.basename(__file__),
        allow_abbrev=False, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Control panel for the FM radio board on a serial line. Without options "
                    "it looks for the board on %s and shows the panel." % ports,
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
                             "port is opened" % shown_as)
    choice.add_argument("--list-ports", action="store_true",
                        help="list the serial devices present, what they are and whether "
                             "you may open them, then exit")
    choice.add_argument("--demo", action="store_true",
                        help="show the panel connected to a simulated radio board")
    if facts:
        parser.add_argument("--version", action="version",
                            version="%s %s" % (ME, facts.VERSION))
    args = parser.parse_args(argv)
    if args.port == "":
        parser.error("argument --port: DEVICE is empty")
    return args


def load_facts(folder):
    facts = panel_facts.load(folder)
    if facts is None:
        raise Refusal("no panel_facts.py in %s: the panel is not installed there"
                      % shown(folder), os.EX_UNAVAILABLE)
    return facts


def main(argv, voice, supervisor):
    """The panel's folder comes first, as the installed wrapper gives it."""
    folder = os.path.abspath(argv[0]) if argv and not argv[0].startswith("-") else None
    facts = load_facts(folder) if folder else None
    args = parse(argv[1:] if folder else argv, facts)
    if folder is None:
        raise Refusal("the folder of the panel is missing; start %s, not this file" % ME,
                      os.EX_USAGE)
    kernel = Kernel(os.environ.get(ENV_SYSFS, "/sys"))
    if args.list_ports:
        return portlist.list_ports(facts, kernel)
    launch = Launch(folder, facts, voice, supervisor, kernel)
    launch.check_program()
    launch.check_display(tell=not args.demo)
    if args.demo:
        return launch.run_demo()
    if args.port is not None:
        return launch.run_on_port(os.fsencode(args.port), shown(args.port))
    device = os.environb.get(os.fsencode(ENV_PORT), b"")
    if device:
        return launch.run_on_port(device, "%s=%s" % (ENV_PORT, shown(device)))
    return launch.run_search()


def run(argv):
    """main, with every refusal told in its one line, and whatever it did not foresee told
    in one line of the table, never as a traceback."""
    supervisor = Supervisor()
    voice = Voice(prepare_process())
    try:
        status = main(argv, voice, supervisor)
        sys.stdout.flush()
        return status
    except Refusal as refusal:
        voice.refuse(refusal.text, refusal.status)
    except Exception as err:  # noqa: BLE001 - the one place that catches what was missed
        # Standard output that went away is not flushed again at the exit.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        voice.refuse("the launcher failed: %s" % shown("%s: %s" % (type(err).__name__, err)),
                     os.EX_SOFTWARE)


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))
