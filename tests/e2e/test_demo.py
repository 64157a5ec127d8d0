"""The demo launcher, for root and for an ordinary user, without a board.

As root it runs inside a private /dev with no serial port at all, so it
always takes the simulated board, whatever the machine has attached. An
ordinary user cannot make ptys in there (devpts's own ptmx is closed to
them), so that run happens only on a machine with no board attached.
"""

import glob
import os
import shutil
import subprocess
import sys

import pytest

from conftest import PORTNS, TOOLS

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def readable_by_all(path):
    while path != "/":
        if os.stat(path).st_mode & 0o005 != 0o005:
            return False
        path = os.path.dirname(path)
    return True


def can_be_nobody(binary):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return False
    if not readable_by_all(os.path.dirname(binary)):
        return False
    return subprocess.run(NOBODY + ["unshare", "-U", "-m", "true"],
                          capture_output=True).returncode == 0


@pytest.mark.parametrize("user", ["current", "nobody"])
def test_demo_finds_the_simulated_board(binary, xserver, tmp_path, user):
    prefix = [sys.executable, PORTNS, "--"]
    if user == "nobody":
        if not can_be_nobody(binary):
            pytest.skip("needs root, setpriv, user namespaces and a build "
                        "directory that others can read")
        if glob.glob("/dev/ttyUSB*") + glob.glob("/dev/ttyACM*"):
            pytest.skip("a board seems attached; the demo would use it")
        prefix = NOBODY
        os.chmod(tmp_path, 0o777)
    env = dict(os.environ, DISPLAY=xserver.display)
    env.pop("XAUTHORITY", None)
    log = open(tmp_path / "board.log", "w")
    demo = subprocess.Popen(
        prefix + [sys.executable, os.path.join(TOOLS, "demo"),
                  os.path.dirname(binary)],
        cwd=tmp_path, env=env, stdout=subprocess.PIPE, stderr=log,
        text=True)
    try:
        lines = [demo.stdout.readline().rstrip("\n") for _ in range(5)]
        assert lines == ["Profundidad bit=32  byte=4", "Search serial",
                         "YES-- /dev/ttyUSB0 ", "Radio found at /dev/ttyUSB0",
                         "YES-- /dev/ttyUSB0 "], \
            (demo.poll(), (tmp_path / "board.log").read_text()[-1000:])
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--name", "^Quivaldor_sdl$"],
            env=env, capture_output=True, text=True, timeout=10,
            check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key",
                        "Escape"], env=env, check=True, timeout=10)
        assert demo.wait(15) == 0
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
        log.close()
    text = (tmp_path / "board.log").read_text()
    assert "simulated board on /dev/pts/" in text
    assert "< b'RADIO1='" in text and "< b'volume=0'" in text
