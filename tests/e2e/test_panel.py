"""One run of the real program on a real X server, with a board on ttyUSB0.

The tests of this file share the run and follow each other: the search, the
picture after it, the buttons, the reports, and last Escape. The board sends
reports only when a test tells it to, so every byte and every field change
below comes from the test's own action.
"""

import pytest

from rig.panel_layout import BUTTON_BOXES, BUTTONS, FIELDS, FOUND, PROBE, startup_lines
from rig.runs import Boards
from rig.xwindow import Panel


YELLOW = (253, 251, 7)


def pixels_of(data):
    return {tuple(data[i:i + 3]) for i in range(0, len(data), 3)}


@pytest.fixture(scope="module")
def board():
    made = Boards()
    yield made(report_on_change=False)
    made.stop()


@pytest.fixture(scope="module")
def panel(binary, xserver, board):
    run = Panel(binary, maps={"/dev/ttyUSB0": board}, display=xserver.display)
    yield run
    run.kill()


@pytest.fixture(scope="module")
def shots(panel):
    """The window during the search and once the board was found, and whether the first
    was taken before the search ended."""
    # The panel is drawn before the search and stays as it is meanwhile;
    # the program's name in yellow is the last thing drawn.
    panel.wait_region((0, 0, 387, 137), lambda pixels: YELLOW in pixels_of(pixels))
    searching = panel.shot()
    during_search = FOUND not in panel.lines()
    panel.wait_line(FOUND)
    panel.wait_lines(5)
    device = FIELDS["device"]
    panel.wait_region(device, lambda pixels: pixels != searching.region(device))
    return {"searching": searching, "found": panel.shot(),
            "during search": during_search}


def test_search_messages_and_probe_timing(panel, board, shots):
    assert panel.lines() == startup_lines(["/dev/ttyUSB0"], "/dev/ttyUSB0")
    assert board.received()[:len(PROBE)] == PROBE
    opened = board.events()[0]
    assert opened[1] == "open"
    blank_lines = board.byte_time(0) - opened[0]
    probe = board.byte_time(2) - board.byte_time(0)
    found = panel.wait_line(FOUND) - opened[0]
    assert 0.9 <= blank_lines <= 1.6
    assert 0.07 <= probe <= 0.5
    # The answer is taken in at the first listening cycle.
    assert 1.3 <= found <= 2.5
    # Probed, closed, and opened again for the run.
    assert [kind for _, kind in board.events()] == ["open", "close", "open"]


def test_fields_after_the_search(shots):
    assert shots["during search"]
    # Device, channel and frequency all leave their start-up texts.
    for name, box in FIELDS.items():
        assert shots["found"].region(box) != shots["searching"].region(box), name


def edge_points(name):
    x, y = BUTTONS[name]
    left, top, right, bottom = BUTTON_BOXES[name]
    return [(left, y), (right, y), (x, top), (x, bottom)]


# (what, pointer position, mouse button, bytes the board receives)
CLICKS = [
    ("< at channel 0", BUTTONS["<"], 1, b"ncanal=0\n"),
    (">", BUTTONS[">"], 1, b"ncanal=1\n"),
    ("> right button", BUTTONS[">"], 3, b"ncanal=2\n"),
    ("> middle button", BUTTONS[">"], 2, b"ncanal=3\n"),
    ("<", BUTTONS["<"], 1, b"ncanal=2\n"),
    ("<<", BUTTONS["<<"], 1, b"buscar-\n"),
    (">>", BUTTONS[">>"], 1, b"buscar+\n"),
    ("<vol", BUTTONS["<vol"], 1, b"volume-\n"),
    ("vol>", BUTTONS["vol>"], 1, b"volume+\n"),
    ("wheel over vol>", BUTTONS["vol>"], 4, b"volume+\n"),
] + [
    ("outline of >", point, 1, b"") for point in edge_points(">")
] + [
    ("between buttons", (190, 100), 1, b""),
    (">", BUTTONS[">"], 1, b"ncanal=3\n"),
]


def test_clicks_send_their_commands(panel, board, shots):
    assert CLICKS[-1][3], "the last click must send something"
    mark = len(board.received())
    quiet = []
    for what, (x, y), button, expected in CLICKS:
        panel.click(x, y, button)
        if not expected:
            # The panel takes its clicks in order: anything this one sent
            # would come ahead of the next command, and show there.
            quiet.append(what)
            continue
        board.wait_for(lambda sim: len(sim.received()) >=
                       mark + len(expected), 5)
        assert board.received()[mark:] == expected, (what, quiet)
        mark += len(expected)
        quiet = []


def test_pressed_look_lasts_until_release(panel, shots):
    box = BUTTON_BOXES["vol>"]
    raised = panel.shot().region(box)
    panel.mouse_down(*BUTTONS["vol>"])
    try:
        panel.wait_region(box, lambda pixels: pixels != raised)
    finally:
        panel.mouse_up()
    panel.wait_region(box, lambda pixels: pixels == raised)


def test_reports_update_the_fields(panel, board, shots):
    start = panel.shot()
    board.send_line("Canal=57")
    channel_57 = panel.wait_field(
        "canal", lambda pixels: pixels != start.region(FIELDS["canal"]))
    # The channel button moves from the reported channel and the release
    # shows the new number before the board reports anything.
    mark = len(board.received())
    panel.press("<")
    assert board.wait_received(b"ncanal=56\n", 5, mark)
    panel.wait_field("canal", lambda pixels: pixels != channel_57)
    board.send_line("Canal=57")
    panel.wait_field("canal", lambda pixels: pixels == channel_57)
    # Reports of the start-up values bring back the picture right after
    # the search, which showed channel 0 at 103.50 MHz.
    board.send_line("Frecuencia=997")
    panel.wait_field("frecuencia", lambda pixels:
                     pixels != shots["found"].region(FIELDS["frecuencia"]))
    board.send(b"Canal=0\r\nFrecuencia=1035\r\n")
    for name in ("canal", "frecuencia"):
        panel.wait_field(name, lambda pixels, name=name:
                         pixels == shots["found"].region(FIELDS[name]))
    # The board's own report, as it sends it every few seconds.
    board.report()
    panel.wait_field("frecuencia", lambda pixels:
                     pixels != shots["found"].region(FIELDS["frecuencia"]))


def test_escape_ends_with_volume_off(panel, board, shots):
    panel.key("Escape")
    assert panel.wait_exit() == 0
    assert board.received().endswith(b"\nvolume=0\n")
    last = board.chunks()[-1][1]
    assert last.endswith(b"volume=0\n")
    assert panel.lines()[-1] == "YES-- /dev/ttyUSB0 "
