"""A misbehaving board: the panel keeps running and takes in what it can.

Whether a field shows the right value is checked against the picture of the
same value reported properly earlier in the same run.
"""

import time

import pytest

import radiosim
from conftest import Panel

FOUND = "Radio found at /dev/ttyUSB0"
PROBE = b"\n\nRADIO1=\n"


@pytest.fixture
def connected(panels, boards, xserver):
    board = boards(report_on_change=False)
    panel = panels(maps={"/dev/ttyUSB0": board}, display=xserver.display)
    try:
        panel.wait_line(FOUND)
        panel.wait_lines(5)
    except AssertionError as err:
        raise AssertionError("%s; board %s got %r, events %r, stderr %r" % (
            err, board.path, board.received(), board.events(),
            panel.stderr)) from None
    return panel, board


def shows(panel, board, report, field="canal", timeout=5):
    """Sends a proper report and returns the field's new picture."""
    before = panel.field(field)
    board.send_line(report)
    return panel.wait_field(field, lambda pixels: pixels != before, timeout)


def quit_cleanly(panel, board):
    panel.key("Escape")
    assert panel.wait_exit() == 0
    assert board.received().endswith(b"volume=0\n")


def test_board_going_away(connected):
    panel, board = connected
    lines = panel.lines()
    before = panel.field("canal")
    board.go_away()
    assert board.wait_for(lambda sim: sim.gone, 2)
    # Several polls meet the closed line; a click still works on the panel
    # side: its command is lost, but the release shows the new channel.
    panel.wait_field("canal", lambda pixels: pixels == before, 2)
    panel.press(">")
    panel.wait_field("canal", lambda pixels: pixels != before)
    panel.key("Escape")
    assert panel.wait_exit() == 0
    assert panel.lines() == lines
    assert board.received() == PROBE


def test_junk_flood_at_line_rate(connected):
    panel, board = connected
    channel_57 = shows(panel, board, "Canal=57")
    shows(panel, board, "Canal=3")
    junk = b"".join(b"junk %d %s\r\n" % (i, b"x" * (i % 50))
                    for i in range(90))
    board.flood(junk + b"Canal=57\r\n")
    # A click in the middle of the flood still gets its command through.
    mark = len(board.received())
    panel.press("vol>")
    assert board.wait_received(b"volume+\n", 5, mark)
    assert board.received()[mark:] == b"volume+\n"
    panel.wait_field("canal", lambda pixels: pixels == channel_57,
                     timeout=len(junk) / 960 + 5)
    quit_cleanly(panel, board)


def test_a_mebibyte_without_line_feed(connected):
    panel, board = connected
    channel_57 = shows(panel, board, "Canal=57")
    shows(panel, board, "Canal=3")
    board.send(b"y" * (1 << 20) + b"\r\nCanal=57\r\n")
    panel.wait_field("canal", lambda pixels: pixels == channel_57,
                     timeout=60)
    quit_cleanly(panel, board)


# (bytes from the board, the proper report that must give the same picture)
ODD_LINES = [
    # A bare LF ends a line as well as CR LF: the poll drops a CR only when there is one.
    (b"Canal=12\n", "Canal=12"),
    (b"Canal=5\x007\r\n", "Canal=5"),
    (b"Canal=\xe9\xff\r\n", "Canal=0"),
    (b"\xff\x80\x00junk\x00\r\n\x00\r\nCanal=42\r\n", "Canal=42"),
    (b"OK\r\n\r\nCanal=9\r\n", "Canal=9"),
    (b"canal=8\r\nCanal= 44\r\n", "Canal=44"),
]


@pytest.fixture(scope="module")
def one_run(binary, xserver):
    """One connected run shared by the odd lines, ended by the last test."""
    board = radiosim.RadioSim(report_on_change=False).start()
    panel = Panel(binary, maps={"/dev/ttyUSB0": board},
                  display=xserver.display)
    try:
        panel.wait_line(FOUND)
        panel.wait_lines(5)
        yield panel, board
    finally:
        panel.kill()
        board.stop()


@pytest.mark.parametrize("raw,proper", ODD_LINES, ids=lambda value: repr(
    value)[:24] if isinstance(value, bytes) else "")
def test_odd_lines(one_run, raw, proper):
    panel, board = one_run
    expected = shows(panel, board, proper)
    shows(panel, board, "Canal=200")
    board.send(raw)
    try:
        panel.wait_field("canal", lambda pixels: pixels == expected)
    except AssertionError:
        pytest.fail("%r did not show as %r" % (raw, proper))


def test_line_split_over_polls(one_run):
    panel, board = one_run
    expected = shows(panel, board, "Canal=33")
    shows(panel, board, "Canal=200")
    # The board pauses mid-line for longer than the 0.52 s between polls.
    board.send(b"Can")
    time.sleep(1.2)
    board.send(b"al=33\r\n")
    panel.wait_field("canal", lambda pixels: pixels == expected)


def test_odd_lines_leave_a_working_panel(one_run):
    panel, board = one_run
    shows(panel, board, "Canal=77")
    quit_cleanly(panel, board)
