"""The launcher on machines with more going on than one user at one terminal: containers with
their own devpts, PID namespaces, a pty whose number is given to another session while the
launcher works, signals at any moment, root, and input that is no text at all.

The cases that need root to set up (a second devpts instance, a PID namespace, a tracer that
holds the launcher at a chosen system call) skip with the reason where they cannot run; CI
runs them as root. A tracer (strace) widens a gap of a few milliseconds to seconds, so that
what happens in it happens every time.
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import panel_facts
from quivaldor import devices
from rig.panel_layout import found_line
from rig.runs import (LAUNCHER, children, end_launched, listing_only, panel_under, StandIns,
                      UserTerminal, launcher_command, private_dev_command, stop_process,
                      wait_until)
from rig.xwindow import Panel

HERE = os.path.dirname(os.path.abspath(__file__))
SECOND_DEVPTS = os.path.join(HERE, "second_devpts.py")
TABLE = {64, 66, 69, 70, 75, 77}
ME = "quivaldor-sdl: "


def needs_root():
    if os.geteuid() != 0:
        pytest.skip("needs root to set it up")


def needs_strace():
    needs_root()
    if shutil.which("strace") is None:
        pytest.skip("needs strace (package strace) to hold the launcher in the gap")


def alive(pid):
    """Whether a process runs (a zombie waiting for its reaper has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rfind(")") + 2] != "Z"


def launch(binary, tmp_path, *args, prefix=(), env=None):
    """A run of the launcher on the build folder, under the rig, with stand-ins for the
    message window and the log."""
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    panel = Panel(list(prefix) + launcher_command(os.path.dirname(binary), *args),
                  private_dev=False, cwd=tmp_path,
                  extra_env=dict(env or {}, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                                 PATH=stand_ins.path()))
    return panel, stand_ins


def end_process(pid):
    """Kills what a failed case left running."""
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


def err_lines(panel):
    return panel.stderr.decode("latin-1").splitlines()


# Ptys of other namespaces

