"""The real .exe under Wine and Xvfb against a simulated board.

Standard output goes to "stdout.txt" beside the .exe (SDL's main wrapper),
fully buffered, so it is read once the program has ended; while it runs the
board's side and the window show what the program does.
"""

import time

import pytest

from conftest import wait_for

PROBE = b"\n\nRADIO1=\n"
CHANNEL_FIELD = (8, 40, 93, 64)


def lines_of(board):
    return [line for _, line in board.lines()]


def opens(board):
    return [e for _, e in board.events() if e == "open"]


@pytest.mark.parametrize("port", ["com1", "\\\\.\\COM10"])
def test_found_radio_clicks_reports_and_volume_off(wine, boards, runs, port):
    board = boards(report_on_change=False)
    wine.map_ports({port: board})
    run = runs()
    run.find_window()

    # The probe, then the reopen of the port that answered.
    assert board.wait_received(PROBE, 30)
    wait_for(lambda: len(opens(board)) >= 2, 15, "the reopen of " + port)
    before = run.region(CHANNEL_FIELD)

    run.click("vol>")
    assert board.wait_received(b"volume+\n", 10)

    # A report reaches the panel: the field shows it, and the next channel
    # click counts from it.
    board.channel = 42
    board.report()
    wait_for(lambda: run.region(CHANNEL_FIELD) != before, 10,
             "the reported channel in its field")
    run.click(">")
    assert board.wait_received(b"ncanal=43\n", 10)

    run.click("EXIT")
    status, lines = run.finish()
    assert status == 0
    assert lines == ["Profundidad bit=32  byte=4", "Search serial",
                     "YES-- %s " % port, "Radio found at %s" % port,
                     "YES-- %s " % port]
    assert lines_of(board) == [b"", b"", b"RADIO1=", b"volume+",
                               b"ncanal=43", b"volume=0"]
    assert board.received().endswith(b"volume=0\n")


def test_no_radio_runs_on_and_says_each_send_and_read_failed(wine, boards,
                                                             runs):
    wine.map_ports({})
    run = runs()
    run.find_window()
    run.click("vol>")
    time.sleep(1.5)  # long enough for two report polls, every 26 passes of 20 ms
    run.click("EXIT")
    status, lines = run.finish()
    assert status == 0
    assert lines[:4] == ["Profundidad bit=32  byte=4", "Search serial",
                         "Radio no found ", "No RADIO -1"]
    assert "Error mandado Bytes 0   " in lines[4:-1]
    assert lines[-1] == "Error mandado Bytes 0   "  # the volume-off command
    assert set(lines[4:]) == {"Error mandado Bytes 0   ",
                              "Error leyendo Bytes 0 "}


def test_f1_always_asks_for_full_screen_and_f2_for_the_window(wine, runs):
    wine.map_ports({})
    run = runs()
    run.find_window()

    def size():
        geometry = dict(line.split("=") for line in run.xdotool(
            "getwindowgeometry", "--shell", run.window).split())
        return int(geometry["WIDTH"]), int(geometry["HEIGHT"])

    screen = tuple(int(n) for n in
                   run.xdotool("getdisplaygeometry").split())
    run.xdotool("windowfocus", "--sync", run.window, "key", "F1")
    wait_for(lambda: size() == screen, 10, "full screen after F1")
    # The panel is centred in the larger mode, fills and frames as well as its texts:
    # a button's fill and a field's fill stand where the centring puts them.
    run.xdotool("key", "r")
    time.sleep(1)
    run.find_window()
    left, top = (screen[0] - 388) // 2, (screen[1] - 138) // 2
    wait_for(lambda: run.region((left + 287, top + 110, left + 287, top + 110))
             == b"\xe6\xe6\xe6", 10, "the EXIT button's fill in full screen")
    assert run.region((left + 91, top + 9, left + 91, top + 9)) == b"\xc8\xc8\xff"
    # Unlike the Linux build's toggle, a second F1 stays in full screen.
    run.xdotool("key", "F1")
    time.sleep(1)
    assert size() == screen
    run.xdotool("key", "F2")
    wait_for(lambda: size() == (388, 138), 10, "the window after F2")
    run.find_window()
    run.click("EXIT")
    status, lines = run.finish()
    assert status == 0
    assert lines[-1] == "Error mandado Bytes 0   "
