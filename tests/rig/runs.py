"""Runs of a program in a private /dev, and what they need: simulated boards, the waits with
their deadlines, the ordinary user nobody, the user's own terminal and stand-in commands.

Every run goes through tools/portns.py, so whatever the program probes sees only the names
mapped to simulated boards, never the machine's own serial devices. Every wait waits for the
thing itself (a line, a byte at the board) and gives up at a deadline, saying what it waited
for.
"""

import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

from quivaldor import radiosim

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
PORTNS = os.path.join(TOOLS, "portns.py")
LAUNCHER = os.path.join(TOOLS, "quivaldor_launcher.py")
# The command that every stand-in is: it records its calls beside itself.
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in.py")


# Every deadline of the rig is multiplied by this factor: a program of another
# architecture run through its emulator starts and answers a few times slower. Native runs
# keep 1; only how long a wait may last changes, never what is checked.
TIME_SCALE = float(os.environ.get("QUIVALDOR_TIME_SCALE") or 1)


def wait_until(predicate, timeout, what, period=0.05):
    """The first true value of predicate(), tried until timeout seconds (times TIME_SCALE)
    have passed."""
    timeout *= TIME_SCALE
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %gs waiting for %s"
                                 % (timeout, what))
        time.sleep(period)


# A command line prefix that runs the rest as the user nobody.
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def can_be_nobody(*paths):
    """Whether runs as the ordinary user nobody can be made here: as root, with setpriv and
    user namespaces, and every one of paths (and the folders above it) readable by all."""
    def readable_by_all(path):
        path = os.path.abspath(path)
        while path != "/":
            if os.stat(path).st_mode & 0o005 != 0o005:
                return False
            path = os.path.dirname(path)
        return True
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return False
    if not all(readable_by_all(path) for path in paths):
        return False
    return subprocess.run(NOBODY + ["unshare", "-U", "-m", "true"],
                          capture_output=True).returncode == 0


def private_dev_command(argv, maps=None):
    """A command line that runs argv in a private /dev holding only the mapped names."""
    command = [sys.executable, PORTNS]
    for name, board in (maps or {}).items():
        command += ["--map", "%s=%s" % (name, getattr(board, "path", board))]
    return command + ["--"] + list(argv)


def stop_process(proc, timeout=10, group=False, first=signal.SIGTERM):
    """Ends a process and reaps it: the signal first (SIGTERM), then SIGKILL where it has
    not ended within timeout seconds. With group both go to its whole process group (one
    started in a session of its own), whose other processes may outlive it. Gives the
    exit status."""
    for sig in (first, signal.SIGKILL):
        try:
            if group:
                os.killpg(proc.pid, sig)
            elif proc.poll() is None:
                proc.send_signal(sig)
        except ProcessLookupError:
            pass
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            if sig == signal.SIGKILL:
                raise


def _interrupts_default():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class Run:
    """One run of a program in a private /dev: its output lines and its exit.

    program is the program's path or its command line. The options:
      maps         {port name: board or path}: the only serial names in the private /dev
      display      the X server's display; without it the run has no DISPLAY (and it
                   never has a Wayland compositor unless extra_env names one)
      cwd          the working directory; by default the program's own, beside its font
      env          the environment to start from (default: this process's)
      extra_env    set last, over everything else
      dummy_audio  SDL_AUDIODRIVER=dummy (the default); False leaves it unset
      private_dev  False for a command that makes its own private /dev (the demo launcher)
      prefix       a command line put in front of it all (to become another user)
      echo         copy the output to this process's own stdout and stderr as it comes
      group        start it as a terminal's foreground job would be: a process group of its
                   own, which interrupt() reaches whole, with interrupts not ignored (a
                   job started in the background of a script inherits them ignored)
    """

    def __init__(self, program, maps=None, display=None, cwd=None, env=None,
                 extra_env=None, dummy_audio=True, private_dev=True, prefix=(),
                 echo=False, group=False):
        argv = [program] if isinstance(program, str) else list(program)
        env = dict(os.environ if env is None else env)
        # A desktop's Wayland session stays out too: the program would open its window
        # there rather than on the test's X server.
        for name in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "DISPLAY",
                     "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        if dummy_audio:
            env["SDL_AUDIODRIVER"] = "dummy"
        if display is not None:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        self.env = env
        if cwd is None and os.path.isabs(argv[0]):
            cwd = os.path.dirname(argv[0])
        self.cwd = None if cwd is None else str(cwd)
        command = list(prefix) + (private_dev_command(argv, maps)
                                  if private_dev else argv)
        self.group = group
        self._lock = threading.Lock()
        self._lines = {"out": [], "err": []}
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            command, cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=group,
            preexec_fn=_interrupts_default if group else None)
        self._readers = [
            threading.Thread(target=self._read, daemon=True,
                             args=(self.proc.stdout, "out", echo and sys.stdout)),
            threading.Thread(target=self._read, daemon=True,
                             args=(self.proc.stderr, "err", echo and sys.stderr))]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, which, copy):
        for raw in iter(stream.readline, b""):
            if copy:
                copy.buffer.write(raw)
                copy.flush()
            line = raw.decode("latin-1").rstrip("\n")
            with self._lock:
                self._lines[which].append((time.monotonic(), line))

    # Output and exit

    def lines(self):
        with self._lock:
            return [line for _, line in self._lines["out"]]

    @property
    def stderr(self):
        """Standard error so far, as bytes."""
        with self._lock:
            return "".join(line + "\n" for _, line in
                           self._lines["err"]).encode("latin-1")

    def state(self):
        """What the run is doing, for failure messages."""
        status = self.proc.poll()
        if status is not None:
            return "exit status %d, stderr %r" % (status, self.stderr[-500:])
        try:
            with open("/proc/%d/wchan" % self.proc.pid) as f:
                return "still running, waiting in %s" % f.read()
        except OSError:
            return "still running"

    def _line_time(self, matches, which):
        with self._lock:
            for when, line in self._lines[which]:
                if matches(line):
                    return when
        return None

    def wait_line(self, text, timeout=15):
        """Time at which a line equal to text was printed."""
        return self._wait(lambda line: line == text, "out", timeout,
                          "the line %r" % text)

    def wait_output(self, text, timeout=15, stderr=False):
        """Time at which a line holding text came on standard output (or error)."""
        return self._wait(lambda line: text in line, "err" if stderr else "out",
                          timeout, "a line with %r" % text)

    def _wait(self, matches, which, timeout, what):
        def seen():
            when = self._line_time(matches, which)
            if when is None and self.proc.poll() is not None and \
                    not any(reader.is_alive() for reader in self._readers):
                raise AssertionError("the run ended without %s" % what)
            return when
        try:
            return wait_until(seen, timeout, what, period=0.02)
        except AssertionError as err:
            raise AssertionError("%s; output: %r; %s" % (
                err, self.lines(), self.state())) from None

    def wait_lines(self, count, timeout=15):
        """The output lines once there are at least count."""
        def enough():
            lines = self.lines()
            return (lines,) if len(lines) >= count else None
        try:
            return wait_until(enough, timeout, "%d lines" % count,
                              period=0.02)[0]
        except AssertionError as err:
            raise AssertionError("%s: %r; %s" % (err, self.lines(),
                                                 self.state())) from None

    def wait_exit(self, timeout=15):
        status = self.proc.wait(timeout * TIME_SCALE)
        for reader in self._readers:
            reader.join(5)
        return status

    def terminate(self):
        """Ends the run the way a desktop session would: SIGTERM."""
        self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()

    def interrupt(self):
        """Ctrl-C in a terminal: SIGINT to every process of the run's group (group=True)."""
        os.killpg(self.proc.pid, signal.SIGINT)

    def kill(self):
        # A group's whole job, so that nothing it started outlives a failed test.
        stop_process(self.proc, group=self.group, first=signal.SIGKILL)