def test_pty_of_another_devpts_instance_is_no_session(binary, tmp_path, boards):
    """A container's shell on its own pts/N does not make the host's pts/N a session's
    terminal."""
    needs_root()
    board = boards(report_on_change=False)
    number = int(os.path.basename(board.path))
    container = subprocess.Popen([sys.executable, SECOND_DEVPTS, str(number)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
    try:
        ready = container.stdout.readline()
        if not ready:
            pytest.skip("no second devpts instance here: %s"
                        % container.stderr.read().decode().strip())
        with open("/proc/%d/stat" % container.pid) as f:
            tty_nr = int(f.read().rsplit(")", 1)[1].split()[4])
        assert tty_nr == os.stat(board.path).st_rdev, "the container's pty has another number"
        panel, _ = launch(binary, tmp_path, "--port", board.path)
        try:
            panel.wait_line(found_line(panel_facts.SHOWN_AS), 30)
            assert panel.terminate() == 0
        finally:
            end_launched(panel)
        assert err_lines(panel) == [
            ME + "%s is shown to the panel as %s" % (board.path, panel_facts.SHOWN_AS)]
        assert b"RADIO1=" in board.received()
    finally:
        # It ends with its input.
        container.stdin.close()
        stop_process(container)


def session_on(terminal):
    """A process whose controlling terminal is the given one, as a shell in a terminal."""
    return subprocess.Popen(["sleep", "60"], preexec_fn=terminal.take,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def test_pty_whose_holder_is_out_of_sight_is_refused(binary, tmp_path):
    """From inside a PID namespace the launcher sees neither the session on a pty nor the
    program that holds its other side: it refuses the pty rather than probe somebody's
    terminal."""
    needs_root()
    if subprocess.run(["unshare", "-p", "-f", "--mount-proc", "true"],
                      capture_output=True).returncode != 0:
        pytest.skip("no PID namespace can be made here")
    terminal = UserTerminal()
    session = session_on(terminal)
    try:
        stand_ins = StandIns(tmp_path, "notify-send", "logger")
        result = subprocess.run(
            ["unshare", "-p", "-f", "--mount-proc"] +
            launcher_command(os.path.dirname(binary), "--port", terminal.path),
            capture_output=True, timeout=60, cwd=tmp_path,
            env=dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                     PATH=stand_ins.path()))
        lines = result.stderr.decode().splitlines()
        assert result.returncode == 66, lines
        assert len(lines) == 1 and re.match(
            ME + r"/dev/pts/\d+: a pseudo-terminal whose other side no process in sight holds "
            r"\(is the launcher in a PID namespace of its own\?\)", lines[0]), lines
        time.sleep(0.2)
        assert terminal.received() == b"" and terminal.unchanged()
    finally:
        stop_process(session, first=signal.SIGKILL)
        terminal.close()


# The pty that is given to another session while the launcher works

def traced_env(**names):
    """The environment of a run under the tracer, with names set: a sanitized panel's leak
    check stops the threads of its process through ptrace, which a tracer already holds."""
    env = dict(os.environ, **names)
    if env.get("ASAN_OPTIONS"):
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def traced(command, log, delay_syscall, delay_us, where="delay_enter"):
    """The command under strace, which holds every process of it at each call of the system
    call for delay_us microseconds."""
    return ["strace", "-f", "-qq", "-o", str(log), "-e", "trace=" + delay_syscall,
            "-e", "inject=%s:%s=%d" % (delay_syscall, where, delay_us)] + command


def traced_launcher(tracer, command):
    """The tracer's child that runs the command, or None while there is none: the tracer's
    own copies have its command line, in which the command is only an argument."""
    start = b"\0".join(os.fsencode(word) for word in command) + b"\0"
    for pid in children(tracer):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if f.read().startswith(start):
                    return pid
        except OSError:
            continue
    return None


def free_pty_named(path, tries=64):
    """A new pty of that name, once another program closed it: the lowest free number is
    given first, but other programs may take it meanwhile."""
    made = []
    for _ in range(tries):
        terminal = UserTerminal()
        if terminal.path == path:
            for other in made:
                other.close()
            return terminal
        made.append(terminal)
    for other in made:
        other.close()
    return None


def link_with_a_byte_no_text(tmp_path, board):
    link = os.path.join(os.fsencode(str(tmp_path)), b"board\xff")
    os.symlink(board.path, link)
    return link, os.fsdecode(str(tmp_path)) + "/board\\xff"


@pytest.mark.parametrize("name,then", [
    ("the pty", "reused by a session"),
    ("the pty", "closed"),
    ("a link whose name is no text", "closed"),
])
def test_pty_gone_before_the_panel_starts(binary, tmp_path, boards, name, then):
    """The check is done, then the private /dev is held back (a tracer delays the child's
    unshare) while the board closes its pty, and a session may be given its number. The new
    session's terminal is neither bound nor probed nor changed, and the launcher says in one
    line that the device went away."""
    needs_strace()
    board = boards(report_on_change=False)
    if name == "the pty":
        device, label = board.path, board.path
    else:
        device, label = link_with_a_byte_no_text(tmp_path, board)
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    log = tmp_path / "strace.log"
    command = traced([sys.executable, LAUNCHER, os.path.dirname(binary), "--port", device],
                     log, "unshare", 3000000)
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=tmp_path,
                            env=traced_env(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                                           PATH=stand_ins.path()))
    newcomer = session = None
    try:
        # The check opened the board's pty once and closed it: the child is on its way to
        # the held-back unshare.
        wait_until(lambda: [kind for _, kind in board.events()] == ["open", "close"], 30,
                   "the launcher's check of the board")
        path = board.path
        board.stop()
        if then == "reused by a session":
            newcomer = free_pty_named(path)
            if newcomer is None:
                pytest.skip("other programs took the number of the closed pty")
            session = session_on(newcomer)
        out, err = proc.communicate(timeout=60)
    finally:
        stop_process(proc, first=signal.SIGKILL)
    lines = err.decode("utf-8", "replace").splitlines()
    assert proc.returncode == 66, lines
    assert lines == [ME + "%s went away before the panel started (unplugged?); plug it in "
                     "and start again" % label]
    assert b"Radio" not in out
    if newcomer is not None:
        try:
            time.sleep(0.2)
            assert newcomer.received() == b"" and newcomer.unchanged()
        finally:
            stop_process(session, first=signal.SIGKILL)
            newcomer.close()


# The panel never outlives its launcher

def test_panel_dies_with_a_killed_launcher(binary, tmp_path, boards):
    board = boards(report_on_change=False)
    panel, _ = launch(binary, tmp_path, "--port", board.path)
    try:
        panel.wait_line(found_line(panel_facts.SHOWN_AS), 30)
        program = panel_under(panel.proc.pid)
        panel.proc.send_signal(signal.SIGKILL)
        panel.proc.wait(10)
        try:
            wait_until(lambda: not alive(program), 10, "the end of the panel %d" % program)
        finally:
            end_process(program)
    finally:
        end_launched(panel)


@pytest.mark.parametrize("number,held_at,where", [
    # A termination while fork() returns in the launcher: passed on to the child.
    (signal.SIGTERM, "clone", "delay_exit"),
    # The launcher killed before its child's parent-death signal is set: the child sees
    # that its parent is gone and ends.
    (signal.SIGKILL, "prctl", "delay_enter"),
])
def test_early_signal_ends_both(binary, tmp_path, boards, number, held_at, where):
    """A signal that reaches the launcher at a moment a tracer holds it or its child at: the
    launcher and the panel both end."""
    needs_strace()
    board = boards(report_on_change=False)
    log = tmp_path / "strace.log"
    launcher = [sys.executable, LAUNCHER, os.path.dirname(binary), "--port", board.path]
    command = traced(launcher, log, held_at, 2000000, where=where)
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, cwd=tmp_path, start_new_session=True,
                            env=traced_env(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                                           PATH=StandIns(tmp_path, "notify-send",
                                                         "logger").path()))
    try:
        # strace forks short-lived copies of itself at start, to probe what the kernel
        # offers, beside the one that becomes the launcher.
        launcher_pid = wait_until(lambda: traced_launcher(proc.pid, launcher), 30,
                                  "the launcher under the tracer")
        # Not the display check's short look at what the program loads.
        child = wait_until(lambda: ([pid for pid in children(launcher_pid)
                                     if not listing_only(pid)] or [None])[0], 30,
                           "the launcher's child")
        os.kill(launcher_pid, number)
        wait_until(lambda: not alive(launcher_pid), 30, "the end of the launcher")
        try:
            wait_until(lambda: not alive(child), 30, "the end of the launcher's child")
        finally:
            end_process(child)
        proc.wait(30)
        lines = [line for line in proc.stderr.read().decode().splitlines()
                 if line.startswith(ME)]
        assert len(lines) <= 2, lines
    finally:
        # A tracer that is killed lets its tracees run on: a failed case ends them all.
        stop_process(proc, group=True, first=signal.SIGKILL)


