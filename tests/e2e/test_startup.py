"""Start-up of the real program: exit statuses, the first picture, no radio."""

import shutil

from rig.panel_layout import BACKGROUND, DEPTH_LINE, FIELDS, NOT_FOUND, startup_lines
from rig.runs import wait_until
from rig.shots import grab
from rig.xwindow import connection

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


def pass_over(panel):
    """Lays a black window of the rig's over the panel's window, as another window passing
    over it would, and takes it away once the screen shows it."""
    left, top = panel.origin
    width, height = panel.size
    with connection(panel.display) as conn:
        screen = conn.screen()
        cover = screen.root.create_window(
            left, top, width, height, 0, screen.root_depth,
            background_pixel=screen.black_pixel, override_redirect=True)
        cover.map()
        conn.sync()
        wait_until(lambda: grab(screen.root, (left, top, left, top)).pixel(0, 0) == (0, 0, 0),
                   5, "the cover over the panel")
        cover.destroy()


def test_window_shows_the_panel_again_once_uncovered(panels, xserver):
    # No radio: nothing repaints the panel after the search, so only the exposure
    # brings it back; it shows what it showed, the fields' start-up texts with it.
    panel = panels(display=xserver.display)
    panel.wait_line(NOT_FOUND)
    first = panel.shot()
    assert first.pixel(2, 2) == BACKGROUND
    pass_over(panel)
    wait_until(lambda: panel.shot().pixels == first.pixels, 5, "the panel shown again")
    panel.key("Escape")
    assert panel.wait_exit() == 0


def test_headless_run_ends_cleanly_on_sigterm(panels):
    """SDL turns SIGTERM into a quit request; the discovery runs rely on it."""
    panel = panels(extra_env={"SDL_VIDEODRIVER": "dummy"})
    panel.wait_line(NOT_FOUND)
    assert panel.terminate() == 0
    assert panel.lines() == startup_lines()
