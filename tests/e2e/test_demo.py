"""The demo launcher, for root and for an ordinary user, without a board.

As root it runs inside a private /dev with no serial port at all, so it
always takes the simulated board, whatever the machine has attached. An
ordinary user cannot make ptys in there (devpts's own ptmx is closed to
them), so that run happens only on a machine with no board attached.
"""

import glob
import os
import sys

import pytest

from rig import NOBODY, TOOLS, Panel, can_be_nobody, startup_lines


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