@pytest.mark.parametrize("number", [signal.SIGSEGV, signal.SIGABRT])
def test_panel_ended_by_a_signal_is_named(binary, tmp_path, boards, number):
    board = boards(report_on_change=False)
    # A sanitized build's runtime would catch the SIGSEGV and exit by itself; the signal must
    # reach the panel as it reaches a plain build.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = {"ASAN_OPTIONS": asan + ":handle_segv=0"} if asan else None
    panel, stand_ins = launch(binary, tmp_path, "--port", board.path, env=env)
    try:
        panel.wait_line(found_line(panel_facts.SHOWN_AS), 30)
        os.kill(panel_under(panel.proc.pid), number)
        status = panel.wait_exit(20)
    finally:
        end_launched(panel)
    name = signal.Signals(number).name
    lines = [line for line in err_lines(panel) if line.startswith(ME)]
    assert status == 70, err_lines(panel)
    assert lines[-1].startswith(ME + "the panel was ended by %s (%s)"
                                % (name, signal.strsignal(number))), lines
    assert len(lines) == 2, lines
    assert stand_ins.wait_calls("logger", 1)[0][-1] == lines[-1]


# The panel starts clean

def signal_mask(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1], 16)
    raise AssertionError("no %s in the status of %d" % (field, pid))


def bit(number):
    return 1 << (number - 1)


def test_panel_starts_with_default_signals_and_standard_descriptors(binary, tmp_path, boards):
    board = boards(report_on_change=False)
    kept_read, kept_write = os.pipe()
    os.set_inheritable(kept_write, True)
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    proc = subprocess.Popen(launcher_command(os.path.dirname(binary), "--port", board.path),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, cwd=tmp_path, pass_fds=(kept_write,),
                            env=dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                                     PATH=stand_ins.path()))
    try:
        program = panel_under(proc.pid)
        board.wait_received(b"RADIO1=", 20)
        ignored = signal_mask(program, "SigIgn")
        assert ignored & (bit(signal.SIGPIPE) | bit(signal.SIGXFSZ) | bit(signal.SIGINT)) == 0
        assert signal_mask(program, "SigBlk") == 0
        pipe = os.fstat(kept_write)
        inherited = []
        for name in os.listdir("/proc/%d/fd" % program):
            try:
                st = os.stat("/proc/%d/fd/%s" % (program, name))
            except OSError:
                continue
            if (st.st_dev, st.st_ino) == (pipe.st_dev, pipe.st_ino):
                inherited.append(int(name))
        assert inherited == []
    finally:
        stop_process(proc, 20)
        os.close(kept_read)
        os.close(kept_write)


