"""The real .exe under Wine and Xvfb against a simulated board.

Standard output goes to "stdout.txt" beside the .exe (SDL's main wrapper), fully
buffered: what the program prints reaches the file when the buffer is full or the
program ends. While it runs, the board's side and the window show what it does.
"""

import pytest

from rig.panel_layout import BUTTON_BOXES, BUTTONS, FIELDS, PROBE, startup_lines
from rig.runs import wait_until
from rig.wine import windows_output

CHANNEL_FIELD = FIELDS["canal"]
SENT = "Error mandado Bytes 0   "
READ = "Error leyendo Bytes 0 "


def lines_of(board):
    return [line for _, line in board.lines()]


def opens(board):
    return [e for _, e in board.events() if e == "open"]


def printed_so_far(run):
    """What stdout.txt holds while the program still runs."""
    try:
        with open("%s/stdout.txt" % run.cwd, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


@pytest.mark.parametrize("port", ["com1", "\\\\.\\COM10"])
def test_found_radio_clicks_reports_and_volume_off(wine, boards, runs, port):
    board = boards(report_on_change=False)
    wine.map_ports({port: board})
    run = runs()
    run.window()

    # The probe, then the reopen of the port that answered.
    assert board.wait_received(PROBE, 30)
    wait_until(lambda: len(opens(board)) >= 2, 15, "the reopen of " + port)
    before = run.region(CHANNEL_FIELD)

    run.press("vol>")
    assert board.wait_received(b"volume+\n", 10)

    # A report reaches the panel: the field shows it, and the next channel
    # click counts from it.
    board.channel = 42
    board.report()
    wait_until(lambda: run.region(CHANNEL_FIELD) != before, 10,
               "the reported channel in its field")
    run.press(">")
    assert board.wait_received(b"ncanal=43\n", 10)

    run.press("EXIT")
    status, lines = windows_output(run)
    assert status == 0
    assert lines == startup_lines([port], port)
    assert lines_of(board) == [b"", b"", b"RADIO1=", b"volume+",
                               b"ncanal=43", b"volume=0"]
    assert board.received().endswith(b"volume=0\n")


def test_no_radio_runs_on_and_says_each_send_and_read_failed(wine, boards,
                                                             runs):
    wine.map_ports({})
    run = runs()
    run.window()

    # Each click says that its send failed; the clicks fill the output buffer
    # until stdout.txt shows a failed read of the report poll too.
    def a_poll_printed():
        run.press("vol>")
        return READ in printed_so_far(run)
    wait_until(a_poll_printed, 60, "a report poll's failed read in stdout.txt",
               period=0)
    run.press("EXIT")
    status, lines = windows_output(run)
    assert status == 0
    assert lines[:4] == startup_lines()
    assert SENT in lines[4:-1]
    assert lines[-1] == SENT  # the volume-off command
    assert set(lines[4:]) == {SENT, READ}


def test_f1_always_asks_for_full_screen_and_f2_for_the_window(wine, runs):
    wine.map_ports({})
    run = runs()
    run.window()

    def size():
        run.find_window()
        return run.size

    screen = run.screen_size()
    run.key("F1")
    wait_until(lambda: size() == screen, 10, "full screen after F1")
    # The panel is centred in the larger mode, fills and frames as well as its texts:
    # a button's fill and a field's fill stand where the centring puts them.
    run.key("r", focus=False)
    left, top = (screen[0] - 388) // 2, (screen[1] - 138) // 2
    exit_fill = (left + 287, top + 110, left + 287, top + 110)
    wait_until(lambda: size() == screen and
               run.region(exit_fill) == b"\xe6\xe6\xe6", 10,
               "the EXIT button's fill in full screen")
    assert run.region((left + 91, top + 9, left + 91, top + 9)) == b"\xc8\xc8\xff"
    # Unlike the Linux build's toggle, a second F1 stays in full screen. A button
    # held down shows its pressed look until the repaint after the second F1's mode
    # switch draws it raised again; the mouse is not touched while the mode switches,
    # since input sent meanwhile can be lost.
    x, y = left + BUTTONS["vol>"][0], top + BUTTONS["vol>"][1]
    box = BUTTON_BOXES["vol>"]
    button = (left + box[0], top + box[1], left + box[2], top + box[3])
    raised = run.region(button)
    run.mouse_down(x, y)
    try:
        wait_until(lambda: run.region(button) != raised, 10,
                   "vol>'s pressed look")
        run.key("F1", focus=False)
        wait_until(lambda: run.region(button) == raised, 10,
                   "the repaint after the second F1")
    finally:
        run.mouse_up()
    assert size() == screen
    run.key("F2", focus=False)
    wait_until(lambda: size() == (388, 138), 10, "the window after F2")
    run.press("EXIT")
    status, lines = windows_output(run)
    assert status == 0
    assert lines[-1] == SENT
