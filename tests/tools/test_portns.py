"""The private /dev runner, as root and as an ordinary user."""

import os
import subprocess
import sys

import pytest

import panel_facts
from quivaldor import radiosim
from rig.runs import NOBODY, TOOLS, can_be_nobody, stop_process

PORTNS = os.path.join(TOOLS, "portns.py")
RADIOSIM = os.path.join(TOOLS, "radiosim.py")
SERIAL_NAMES = list(panel_facts.PORTS)
EXPECTED_DEV = ["fd", "full", "null", "ptmx", "pts", "random", "shm",
                "stderr", "stdin", "stdout", "tty", "urandom", "zero"]


def portns(maps, script, prefix=(), **kwargs):
    command = list(prefix) + [sys.executable, PORTNS]
    for name, path in maps.items():
        command += ["--map", "%s=%s" % (name, path)]
    command += ["--", sys.executable, "-c", script]
    return subprocess.run(command, capture_output=True, text=True,
                          timeout=30, **kwargs)


LIST_DEV = """
import os
print(" ".join(sorted(os.listdir("/dev"))))
for name in %r:
    print(name, os.path.exists(name))
""" % (SERIAL_NAMES,)


@pytest.fixture
def board():
    sim = radiosim.RadioSim().start()
    yield sim
    sim.stop()


def serial_names_seen(stdout):
    lines = stdout.splitlines()
    seen = [line.split()[0] for line in lines[1:] if line.endswith("True")]
    return lines[0].split(), seen


def test_only_mapped_names_exist(board):
    result = portns({"/dev/ttyACM1": board.path}, LIST_DEV)
    assert result.returncode == 0, result.stderr
    listing, seen = serial_names_seen(result.stdout)
    assert listing == sorted(EXPECTED_DEV + ["ttyACM1"])
    assert seen == ["/dev/ttyACM1"]


def test_no_maps_leaves_no_serial_name():
    result = portns({}, LIST_DEV)
    assert result.returncode == 0, result.stderr
    listing, seen = serial_names_seen(result.stdout)
    assert listing == EXPECTED_DEV
    assert seen == []


def mounts():
    with open("/proc/self/mountinfo") as f:
        return sorted(line.split()[4] for line in f)


def test_outside_dev_is_untouched(board):
    before = sorted(os.listdir("/dev")), mounts()
    result = portns({"/dev/ttyUSB0": board.path},
                    "import time; time.sleep(0.1)")
    assert result.returncode == 0, result.stderr
    assert (sorted(os.listdir("/dev")), mounts()) == before


TALK = """
import os, select
fd = os.open("/dev/ttyUSB0", os.O_RDWR | os.O_NOCTTY)
os.write(fd, b"RADIO1=\\n")
select.select([fd], [], [], 2)
print(os.read(fd, 100))
for node in ("null", "zero", "full", "random", "urandom"):
    with open("/dev/" + node, "rb", buffering=0) as f:
        f.read(1)
with open("/dev/null", "w") as f:
    f.write("x")
"""
NEW_PTY = """
master, slave = os.openpty()
print(os.ttyname(slave).startswith("/dev/pts/"))
"""


def test_mapped_name_is_the_board(board):
    result = portns({"/dev/ttyUSB0": board.path}, TALK + NEW_PTY)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["b'OK\\r\\n'", "True"]
    assert board.received() == b"RADIO1=\n"


def test_status_and_output_pass_through(tmp_path):
    script = ("import os, sys; print('out', os.environ['DISPLAY']); "
              "print('err', file=sys.stderr); "
              "print(open(%r).read()); sys.exit(7)" % str(tmp_path / "f"))
    (tmp_path / "f").write_text("visible")
    result = portns({}, script, env=dict(os.environ, DISPLAY=":42"))
    assert result.returncode == 7
    assert result.stdout == "out :42\nvisible\n"
    assert result.stderr == "err\n"


@pytest.mark.parametrize("args,status", [
    (["--map", "/dev/ttyUSB0", "--", "true"], 2),
    (["--map", "/dev/null=/dev/zero", "--", "true"], 2),
    (["--map", "/dev/a/b=/dev/zero", "--", "true"], 2),
    ([], 2),
    (["--map", "/dev/ttyUSB0=/nonexistent", "--", "true"], 125),
    (["--", "/nonexistent-command"], 127),
])
def test_usage_errors(args, status):
    result = subprocess.run([sys.executable, PORTNS] + args,
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == status
    assert result.stderr


@pytest.mark.skipif(not can_be_nobody(TOOLS),
                    reason="needs root to become nobody, user namespaces, "
                    "and a tree that others can read")
def test_ordinary_user(tmp_path):
    """An unprivileged user: board and runner both run as nobody."""
    os.chmod(tmp_path, 0o777)
    sim = subprocess.Popen(NOBODY + [sys.executable, RADIOSIM,
                                     "--report-period", "0"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
    try:
        path = sim.stdout.readline().strip()
        script = LIST_DEV + TALK + "print(os.getuid())"
        result = portns({"/dev/ttyUSB0": path}, script, prefix=NOBODY,
                        cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        lines = result.stdout.splitlines()
        listing, seen = serial_names_seen("\n".join(lines[:len(SERIAL_NAMES) + 1]))
        assert listing == sorted(EXPECTED_DEV + ["ttyUSB0"])
        assert seen == ["/dev/ttyUSB0"]
        assert lines[len(SERIAL_NAMES) + 1:] == ["b'OK\\r\\n'", "65534"]
    finally:
        stop_process(sim, 5)