# One line in the table, whatever happens

def test_line_goes_elsewhere_when_standard_error_is_closed(binary, tmp_path):
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    result = subprocess.run(launcher_command(os.path.dirname(binary), "--port", "/dev/null"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, cwd=tmp_path,
                            preexec_fn=lambda: os.close(2), timeout=30,
                            env=dict(os.environ, PATH=stand_ins.path(), SDL_VIDEODRIVER="dummy"))
    assert result.returncode == 66
    assert result.stdout == b""
    line = stand_ins.wait_calls("logger", 1)[0][-1]
    assert line.startswith(ME + "/dev/null: a character device that is no tty")
    assert stand_ins.wait_calls("notify-send", 1)[0][-1] == line


def test_missing_program_is_named_and_nothing_is_opened(binary, tmp_path, boards):
    folder = tmp_path / "installed"
    folder.mkdir()
    shutil.copy(os.path.join(os.path.dirname(binary), "panel_facts.py"), folder)
    board = boards()
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    result = subprocess.run(launcher_command(folder, "--port", board.path),
                            stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp_path,
                            timeout=30, env=dict(os.environ, PATH=stand_ins.path()))
    assert result.returncode == 69
    assert result.stderr.decode().splitlines() == [
        ME + "the panel cannot be started: %s/quivaldor_sdl: No such file or directory"
        % folder]
    assert board.events() == []


def test_termios_failure_is_a_line(boards, monkeypatch):
    """A line that fails its settings at the check (termios.error, no OSError) is told as
    one that does not answer."""
    board = boards()
    held = os.open(board.path, os.O_PATH)

    def fails(fd):
        raise devices.termios.error(5, "Input/output error")
    monkeypatch.setattr(devices.termios, "tcgetattr", fails)
    try:
        reason, status = devices.try_open(held, os.fstat(held))
    finally:
        os.close(held)
    assert status == 66 and reason.startswith("no hardware answers behind it")


# Random bytes: a bounded number of runs from a seed that a failure prints

SEED = int(os.environ.get("QUIVALDOR_RANDOM_SEED") or 20261225)
RUNS_PER_KIND = 25


def random_bytes(rng, longest=40):
    """Bytes that a command line or the environment can carry: anything but NUL."""
    return bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, longest)))


def random_cases():
    rng = random.Random(SEED)
    cases = []
    for _ in range(RUNS_PER_KIND):
        cases.append(("--port", [b"--port", random_bytes(rng)], {}))
        cases.append(("QUIVALDOR_PORT", [], {b"QUIVALDOR_PORT": random_bytes(rng)}))
        options = [rng.choice([b"", b"-", b"--"]) + random_bytes(rng, 12)
                   for _ in range(rng.randrange(1, 4))]
        cases.append(("options", options, {}))
    return cases


def test_random_bytes_give_one_line_and_a_table_status(binary, tmp_path):
    """Random names and options never give a traceback: one line, a status of the table.
    Run in a private /dev without serial names, so that no name can reach a device."""
    stand_ins = StandIns(tmp_path, "notify-send", "logger")
    env = {os.fsencode(k): os.fsencode(v) for k, v in os.environ.items()
           if k != "QUIVALDOR_PORT"}
    env[b"PATH"] = os.fsencode(stand_ins.folder)
    env[b"SDL_VIDEODRIVER"] = b"dummy"

    def run(case):
        kind, args, extra = case
        command = private_dev_command(
            [sys.executable, LAUNCHER, os.path.dirname(binary)] + args)
        result = subprocess.run(command, env={**env, **extra}, stdin=subprocess.DEVNULL,
                                capture_output=True, cwd=tmp_path, timeout=60)
        return case, result

    with ThreadPoolExecutor(4) as pool:
        for (kind, args, extra), result in pool.map(run, random_cases()):
            lines = result.stderr.splitlines()
            what = "seed %d, %s: %r %r: status %d, %r" % (
                SEED, kind, args, extra, result.returncode, result.stderr)
            assert result.returncode in TABLE, what
            assert len(lines) == 1 and lines[0].startswith(ME.encode()), what
            assert b"Traceback" not in result.stderr, what
