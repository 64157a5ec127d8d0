"""A board that misbehaves while the panel runs, or at the search.

Every run checks the same three things: the panel does not spin the CPU,
it still answers a click (the command reaches the board while the line
exists; otherwise the release still repaints the channel field), and Escape
ends it with status 0, "volume=0\\n" being the last bytes on a line that
still exists.
"""

import time

import pytest

from conftest import PROBE, SPINNING, cpu_share

JUNK = b"".join(b"junk %d %s\r\n" % (i, b"x" * (i % 40)) for i in range(400))


def gone(board):
    board.go_away()
    assert board.wait_for(lambda sim: sim.gone, 2)


def flood(board):
    board.flood(JUNK[:960 * 20])


def mebibyte(board):
    board.send(b"y" * (1 << 20))
    # The whole mebibyte is taken in before the line's end and the report.
    board.send(b"\r\nCanal=57\r\n")


def odd_bytes(board):
    board.send(b"Canal=\x00\xff\x80\r\n\xff\xfe\x00\x00junk\r\n" +
               bytes(range(256)) * 8 + b"\r\n\x00\r\nFrecuencia=\xe9\r\n")


def nothing(board):
    pass


# (id, board options, where the board sits, what goes wrong once the panel
#  runs, whether the panel keeps a line to the board, seconds to settle)
FAULTS = [
    ("board-goes-away", {}, "/dev/ttyUSB0", gone, False, 1.5),
    ("junk-flood-at-line-rate", {}, "/dev/ttyUSB0", flood, True, 2.0),
    ("mebibyte-without-line-feed", {}, "/dev/ttyUSB0", mebibyte, True, 4.0),
    ("nul-and-high-bytes", {}, "/dev/ttyUSB0", odd_bytes, True, 1.5),
    ("bare-lf-lines", {"line_end": b"\n", "report_period": 0.2},
     "/dev/ttyUSB0", nothing, True, 1.5),
    ("ok-too-late", {"probe_delay": 2.5}, "/dev/ttyUSB0", nothing, False, 0),
    ("answer-on-a-later-name", {}, "/dev/ttyACM1", nothing, True, 0),
]


@pytest.mark.parametrize("options,name,fault,line,settle",
                         [f[1:] for f in FAULTS], ids=[f[0] for f in FAULTS])
def test_fault(panels, boards, xserver, options, name, fault, line, settle):
    board = boards(report_on_change=False, **options)
    maps = {name: board}
    silent = None
    if name != "/dev/ttyUSB0":
        # A board that never answers sits on the first name.
        silent = boards(answer_probe=False)
        maps["/dev/ttyUSB0"] = silent
    panel = panels(maps=maps, display=xserver.display)
    panel.wait_line("Radio found at %s" % name if line or
                    fault is gone else "No RADIO -1", timeout=20)
    panel.window()
    fault(board)
    time.sleep(settle)
    assert panel.proc.poll() is None, "the panel ended: %r" % panel.lines()

    share = cpu_share(panel.proc.pid, 2.0)
    assert share < SPINNING, "the panel spins: %.1f %% of a core" % share

    if line:
        mark = len(board.received())
        panel.press("vol>")
        assert board.wait_received(b"volume+\n", 3, mark), \
            "the click sent nothing: %r" % board.received()[mark:][:80]
    else:
        before = panel.field("canal")
        panel.press(">")
        panel.wait_field("canal", lambda pixels: pixels != before)

    panel.key("Escape")
    assert panel.wait_exit(15) == 0
    if line:
        assert board.received().endswith(b"volume=0\n")
    else:
        assert b"volume=0" not in board.received()
    if silent is not None:
        assert silent.received() == PROBE
    if fault is gone or "probe_delay" in options:
        assert board.received() == PROBE
