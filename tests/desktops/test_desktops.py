"""The panel on real Wayland desktops: GNOME's mutter, sway, KDE's kwin, and labwc and
wayfire of Raspberry Pi OS's desktops, started headless at an output scale of 1 and 2,
with the simulated board on ttyUSB0.

Each case is one run from start to end, as a user has it: the window appears, the board
is found, a click's bytes reach the board, a report repaints its field, F1 shows the panel
full screen and F2 brings the window back, and the compositor's close request (or the EXIT
button) ends the panel with status 0 and the volume-off command last.

Classic SDL 1.2 shows its window through Xwayland; sdl12-compat also on the compositor's
own Wayland protocol. sdl12-compat's own choice is Xwayland where every output is at scale
1 and its own Wayland window above that; each case runs the path the program picks at its
scale, and the other one as the user asks for it with SDL_VIDEODRIVER. What each of them promises at scale 2 is checked against the output's
own picture where the compositor gives one (grim on sway, the screen cast of mutter's
remote desktop, kwin's screenshot interface where kwin composites with OpenGL); elsewhere
the panel is seen through Xwayland's window contents.
"""

import contextlib
import os
import time

import pytest

from rig import xwindow
from rig.desktop import compositor
from rig.panel_layout import (BACKGROUND, BUTTONS, CAPTION, FIELDS, FOUND, NOT_FOUND, PROBE,
                              startup_lines)
from rig.runs import ROOT, Boards, wait_until
from rig.shots import Shot, grab, lit_box
from quivaldor import displaycheck
from quivaldor.sdl_runtime import is_compat

WIDTH, HEIGHT = 388, 138
BLACK = (0, 0, 0)
ENDINGS = ("close request", "EXIT button")
# How long a compositor's known fault must last to be taken for it.
FAULT_SETTLES = 2
# How long the panel's X window must have held the input focus before the first click.
FOCUS_SETTLES = 0.15


def backends(binary):
    """The ways the program can show its window in a Wayland session."""
    return ["xwayland", "wayland"] if is_compat(binary) else ["xwayland"]


def pytest_generate_tests(metafunc):
    if "case" in metafunc.fixturenames:
        # The program as the binary fixture finds it (tests/conftest.py).
        binary = os.path.abspath(metafunc.config.getoption("--binary") or
                                 os.environ.get("QUIVALDOR_BINARY") or
                                 os.path.join(ROOT, "build", "quivaldor_sdl"))
        cases = [(kind, scale, backend, ending)
                 for kind in sorted(compositor.KINDS)
                 for backend in backends(binary)
                 for scale in (1, 2)
                 for ending in ENDINGS
                 if backend == "xwayland" or compositor.KINDS[kind].NATIVE_INPUT]
        metafunc.parametrize("case", cases, ids=["-".join(map(str, c)) for c in cases])


