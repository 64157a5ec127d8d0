"""Running the panel and seeing it through, for the launcher and the demo alike.

The panel dies with its starter (a parent-death signal), gets the terminations its starter
gets, and starts with the signal dispositions and mask its starter was started with and
only the three standard descriptors (subprocess closes the rest and restores the signals
that Python itself ignores). A panel in a private /dev gets the held objects bound under
the names mapped, and starts only once each bound name is seen to be that very object."""

import ctypes
import os
import signal
import subprocess

from quivaldor import portns
from quivaldor.devices import gone, held_name
from quivaldor.oneline import shown
from quivaldor.telling import Refusal

PR_SET_PDEATHSIG = 1
# Terminations that are passed on to the panel; any other signal that ends its starter ends
# the panel through its parent-death signal.
PASSED_ON = (signal.SIGTERM, signal.SIGHUP)
# Python ignores these itself; a program of its own never inherits them ignored.
IGNORED_BY_PYTHON = (signal.SIGPIPE, signal.SIGXFSZ)
LIBC = ctypes.CDLL(None, use_errno=True)


def die_with(starter):
    """The child is killed when its starter ends, whatever ends it; a starter that ended
    before this took effect ends the child here."""
    LIBC.prctl(ctypes.c_int(PR_SET_PDEATHSIG), ctypes.c_ulong(signal.SIGKILL),
               ctypes.c_ulong(0), ctypes.c_ulong(0), ctypes.c_ulong(0))
    if os.getppid() != starter:
        os._exit(os.EX_SOFTWARE)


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


def failure_text(err):
    """What failed, as bytes for the report: an error of the system with the name it was
    about, or the text of any other."""
    if isinstance(err, OSError) and err.strerror:
        if err.filename is not None:
            return os.fsencode(err.filename) + b": " + err.strerror.encode()
        return err.strerror.encode()
    return os.fsencode(str(err))


def private_dev_failure(report, sources, proc="/proc"):
    """The line and status for a panel that could not be started in its private /dev, from
    the child's report (stage and text, bytes) and the (label, held descriptor) of each
    device: the device that went away since it was checked, else what went wrong."""
    stage, _, text = report.partition(b"\n")
    text = shown(text)
    for label, held in sources:
        if gone(held):
            return ("%s went away before the panel started (unplugged?); plug it in and "
                    "start again" % label, os.EX_NOINPUT)
    if stage == b"verify":
        return ("%s; start again" % text, os.EX_NOINPUT)
    if stage == b"namespace" and os.geteuid() != 0:
        advice = portns.userns_advice(proc)
        if advice is not None:
            return "the panel's private /dev needs " + advice, os.EX_UNAVAILABLE
        return ("the panel's private /dev could not be made (%s): it needs unprivileged "
                "user namespaces, which this system does not give (a container?)" % text,
                os.EX_UNAVAILABLE)
    return "the panel's private /dev could not be made: %s" % text, os.EX_UNAVAILABLE


class PrivateDevFailure(Refusal):
    """The panel's private /dev could not be made, or a port in it was not the one checked."""


class Supervisor:
    """What its starter was started with, which the panel gets back, the panel once it
    runs, and the terminations passed on to it. Made before the starter changes any signal
    disposition."""

    def __init__(self):
        self.started_with = {sig: signal.getsignal(sig)
                             for sig in (signal.SIGINT,) + PASSED_ON}
        self.started_mask = signal.pthread_sigmask(signal.SIG_BLOCK, [])
        self.panel = None
        self.passed = []

    def clean_start(self):
        """The dispositions and mask the starter was started with, for a program to start."""
        for sig, disposition in self.started_with.items():
            signal.signal(sig, signal.SIG_IGN if disposition == signal.SIG_IGN
                          else signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, self.started_mask)

    def replace_with(self, command, cwd=None):
        """The starter becomes the command, as a program of its own would start it."""
        if cwd is not None:
            os.chdir(cwd)
        self.clean_start()
        for sig in IGNORED_BY_PYTHON:
            signal.signal(sig, signal.SIG_DFL)
        os.closerange(3, os.sysconf("SC_OPEN_MAX"))
        os.execv(command[0], command)

    def _pass_on(self, number, frame):
        """A termination of the starter becomes one of the panel, which then quits through
        its own shutdown; the starter ends with it."""
        self.passed.append(number)
        if self.panel is not None:
            try:
                os.kill(self.panel, signal.SIGTERM)
            except OSError:
                pass

    def start(self, command, cwd, setup=None):
        """Starts the command in cwd, after setup (run in the child, which raises to give
        up); the Popen. The handlers that pass terminations on are in place before the
        child is made, and those signals are held back until its id is known: no moment is
        left in which one ends the starter and leaves the child running."""
        # Ctrl-C reaches the panel from the terminal itself, in the starter's process group.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        for sig in PASSED_ON:
            if self.started_with[sig] != signal.SIG_IGN:
                signal.signal(sig, self._pass_on)
        starter = os.getpid()

        def child():
            die_with(starter)
            if setup is not None:
                setup()
            self.clean_start()

        signal.pthread_sigmask(signal.SIG_BLOCK, PASSED_ON)
        try:
            panel = subprocess.Popen(command, cwd=cwd, preexec_fn=child)
            self.panel = panel.pid
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, self.started_mask)
        return panel

    def start_private(self, folder, program, maps):
        """Starts the program of folder in a private /dev holding only the mapped names,
        each (name, label, held descriptor) bound from the object held; the Popen, or a
        Refusal that names the device that went away or what failed."""
        binds = [(name, held_name(held)) for name, _, held in maps]
        report_read, report_write = os.pipe()

        def setup():
            stage = b"namespace"
            try:
                portns.enter_namespace()
                stage = b"dev"
                portns.build_dev(binds)
                stage = b"verify"
                for name, _, held in maps:
                    verify_bound(name, held)
            except Exception as err:  # noqa: BLE001 - whatever fails here is told by the parent
                os.write(report_write, stage + b"\n" + failure_text(err))
                raise

        try:
            return self.start(["./" + program], folder, setup)
        except subprocess.SubprocessError:
            os.close(report_write)
            report_write = None
            with os.fdopen(report_read, "rb", closefd=False) as f:
                report = f.read()
            raise PrivateDevFailure(*private_dev_failure(
                report, [(label, held) for _, label, held in maps]))
        except OSError as err:
            raise Refusal("the panel cannot be started: %s" % shown(failure_text(err)),
                          os.EX_UNAVAILABLE)
        finally:
            os.close(report_read)
            if report_write is not None:
                os.close(report_write)
