"""Every way of quitting sends the volume-off command last."""

import pytest

from rig.panel_layout import FOUND, PROBE


def close_request(panel):
    panel.close_window()


def exit_button(panel):
    panel.press("EXIT")


def escape_then_click(panel):
    panel.key("Escape")
    panel.press("vol>")


# (how, whether it happens while the search still runs, what the board
# receives between the probe and the volume-off command)
CASES = [
    (close_request, False, b""),
    (exit_button, False, b""),
    # Events wait in the queue during the search and are all handled in
    # the first pass of the loop, the click behind Escape included.
    (escape_then_click, True, b"volume+\n"),
    (close_request, True, b""),
]


@pytest.mark.parametrize("quit_by,searching,sent", CASES, ids=[
    "close request", "EXIT button", "Escape and a click while searching",
    "close request while searching"])
def test_quit_sends_volume_off(panels, boards, xserver, quit_by, searching,
                               sent):
    # The late answer keeps the search going for about 2.4 s.
    board = boards(report_on_change=False, probe_delay=1.0)
    panel = panels(maps={"/dev/ttyUSB0": board}, display=xserver.display)
    if searching:
        panel.window()
        quit_by(panel)
        assert FOUND not in panel.lines(), "the search ended too soon"
    else:
        panel.wait_line(FOUND)
        panel.wait_lines(5)
        quit_by(panel)
    assert panel.wait_exit() == 0
    assert panel.lines()[3:] == [FOUND, "YES-- /dev/ttyUSB0 "]
    # EXIT sends nothing of its own; only the shutdown writes to the board.
    assert board.received() == PROBE + sent + b"volume=0\n"