class FramedFullScreen:
    """mutter 48, in most runs, draws sdl12-compat's full-screen X window where the
    window's frame had put it: shifted down by the frame's top extent, and right by its
    left extent where the frame has one, the frame's light background filling the
    output's top edge (and its left edge), the window's right and bottom parts off the
    output. X reports the window full screen at (0, 0) with the output's size and no
    frame extents, as sdl12-compat asked."""

    reason = ("mutter 48 draws a full-screen X window where its frame had put it, the "
              "frame's background along the output's top and left edges")

    @staticmethod
    def shows(screen):
        """Whether the output's top row is one colour, neither black (full screen's
        border) nor the panel's, and either the left column is that colour all the way
        down, or below the frame's band along the top the output shows the whole
        full-screen picture, its black border above the panel and the panel's
        background at its corner, pushed down by the band."""
        top = set(screen.pixel(x, 0) for x in range(screen.width))
        if len(top) != 1 or top & {BLACK, BACKGROUND}:
            return False
        left = [screen.pixel(0, y) for y in range(screen.height)]
        if set(left) == top:
            return True
        band = next((y for y, colour in enumerate(left) if colour in (BLACK, BACKGROUND)),
                    screen.height)
        if band == screen.height or left[band] != BLACK:
            return False
        below = Shot(screen.width, screen.height - band,
                     screen.pixels[3 * screen.width * band:])
        box = lit_box(below)
        if box is None:
            return False
        # The black border above the panel that full screen at the output's width leaves.
        border = (screen.height - screen.width * HEIGHT // WIDTH) // 2
        # Scaled into the output's width, the panel's rounding may leave its last
        # column or two black.
        return box[0] == 0 and box[2] >= screen.width - 3 and \
            abs(box[1] - border) <= 3 and below.pixel(2, box[1] + 2) == BACKGROUND


FRAME = (225, 222, 219)


def full_screen_picture(panel_top=199, panel_height=682, shift=(0, 0), band=FRAME,
                        fades=True):
    """A 1920 x 1080 output as F1 leaves it: black, the panel's background from the left
    edge to the right one in rows panel_top on; its picture pushed right and down by
    shift, with the frame's colour (band; where it fades, the title bar's, paler towards
    its bottom) above it and left of it."""
    width, height = 1920, 1080
    dx, dy = shift
    rows = []
    for y in range(height):
        if y < dy:
            rows.append(bytes(max(0, c - fades * y // 8) for c in band) * width)
            continue
        lit = panel_top <= y - dy < panel_top + panel_height
        rows.append(bytes(band) * dx + bytes(BACKGROUND if lit else BLACK) * (width - dx))
    return Shot(width, height, b"".join(rows))


@pytest.mark.parametrize("picture, fault", [
    (full_screen_picture(), False),
    # The frame's band and left side in one colour.
    (full_screen_picture(shift=(14, 51), fades=False), True),
    # Only the title bar's band, paler towards its bottom, above the whole picture.
    (full_screen_picture(shift=(0, 38)), True),
    # The panel's own faults under a band: stretched, or pushed down by the band.
    (full_screen_picture(panel_top=100, panel_height=880, shift=(0, 38)), False),
    (full_screen_picture(panel_top=161, shift=(0, 38)), False),
    # Shifted with no band, or a band in the panel's own colour.
    (full_screen_picture(shift=(0, 38), band=BLACK), False),
    (full_screen_picture(shift=(0, 38), band=BACKGROUND), False),
], ids=["right", "frame-sides", "title-bar", "stretched", "panel-low", "no-band",
        "panel-band"])
def test_framed_full_screen_is_told_from_the_panels_faults(picture, fault):
    assert FramedFullScreen.shows(picture) == fault


def known_fault(case, compat):
    """The fault of a compositor that a case meets at F1 and tolerates where the output
    shows it, or None."""
    kind, _, backend, _ = case
    if compat and kind == "mutter" and backend == "xwayland":
        return FramedFullScreen
    return None


def started_desktop(kind, scale):
    """The compositor of that kind started at the scale; the test is skipped where it
    cannot run here."""
    if not compositor.installed(kind):
        pytest.skip("%s is not installed (scripts/install-deps desktops)" % kind)
    try:
        return compositor.start(kind, scale)
    except compositor.CannotRun as err:
        pytest.skip(str(err))


@pytest.fixture
def session(case):
    started = started_desktop(case[0], case[1])
    yield started
    started.stop()


class View:
    """The panel's window in a desktop session: its picture in device pixels, and clicks
    and keys by the means the session gives a window of its kind. A compositor that
    drives its own Wayland windows also tells where they are (window_box), though it may
    show no picture of them (seen false: kwin without OpenGL)."""

    def __init__(self, desktop, panel, backend, compat):
        self.desktop, self.panel, self.backend = desktop, panel, backend
        self.compat = compat
        self.seen = desktop.PICTURES or backend == "xwayland"

    def box(self):
        """The window's content on the output as (left, top, width, height) in device
        pixels. Where the rig sees no output, the X window's own contents stand for it."""
        if self.desktop.PICTURES or self.backend == "wayland":
            return self.desktop.window_box()
        width, height = self.panel.measure()
        return 0, 0, width, height

    def shot(self):
        """The window's picture, or None where the rig sees none."""
        if not self.seen:
            return None
        if self.desktop.PICTURES:
            left, top, width, height = wait_until(self.desktop.window_box, 10,
                                                  "the panel's window")
            screen = self.desktop.screenshot()
            return Shot(width, height, screen.region(
                (left, top, left + width - 1, top + height - 1)))
        return window_contents(self.desktop.display, self.panel)

    def factor(self, shot):
        return shot.width // WIDTH

    def field(self, shot, name):
        return shot.region(scaled(FIELDS[name], self.factor(shot)))

    def click(self, x, y, button=1):
        if self.backend == "xwayland":
            self.panel.click(x, y, button)
        else:
            self.desktop.click(x, y, button)

    def key(self, name):
        if self.backend == "xwayland":
            self.panel.key(name)
        else:
            self.desktop.key(name)

    def close(self):
        self.desktop.close(self.panel)


def scaled(box, factor):
    left, top, right, bottom = box
    return (left * factor, top * factor, (right + 1) * factor - 1,
            (bottom + 1) * factor - 1)


def window_contents(display, panel):
    """The panel's X window's contents as Xwayland holds them."""
    from Xlib import display as xdisplay
    conn = xdisplay.Display(display)
    try:
        window = conn.create_resource_object("window", int(panel.window()))
        return contents(window, window.get_geometry())
    finally:
        conn.close()


@pytest.fixture
def board():
    made = Boards()
    yield made(report_on_change=False)
    made.stop()


def chosen(desktop):
    """The path sdl12-compat takes by itself: Xwayland where every output is at scale 1
    (a compositor tells a fractional scale rounded up), its own Wayland window above."""
    return "xwayland" if desktop.scale == 1 else "wayland"


def start_panel(binary, desktop, board, backend):
    """The panel with the board on ttyUSB0, or with no serial port at all for None."""
    env = desktop.session_env()
    # What a user of sdl12-compat sets for the path the program would not take; classic
    # SDL has X11 only.
    if is_compat(binary) and backend != chosen(desktop):
        env["SDL_VIDEODRIVER"] = "x11" if backend == "xwayland" else "wayland"
    maps = {} if board is None else {"/dev/ttyUSB0": board}
    return compositor.Panel(binary, maps=maps, display=env["DISPLAY"], extra_env=env)


def expected_size(desktop, backend):
    """The window's size as the rig sees it. sdl12-compat draws its own Wayland window at
    the output's scale. An X window is seen on the output where the rig sees it: sway and
    kwin scale it by the output's scale, mutter shows it at its size in device pixels
    (half the size of everything else at scale 2). Elsewhere the rig sees the X window's
    own contents."""
    factor = desktop.scale
    if backend == "xwayland" and not (desktop.PICTURES and desktop.SCALES_X_WINDOWS):
        factor = 1
    return WIDTH * factor, HEIGHT * factor


def full_screen_shows_panel(view, size):
    """F1's picture: classic SDL shows the panel unscaled at the centre of a black
    screen, sdl12-compat scaled into the whole screen with its proportions kept; unseen,
    the window covers the output. Gives a description of what was wrong, or None."""
    desktop = view.desktop
    if not view.seen:
        box = view.box()
        if box is None or tuple(box) != (0, 0) + desktop.size:
            return "the window at %s, not over the whole output" % (box,)
        return None
    if desktop.PICTURES:
        screen = desktop.screenshot()
    else:
        screen = full_screen_window(desktop.display, view.panel)
        if screen is None:
            return "no full-screen window"
    box = lit_box(screen)
    if box is None:
        return "a black screen"
    left, top, right, bottom = box
    width, height = right - left + 1, bottom - top + 1
    if not view.compat:
        # An X window that the compositor scales with a smoothing filter (kwin) blends
        # into the black around it by a device pixel on each side.
        margin = 2 if desktop.PICTURES and desktop.scale > 1 and getattr(
            desktop, "SMOOTHS_X_WINDOWS", False) else 0
        if abs(width - size[0]) > margin or abs(height - size[1]) > margin:
            return "the panel at %dx%d, not %dx%d" % ((width, height) + size)
    elif abs(width / height - WIDTH / HEIGHT) > 0.02 or width < size[0]:
        return "the panel at %dx%d, not in proportion" % (width, height)
    # Scaled into the screen, the panel's rounding may move it by a few pixels.
    if abs(left + right - (screen.width - 1)) > 3 + screen.width // 100 or \
            abs(top + bottom - (screen.height - 1)) > 3 + screen.height // 100:
        return "the panel off centre at %s" % (box,)
    if screen.pixel(left + 2, top + 2) != BACKGROUND:
        return "not the panel's background at its corner"
    return None


def full_screen_window(display, panel):
    """The picture of the window that covers the X screen in full screen, or None:
    classic SDL maps one of its own over the screen, unmanaged; sdl12-compat asks the
    window manager to make its window cover the screen."""
    from Xlib import X, display as xdisplay
    conn = xdisplay.Display(display)
    try:
        screen = conn.screen()
        whole = screen.width_in_pixels, screen.height_in_pixels
        candidates = [conn.create_resource_object("window", int(panel.window()))]
        for child in screen.root.query_tree().children:
            try:
                attributes = child.get_attributes()
            except Exception:  # a window that went away meanwhile
                continue
            if attributes.map_state == X.IsViewable and attributes.override_redirect \
                    and attributes.win_class == X.InputOutput:
                candidates.append(child)
        for window in candidates:
            try:
                geometry = window.get_geometry()
                if (geometry.width, geometry.height) == whole:
                    return contents(window, geometry)
            except Exception:  # a window that went away meanwhile
                continue
    finally:
        conn.close()
    return None


def contents(window, geometry):
    """A window's pixels as Xwayland holds them, as a Shot."""
    return grab(window, (0, 0, geometry.width - 1, geometry.height - 1))


def focus_settled(panel):
    """Whether the panel's X window has the input focus, and still has it FOCUS_SETTLES
    seconds later."""
    if not panel.has_focus():
        return False
    time.sleep(FOCUS_SETTLES)
    return panel.has_focus()


def test_core(binary, session, board, case):
    kind, scale, backend, ending = case
    # The outputs' scales as the program and the launcher's check ask them.
    assert displaycheck.output_scale(displaycheck.wayland_socket(session.session_env())) == \
        scale
    panel = start_panel(binary, session, board, backend)
    try:
        run_core(View(session, panel, backend, is_compat(binary)), board, ending,
                 known_fault(case, is_compat(binary)))
    finally:
        panel.kill()


def run_core(view, board, ending, fault=None):
    panel = view.panel
    size = expected_size(view.desktop, view.backend)
    panel.wait_line(FOUND)
    panel.wait_lines(5)
    assert panel.lines() == startup_lines(["/dev/ttyUSB0"], "/dev/ttyUSB0")
    assert board.received() == PROBE

    def right_sized():
        box = view.box()
        return box is not None and tuple(box[2:]) == size and (view.shot() or
                                                               not view.seen)
    found = wait_until(right_sized, 10, "the window at %dx%d device pixels" % size)
    if view.seen:
        assert found.pixel(2, 2) == BACKGROUND
    if view.backend == "wayland":
        # The compositor's own window, not an X window through Xwayland.
        with xwindow.connection(view.desktop.display) as conn:
            assert xwindow.windows_named(conn, CAPTION, visible_only=True) == []

    if view.backend == "xwayland" and view.compat:
        # A user clicks a new window once the desktop has made it the active one. SDL 2's
        # X11 back end drops a button press that it reads within 10 ms of the window's
        # focus, taken for the click that focused it. kwin 6.3 on a loaded machine gives
        # the window the focus about when the rig first sees it right sized, and the
        # panel then reads its focus and the rig's click together.
        wait_until(lambda: focus_settled(panel), 10,
                   "the input focus held by the panel's window")

    # A click's bytes, and the repaint that the board's answer brings.
    view.click(*BUTTONS[">"])
    assert board.wait_received(b"ncanal=1\n", 5, len(PROBE))
    if view.seen:
        before = view.shot()
        board.send_line("Frecuencia=997")
        wait_until(lambda: view.field(view.shot(), "frecuencia") !=
                   view.field(before, "frecuencia"), 5, "the frequency's repaint")

    view.key("F1")
    problems = []
    faulty_since = []

    def full():
        problems[:] = [full_screen_shows_panel(view, size)]
        if problems[0] is None:
            return "shown"
        # A compositor's known fault, once it has lasted FAULT_SETTLES seconds: the
        # window on its way to full screen may pass through a picture like it.
        if fault is not None and view.desktop.PICTURES and \
                fault.shows(view.desktop.screenshot()):
            faulty_since[:1] = faulty_since[:1] or [time.monotonic()]
            return time.monotonic() - faulty_since[0] >= FAULT_SETTLES and "fault"
        faulty_since[:] = []
        return None
    # The compositor's change to full screen, which a loaded machine may take seconds to
    # show.
    try:
        shown = wait_until(full, 10, "F1's full screen", period=0.1)
    except AssertionError as err:
        raise AssertionError("%s: %s" % (err, problems[0])) from None
    if shown == "fault":
        pytest.xfail(fault.reason)
    view.key("F2")

    def back():
        box = view.box()
        return box is not None and tuple(box[2:]) == size and (
            not view.seen or view.shot().pixel(2, 2) == BLACK)
    wait_until(back, 5, "F2's window, black between the widgets")

    mark = len(board.received())
    if ending == "close request":
        view.close()
    else:
        view.click(*BUTTONS["EXIT"])
    assert panel.wait_exit(10) == 0
    assert board.received()[mark:] == b"volume=0\n"


@pytest.mark.parametrize("kind", sorted(compositor.KINDS))
@pytest.mark.parametrize("scale", [1, 2])
def test_window_shows_the_panel_without_a_radio(binary, kind, scale):
    """With no radio nothing repaints the panel after its first frames, so the window
    shows those however late the compositor shows it: kwin 6 maps an X window inside a
    frame of 1 x 1 pixel and grows the frame only after the panel has drawn."""
    desktop = started_desktop(kind, scale)
    panel = start_panel(binary, desktop, None, "xwayland")
    try:
        view = View(desktop, panel, "xwayland", is_compat(binary))
        panel.wait_line(NOT_FOUND)
        size = expected_size(desktop, "xwayland")
        factor = size[0] // WIDTH

        def shown():
            box = view.box()
            if box is None or tuple(box[2:]) != size:
                return False
            shot = view.shot()
            # The corner, and the gap between the buttons, in the background's colour.
            return all(shot.pixel(x * factor, y * factor) == BACKGROUND
                       for x, y in ((2, 2), (190, 100)))
        wait_until(shown, 5, "the panel in its window")
    finally:
        panel.kill()
        desktop.stop()


@contextlib.contextmanager
def found_board(binary, desktop, backend):
    """A run of the panel in the session, on a board of its own, once it found the board:
    the board, the run and its View. Both end with the block."""
    made = Boards()
    board = made(report_on_change=False)
    panel = start_panel(binary, desktop, board, backend)
    try:
        view = View(desktop, panel, backend, is_compat(binary))
        panel.wait_line(FOUND)
        yield board, panel, view
    finally:
        panel.kill()
        made.stop()


# How long a picture has to stay the same to count as settled: longer than the panel
# takes from its last line of the search to its repaint on a loaded machine, shorter than
# the half second between its reads of the serial port.
SETTLE = 0.2


def settled_picture(view, size, timeout, what):
    """The window's picture once it is at the size and two pictures taken SETTLE seconds
    apart are the same: none taken while the panel or the compositor is still drawing."""
    last = []

    def same_twice():
        box = view.box()
        shot = view.shot() if box is not None and tuple(box[2:]) == size else None
        previous = last[:] if shot is not None else []
        last[:] = [shot] if shot is not None else []
        if previous and previous[0].pixels == shot.pixels:
            return shot
        return None
    return wait_until(same_twice, timeout, what, period=SETTLE)


def outside(view, shot, name):
    """The picture with the named field blanked out."""
    left, top, right, bottom = scaled(FIELDS[name], view.factor(shot))
    pixels = bytearray(shot.pixels)
    for y in range(top, bottom + 1):
        at = 3 * (y * shot.width + left)
        pixels[at:3 * (y * shot.width + right + 1)] = bytes(3 * (right - left + 1))
    return bytes(pixels)


def picture_after_search(binary, desktop, backend):
    """The window's picture once the board was found and the frequency reported. The
    panel prints the search's last line before it repaints with the port found, so the
    picture to compare with is a settled one; the report repaints the frequency field and
    nothing else."""
    with found_board(binary, desktop, backend) as (board, panel, view):
        panel.wait_lines(5)
        size = expected_size(desktop, backend)
        first = settled_picture(view, size, 10, "the window after the search")
        board.send_line("Frecuencia=997")

        def repainted():
            shot = settled_picture(view, size, 5, "the window after the report")
            if view.field(shot, "frecuencia") != view.field(first, "frecuencia"):
                return shot
            return None
        after = wait_until(repainted, 5, "the frequency's repaint")
        assert outside(view, after, "frecuencia") == outside(view, first, "frecuencia"), \
            "the report changed the window outside the frequency field"
        return after


def doubled(shot):
    """The picture scaled by 2 with each pixel a 2 x 2 block."""
    rows = []
    for y in range(shot.height):
        row = shot.region((0, y, shot.width - 1, y))
        wide = b"".join(row[at:at + 3] * 2 for at in range(0, len(row), 3))
        rows += [wide, wide]
    return Shot(2 * shot.width, 2 * shot.height, b"".join(rows))


def sharp_double_cases():
    """(compositor, backend) for every compositor whose output the rig sees: its own
    Wayland window, which sdl12-compat draws at the output's scale, and X windows where
    the compositor scales them block by block (kwin smooths them)."""
    kinds = compositor.KINDS
    return [(kind, backend) for kind in sorted(kinds) if kinds[kind].PICTURES
            for backend in ("xwayland", "wayland")
            if backend == "wayland" or (kinds[kind].SCALES_X_WINDOWS and
                                        not kinds[kind].SMOOTHS_X_WINDOWS)]


@pytest.mark.parametrize("kind, backend", sharp_double_cases())
def test_scale_2_is_the_sharp_double(binary, kind, backend):
    """At scale 2 the output shows the panel at twice its size, each pixel a 2 x 2 block:
    sdl12-compat draws its own Wayland window at the output's scale with nearest-neighbour
    scaling, and sway scales an X window by the output's integer scale without
    filtering."""
    if backend not in backends(binary):
        pytest.skip("classic SDL 1.2 has no Wayland driver")
    pictures = {}
    for scale in (1, 2):
        desktop = started_desktop(kind, scale)
        try:
            if not desktop.PICTURES:
                pytest.skip("this %s shows the rig no picture of its output" % kind)
            pictures[scale] = picture_after_search(binary, desktop, backend)
        finally:
            desktop.stop()
    assert (pictures[1].width, pictures[1].height) == (WIDTH, HEIGHT)
    assert pictures[2].pixels == doubled(pictures[1]).pixels


@pytest.mark.parametrize("backend", ["xwayland", "wayland"])
def test_right_sized_at_a_fractional_scale_on_sway(binary, backend):
    """At scale 1.5 the window takes the panel's size in logical pixels, 1.5 times it in
    device pixels, whichever way it is shown, and a click still lands on its button."""
    if backend not in backends(binary):
        pytest.skip("classic SDL 1.2 has no Wayland driver")
    if not compositor.installed("sway"):
        pytest.skip("sway is not installed (scripts/install-deps desktops)")
    desktop = compositor.start("sway", 1.5)
    try:
        with found_board(binary, desktop, backend) as (board, _, view):
            size = (round(WIDTH * 1.5), round(HEIGHT * 1.5))
            wait_until(lambda: view.box() is not None and tuple(view.box()[2:]) == size,
                       10, "the window at %dx%d device pixels" % size)
            assert view.shot().pixel(2, 2) == BACKGROUND
            mark = len(board.received())
            view.click(*BUTTONS[">"])
            assert board.wait_received(b"ncanal=1\n", 5, mark)
    finally:
        desktop.stop()
