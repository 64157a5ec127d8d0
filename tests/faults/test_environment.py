"""A poor environment: no sound device, and video modes that SDL refuses.

No display and a missing font are the start-up suite's (tests/e2e).
"""

import os

from rig.panel_layout import DEPTH_LINE, FOUND


def test_no_sound_device_still_starts(panels, boards, xserver):
    """The private /dev has no sound device and SDL_AUDIODRIVER is unset:
    SDL starts without its audio subsystem and the panel runs as ever."""
    board = boards()
    panel = panels(maps={"/dev/ttyUSB0": board}, display=xserver.display,
                   dummy_audio=False)
    lines = panel.wait_lines(5)
    assert lines[0] == DEPTH_LINE
    assert lines[3] == FOUND, lines
    mark = len(board.received())
    panel.press("vol>")
    assert board.wait_received(b"volume+\n", 3, mark)
    panel.key("Escape")
    assert panel.wait_exit() == 0
    assert board.received().endswith(b"volume=0\n")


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
