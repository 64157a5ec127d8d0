"""Start-up of the real program: exit statuses, the first picture, no radio."""

import shutil

from rig.panel_layout import BACKGROUND, DEPTH_LINE, FIELDS, NOT_FOUND, startup_lines

BLACK = bytes(3)


def test_no_display_ends_with_1_and_prints_nothing(panels, boards):
    # Left to choose, SDL would fall back to drawing on the terminal.
    board = boards()
    panel = panels(maps={"/dev/ttyUSB0": board},
                   extra_env={"SDL_VIDEODRIVER": "x11"})
    assert panel.wait_exit() == 1
    assert panel.lines() == []
    assert board.received() == b"" and board.events() == []


def test_missing_font_ends_with_2(panels, boards, xserver, binary, tmp_path):
    # The program's own copy, in a directory without its font.
    shutil.copy(binary, tmp_path)
    board = boards()
    panel = panels(maps={"/dev/ttyUSB0": board}, display=xserver.display,
                   cwd=tmp_path)
    assert panel.wait_exit() == 2
    assert panel.lines() == [DEPTH_LINE, "Error cargando Font"]
    # A start-up failure neither searches for the radio nor sends to it.
    assert board.received() == b"" and board.events() == []


def test_run_without_radio(panels, xserver):
    panel = panels(display=xserver.display)
    panel.wait_line(NOT_FOUND)
    assert panel.lines() == startup_lines()
    first = panel.shot()
    # The background shows between the widgets and around them.
    for x, y in [(2, 2), (385, 135), (190, 100), (150, 35), (300, 20)]:
        assert first.pixel(x, y) == BACKGROUND, (x, y)
    # A press between the buttons sends nothing anywhere, but the release
    # repaints: the channel field now shows the channel instead of its
    # start-up text, and the device field keeps its text.
    panel.click(190, 100)
    panel.wait_field(
        "canal", lambda pixels: pixels != first.region(FIELDS["canal"]))
    assert panel.field("device") == first.region(FIELDS["device"])
    # F2 sets the windowed mode again: the new surface starts black and
    # only the widgets are drawn on it.
    panel.key("F2")
    panel.wait_region((190, 100, 190, 100), lambda pixel: pixel == BLACK)
    shot = panel.shot()
    assert shot.region(FIELDS["device"]) == first.region(FIELDS["device"])
    assert shot.pixel(2, 2) == (0, 0, 0)
    panel.key("Escape")
    assert panel.wait_exit() == 0
    assert panel.lines()[-1] == NOT_FOUND


def test_headless_run_ends_cleanly_on_sigterm(panels):
    """SDL turns SIGTERM into a quit request; the discovery runs rely on it."""
    panel = panels(extra_env={"SDL_VIDEODRIVER": "dummy"})
    panel.wait_line(NOT_FOUND)
    assert panel.terminate() == 0
    assert panel.lines() == startup_lines()