class Boards:
    """Makes started simulated boards, and stops them all at the end."""

    def __init__(self):
        self.made = []

    def __call__(self, **options):
        board = radiosim.RadioSim(**options).start()
        self.made.append(board)
        return board

    def stop(self):
        for board in self.made:
            board.stop()


def launcher_command(folder, *args):
    """The command line that starts the tree's launcher on the program in folder, as the
    installed wrapper starts it on the install folder."""
    return [sys.executable, LAUNCHER, str(folder)] + [str(a) for a in args]


class UserTerminal:
    """A pseudo-terminal standing in for the user's own terminal: a run started through
    take() has it as its controlling terminal; what reached it and whether its line
    settings changed can be asked afterwards."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.settings = termios.tcgetattr(self.slave)
        os.set_blocking(self.master, False)

    def take(self):
        """For preexec_fn: a new session whose controlling terminal this is."""
        os.setsid()
        fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)

    def received(self):
        try:
            return os.read(self.master, 4096)
        except BlockingIOError:
            return b""

    def unchanged(self):
        return termios.tcgetattr(self.slave) == self.settings

    def close(self):
        os.close(self.slave)
        os.close(self.master)


class StandIns:
    """Commands of the test's own, first on PATH (a notify-send, a logger): each is a link to
    stand_in.py, which records the arguments of every call, one JSON list a line, and does
    nothing else."""

    def __init__(self, folder, *names, stand_in=STAND_IN):
        self.folder = os.path.join(str(folder), "bin")
        os.makedirs(self.folder, exist_ok=True)
        os.chmod(self.folder, 0o777)
        for name in names:
            record = self._record(name)
            with open(record, "w"):
                pass
            os.chmod(record, 0o666)
            os.symlink(stand_in, os.path.join(self.folder, name))

    def _record(self, name):
        return os.path.join(self.folder, name + ".calls")

    def path(self):
        return self.folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")

    def calls(self, name):
        with open(self._record(name)) as f:
            return [json.loads(line) for line in f]

    def wait_calls(self, name, count, timeout=10):
        def enough():
            calls = self.calls(name)
            return calls if len(calls) >= count else None
        return wait_until(enough, timeout, "%d calls of the stand-in %s" % (count, name))


def end_launched(panel):
    """Ends a run through the launcher, which passes a termination on to the panel it
    started; a kill of the launcher alone would leave the panel running."""
    stop_process(panel.proc)
    panel.kill()


# The processes of a run

def children(pid):
    """The process ids of the children of a process."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def program_of(pid):
    """The name of the program a process runs: its command name, which stays the program's
    own when binfmt_misc runs it through an emulator (its exe is then the emulator)."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def listing_only(pid):
    """Whether the process is the display check's look at what the program loads, which
    runs the program's file with the loader told to list and stop."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return b"LD_TRACE_LOADED_OBJECTS=1" in f.read().split(b"\0")
    except OSError:
        return True


def panel_under(parent, timeout=20):
    """The pid of the panel that the process parent (the launcher, the demo) started, once
    the program runs in it."""
    def started():
        for child in children(parent):
            if program_of(child) == "quivaldor_sdl" and not listing_only(child):
                return child
        return None
    return wait_until(started, timeout, "the panel under process %d" % parent)
