"""The demo launcher, for root and for an ordinary user, without a board.

As root it runs inside a private /dev with no serial port at all, so it
always takes the simulated board, whatever the machine has attached. An
ordinary user cannot make ptys in there (devpts's own ptmx is closed to
them), so that run happens only on a machine with no board attached.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import types

import pytest

from rig.panel_layout import FOUND, startup_lines
from rig.runs import NOBODY, TOOLS, can_be_nobody, panel_under
from rig.xwindow import Panel


@pytest.mark.parametrize("user", ["current", "nobody"])
def test_demo_finds_the_simulated_board(binary, xserver, tmp_path, user):
    # The demo makes its own private /dev; as root it runs in an empty one first.
    options = {}
    if user == "nobody":
        if not can_be_nobody(os.path.dirname(binary)):
            pytest.skip("needs root, setpriv, user namespaces and a build "
                        "directory that others can read")
        if glob.glob("/dev/ttyUSB*") + glob.glob("/dev/ttyACM*"):
            pytest.skip("a board seems attached; the demo would use it")
        options = {"private_dev": False, "prefix": NOBODY}
        os.chmod(tmp_path, 0o777)
    # The launcher's own choice of sound driver is part of what runs.
    demo = Panel([sys.executable, os.path.join(TOOLS, "demo"),
                  os.path.dirname(binary)], display=xserver.display,
                 cwd=tmp_path, dummy_audio=False, **options)
    try:
        start = startup_lines(["/dev/ttyUSB0"], "/dev/ttyUSB0")
        assert demo.wait_lines(len(start))[:len(start)] == start, demo.state()
        demo.key("Escape")
        assert demo.wait_exit() == 0
    finally:
        demo.kill()
    text = demo.stderr.decode()
    assert "simulated board on /dev/pts/" in text
    assert "< b'RADIO1='" in text and "< b'volume=0'" in text


@pytest.mark.parametrize("layout, fix", [
    ("checkout", "build first (./scripts/build)"),
    ("installed", "the installed package is incomplete; reinstall it: "
                  "sudo apt-get install --reinstall quivaldor-sdl"),
])
def test_a_missing_program_is_told_with_the_fix_for_its_layout(tmp_path, layout, fix):
    # The demo and its tools as a checkout has them (scripts/build beside tools/) and as
    # the package installs them (tools/ alone), with an empty build folder.
    tools = tmp_path / "tree" / "tools"
    tools.mkdir(parents=True)
    for name in ("demo", "portns.py"):
        shutil.copy(os.path.join(TOOLS, name), str(tools / name))
    shutil.copytree(os.path.join(TOOLS, "quivaldor"), str(tools / "quivaldor"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    if layout == "checkout":
        (tmp_path / "tree" / "scripts").mkdir()
        (tmp_path / "tree" / "scripts" / "build").write_text("")
    empty = tmp_path / "build"
    empty.mkdir()
    run = subprocess.run([sys.executable, str(tools / "demo"), str(empty)],
                         capture_output=True, text=True, timeout=30)
    assert run.returncode == 1
    assert run.stderr.strip() == "demo: no quivaldor_sdl in %s; %s" % (empty, fix)


def test_a_panel_killed_by_a_signal_is_named(binary, tmp_path):
    demo = Panel([sys.executable, os.path.join(TOOLS, "demo"), os.path.dirname(binary)],
                 cwd=tmp_path, extra_env={"SDL_VIDEODRIVER": "dummy"})
    try:
        demo.wait_line(FOUND, 30)
        os.kill(panel_under(demo.proc.pid), signal.SIGKILL)
        assert demo.wait_exit() == 70
    finally:
        demo.kill()
    assert demo.stderr.decode().splitlines()[-1] == (
        "demo: the panel was ended by SIGKILL (Killed)")


@pytest.fixture(scope="module")
def demo_module():
    path = os.path.join(TOOLS, "demo")
    module = types.ModuleType("demo")
    module.__file__ = path
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


@pytest.mark.parametrize("status,line", [
    (0, None),
    (3, None),
    (-signal.SIGSEGV, "demo: the panel was ended by SIGSEGV (Segmentation fault)"),
    # Classic SDL 1.2 catches a crash and exits with the signal's number negated.
    (256 - signal.SIGSEGV, "demo: the panel was ended by SIGSEGV (Segmentation fault)"),
    # A real-time signal has a number but no name of its own.
    (-(signal.SIGRTMIN + 2), "demo: the panel was ended by signal %d (Real-time signal 2)"
     % (signal.SIGRTMIN + 2)),
])
def test_killed_line(demo_module, status, line):
    assert demo_module.killed_line(status) == line
