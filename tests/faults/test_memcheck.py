"""A whole session under valgrind's memcheck: start, search, clicks, reports,
the keys, and the quit, with no invalid access and no use of uninitialised
memory anywhere in the run."""

import os
import shutil

from rig.panel_layout import FOUND
from rig.xwindow import Panel


def test_session_under_memcheck(boards, xserver, binary, tmp_path):
    valgrind = shutil.which("valgrind")
    assert valgrind, "valgrind is not installed (scripts/packages/rig.txt)"
    log = tmp_path / "memcheck.log"
    wrapper = tmp_path / "under-memcheck"
    wrapper.write_text("#!/bin/sh\nexec %s --tool=memcheck --error-exitcode=99 "
                       "--leak-check=no --track-origins=yes --log-file=%s %s\n"
                       % (valgrind, log, binary))
    wrapper.chmod(0o755)
    board = boards(report_on_change=True)
    # The wrapper runs in the program's directory, beside its font.
    panel = Panel(str(wrapper), maps={"/dev/ttyUSB0": board},
                      display=xserver.display, cwd=os.path.dirname(binary))
    try:
        run_session(panel, board)
    finally:
        panel.kill()
    text = log.read_text()
    assert "ERROR SUMMARY: 0 errors" in text, text[-3000:]


def run_session(panel, board):
    panel.wait_line(FOUND, timeout=60)
    for button in (">", "vol>", "<<", "<"):
        mark = len(board.received())
        panel.press(button)
        assert board.wait_received(b"\n", 10, mark)
    board.send(b"Canal=42\r\nFrecuencia=1001\r\n\xff\x00junk\r\n" + b"y" * 300 + b"\r\n")
    panel.key("r")
    panel.key("F2")
    # Under valgrind the mode switch takes a while, and a key sent while the window is
    # being set up again can be lost: Escape waits for the new surface's black gaps.
    panel.wait_region((190, 100, 190, 100), lambda pixel: pixel == b"\x00\x00\x00",
                      timeout=60)
    panel.key("Escape")
    assert panel.wait_exit(60) == 0
    assert board.received().endswith(b"volume=0\n")
