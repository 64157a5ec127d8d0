"""A poor environment: no sound device, and video modes that SDL refuses.

No display and a missing font are the start-up suite's (tests/e2e).
"""

import os
import subprocess
import sys

from conftest import FOUND, rig


def test_no_sound_device_still_starts(binary, boards, xserver):
    """The private /dev has no sound device and SDL_AUDIODRIVER is unset:
    SDL starts without its audio subsystem and the panel runs as ever."""
    board = boards()
    env = dict(os.environ, DISPLAY=xserver.display)
    for name in ("SDL_AUDIODRIVER", "SDL_VIDEODRIVER", "XAUTHORITY"):
        env.pop(name, None)
    proc = subprocess.Popen(
        [sys.executable, rig.PORTNS, "--map", "/dev/ttyUSB0=" + board.path,
         "--", binary], cwd=os.path.dirname(binary), env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE)
    try:
        assert proc.stdout.readline() == b"Profundidad bit=32  byte=4\n"
        lines = [proc.stdout.readline() for _ in range(4)]
        assert lines[2] == (FOUND + "\n").encode(), lines
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--name", "^%s$" % rig.CAPTION],
            env=env, capture_output=True, text=True, timeout=10,
            check=True).stdout.split()[0]
        mark = len(board.received())
        x, y = rig.BUTTONS["vol>"]
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x),
                        str(y), "click", "1"], env=env, check=True,
                       timeout=10)
        assert board.wait_received(b"volume+\n", 3, mark)
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key",
                        "Escape"], env=env, check=True, timeout=10)
        assert proc.wait(15) == 0
        assert board.received().endswith(b"volume=0\n")
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate(timeout=10)


def test_refused_video_modes_on_f1_and_f2(panels, boards, xserver):
    """F1's toggle fails harmlessly; F2's refused mode ends the run cleanly
    instead of drawing on no surface."""
    board = boards(report_on_change=False, report_period=0.2)
    # A sanitized build wants its runtime first; it may come after the shim.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = {"LD_PRELOAD": os.environ["QUIVALDOR_REFUSE_MODES"],
           "ASAN_OPTIONS": asan + (":" if asan else "") + "verify_asan_link_order=0"}
    panel = panels(maps={"/dev/ttyUSB0": board}, display=xserver.display,
                   extra_env=env)
    panel.wait_line(FOUND)
    panel.key("F1")
    mark = len(board.received())
    panel.press("vol>")
    assert board.wait_received(b"volume+\n", 3, mark)
    panel.key("F2")
    assert panel.wait_exit(15) == 0
    refused = [line for line in panel.lines() if line.startswith("No video mode")]
    assert refused == ["No video mode 388x138: video mode refused by the fault run"]
    assert board.received().endswith(b"volume=0\n")
