"""A board that misbehaves while the panel runs, or at the search.

Every fault of the table is checked the same ways: the panel does not spin the CPU and
prints nothing more; a click still works (its command, and only it, reaches the board
while the line exists; otherwise the release still repaints the channel field); what the
board sends properly after the fault still shows; and Escape ends the run with status 0,
"volume=0\\n" being the last bytes on a line that still exists.

Whether a field shows the right value is checked against the picture of the same value
reported properly earlier in the same run.
"""

import pytest

from rig.meter import cpu_percent
from rig.panel_layout import FOUND, PROBE, startup_lines
from rig.runs import Boards
from rig.xwindow import Panel

# A panel that spins takes a whole core; the idle panel takes well under 1 %.
SPINNING = 50.0
# Junk lines for six seconds of the line's full rate, cut at a line's end.
JUNK = b"".join(b"junk %d %s\r\n" % (i, b"x" * (i % 50)) for i in range(400))
JUNK = JUNK[:JUNK.index(b"\r\n", 960 * 6) + 2]


def shows(panel, board, report, field="canal", timeout=5):
    """Sends a proper report and returns the field's new picture."""
    before = panel.field(field)
    board.send_line(report)
    return panel.wait_field(field, lambda pixels: pixels != before, timeout)


def quit_cleanly(panel, board):
    panel.key("Escape")
    assert panel.wait_exit() == 0
    assert board.received().endswith(b"volume=0\n")


def gone(board):
    board.go_away()
    assert board.wait_for(lambda sim: sim.gone, 2)


def flood(board):
    board.flood(JUNK + b"Canal=57\r\n")


def mebibyte(board):
    # The whole mebibyte is taken in before the line's end and the report.
    board.send(b"y" * (1 << 20))
    board.send(b"\r\nCanal=57\r\n")


def odd_bytes(board):
    board.send(b"Canal=\x00\xff\x80\r\n\xff\xfe\x00\x00junk\r\n" +
               bytes(range(256)) * 8 + b"\r\n\x00\r\nFrecuencia=\xe9\r\n")


def nothing(board):
    pass


# (id, board options, where the board sits, what goes wrong once the panel runs,
#  whether the panel keeps a line to the board, the proper report the board sends last
#  that must show, seconds that may take)
FAULTS = [
    ("board-goes-away", {}, "/dev/ttyUSB0", gone, False, None, 0),
    ("junk-flood-at-line-rate", {}, "/dev/ttyUSB0", flood, True, "Canal=57",
     len(JUNK) / 960 + 5),
    ("mebibyte-without-line-feed", {}, "/dev/ttyUSB0", mebibyte, True,
     "Canal=57", 60),
    ("nul-and-high-bytes", {}, "/dev/ttyUSB0", odd_bytes, True, None, 0),
    ("bare-lf-lines", {"line_end": b"\n", "report_period": 0.2},
     "/dev/ttyUSB0", nothing, True, None, 0),
    ("ok-too-late", {"probe_delay": 2.5}, "/dev/ttyUSB0", nothing, False, None,
     0),
    ("answer-on-a-later-name", {}, "/dev/ttyACM1", nothing, True, None, 0),
]


@pytest.mark.parametrize("options,name,fault,line,report,report_time",
                         [f[1:] for f in FAULTS], ids=[f[0] for f in FAULTS])
def test_fault(panels, boards, xserver, options, name, fault, line, report,
               report_time):
    board = boards(report_on_change=False, **options)
    maps = {name: board}
    silent = None
    if name != "/dev/ttyUSB0":
        # A board that never answers sits on the first name.
        silent = boards(answer_probe=False)
        maps["/dev/ttyUSB0"] = silent
    panel = panels(maps=maps, display=xserver.display)
    start = startup_lines(sorted(maps, key=lambda n: n != "/dev/ttyUSB0"),
                          name if line or fault is gone else None)
    assert panel.wait_lines(len(start), timeout=20) == start
    if report:
        proper = shows(panel, board, report)
        shows(panel, board, "Canal=3")
    before = panel.field("canal")

    fault(board)
    if line:
        mark = len(board.received())
        panel.press("vol>")
        assert board.wait_received(b"volume+\n", 5, mark), \
            "the click sent nothing: %r" % board.received()[mark:][:80]
        assert board.received()[mark:] == b"volume+\n"
    # Measured while the fault goes on: the flood, the mebibyte's drain, the polls that
    # meet a closed line.
    share = cpu_percent([panel.proc.pid], 2.0)[panel.proc.pid]
    assert panel.proc.poll() is None, "the panel ended: %r" % panel.lines()
    assert share < SPINNING, "the panel spins: %.1f %% of a core" % share
    if report:
        panel.wait_field("canal", lambda pixels: pixels == proper,
                         timeout=report_time)
    if not line:
        # The polls changed nothing; the click's command is lost, but the release
        # shows the new channel.
        assert panel.field("canal") == before
        panel.press(">")
        panel.wait_field("canal", lambda pixels: pixels != before)

    panel.key("Escape")
    assert panel.wait_exit(15) == 0
    assert panel.lines() == start
    if line:
        assert board.received().endswith(b"volume=0\n")
    else:
        assert board.received() == PROBE
    if silent is not None:
        assert silent.received() == PROBE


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
    made = Boards()
    board = made(report_on_change=False)
    panel = Panel(binary, maps={"/dev/ttyUSB0": board},
                  display=xserver.display)
    try:
        panel.wait_line(FOUND)
        panel.wait_lines(5)
        yield panel, board
    finally:
        panel.kill()
        made.stop()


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
    channel_200 = shows(panel, board, "Canal=200")
    # The start of a line comes behind a whole one, in the same write: the poll that
    # shows the whole line has taken in the start too. The rest comes after it.
    board.send(b"Canal=44\r\nCan")
    panel.wait_field("canal", lambda pixels: pixels != channel_200)
    board.send(b"al=33\r\n")
    panel.wait_field("canal", lambda pixels: pixels == expected)


def test_odd_lines_leave_a_working_panel(one_run):
    panel, board = one_run
    shows(panel, board, "Canal=77")
    quit_cleanly(panel, board)
