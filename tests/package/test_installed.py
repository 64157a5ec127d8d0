"""The installed package as a user starts it: the quivaldor-sdl wrapper's --list-ports and
--port on a simulated board that the installed quivaldor-radiosim serves on a pty outside
the panel's list, and the installed demo. Run by the package's autopkgtest
(debian/tests/control) on the installed package, with --binary naming the installed
program, so that panel_facts is the installed one."""

import pytest

import panel_facts
from rig.panel_layout import found_line, startup_lines
from rig.runs import Run, wait_until
from rig.xwindow import Panel

LAUNCHER = "/usr/bin/quivaldor-sdl"
SIMULATOR = "/usr/bin/quivaldor-radiosim"


@pytest.fixture
def installed_board(tmp_path):
    """The installed simulated board: its pty and the file it logs the panel's lines to."""
    log = tmp_path / "board.log"
    board = Run([SIMULATOR, "--log", str(log), "--report-period", "0"],
                private_dev=False, cwd=tmp_path)
    try:
        yield board.wait_lines(1)[0], log
    finally:
        board.terminate()


def board_saw(log, command):
    return "< %r" % command in log.read_text()


def test_list_ports_names_the_devices_of_a_private_dev(installed_board, tmp_path):
    pty, log = installed_board
    listing = Run([LAUNCHER, "--list-ports"], cwd=tmp_path,
                  maps={"/dev/ttyACM3": pty, "/dev/ttyUSB1": pty})
    assert listing.wait_exit() == 0, listing.state()
    assert listing.lines() == [
        "/dev/ttyUSB1 (on the panel's list) - you may open it",
        "/dev/ttyACM3 - you may open it"]
    # Listing opens no device: the board got no line.
    assert not log.exists() or "< " not in log.read_text()


def test_port_reaches_the_board_outside_the_list(installed_board, xserver, tmp_path):
    pty, log = installed_board
    assert pty not in panel_facts.PORTS
    panel = Panel([LAUNCHER, "--port", pty], display=xserver.display,
                  private_dev=False, cwd=tmp_path)
    try:
        shown = panel_facts.SHOWN_AS
        start = startup_lines([shown], shown)
        assert panel.wait_lines(len(start))[:len(start)] == start, panel.state()
        assert board_saw(log, b"RADIO1=")
        panel.press("vol>")
        wait_until(lambda: board_saw(log, b"volume+"), 10, "volume+ at the board")
        panel.press("EXIT")
        assert panel.wait_exit() == 0
    finally:
        panel.kill()
    assert board_saw(log, b"volume=0")
    assert "quivaldor-sdl: %s is shown to the panel as %s" % (pty, shown) in \
        panel.stderr.decode().splitlines()


def test_demo_finds_its_simulated_board_and_ends_on_an_interrupt(tmp_path):
    # In a private /dev without serial ports, so that the demo never takes a real board.
    demo = Run([LAUNCHER, "--demo"], maps={}, cwd=tmp_path,
               extra_env={"SDL_VIDEODRIVER": "dummy"}, group=True)
    try:
        demo.wait_line(found_line(panel_facts.SHOWN_AS))
        demo.interrupt()
        assert demo.wait_exit() == 0
    finally:
        demo.kill()
    assert "< b'volume=0'" in demo.stderr.decode()

