"""The search for the radio, run by the real program against simulated boards.

Each case maps some port names to boards that answer the probe in their own
way. The runs mostly wait on the program's own delays, so they all start at
once and each test then looks at its finished run. They need no window and
use SDL's dummy video driver; SIGTERM ends them through the normal shutdown.
"""

import pytest

import panel_facts
from rig.panel_layout import NOT_FOUND, PROBE, found_line, startup_lines
from rig.runs import Boards
from rig.xwindow import Panel

NAMES = list(panel_facts.PORTS)
SILENT = {"answer_probe": False}

# name: ({port name: board options}, the port expected to be found or None)
CASES = {
    "answers": ({"/dev/ttyUSB0": {}}, "/dev/ttyUSB0"),
    "lines before the OK": ({"/dev/ttyUSB0": {
        "before_ok": ["Canal=7", "hello", "Frecuencia=900", "", "K"]}},
        "/dev/ttyUSB0"),
    "OK after 1.5 s": ({"/dev/ttyUSB0": {"probe_delay": 1.5}},
                       "/dev/ttyUSB0"),
    "bare LF": ({"/dev/ttyUSB0": {"line_end": b"\n"}}, "/dev/ttyUSB0"),
    "OK and more": ({"/dev/ttyUSB0": {"ok_line": "OK radio v2"}},
                    "/dev/ttyUSB0"),
    "blank before OK": ({"/dev/ttyUSB0": {"ok_line": " OK"}}, None),
    "lower case ok": ({"/dev/ttyUSB0": {"ok_line": "ok"}}, None),
    "OK after 3 s": ({"/dev/ttyUSB0": {"probe_delay": 3.0}}, None),
    "silent": ({"/dev/ttyUSB0": SILENT}, None),
    "only ttyACM1": ({"/dev/ttyACM1": {}}, "/dev/ttyACM1"),
    "silent, then answering": (
        {"/dev/ttyUSB0": SILENT, "/dev/ttyUSB1": {}}, "/dev/ttyUSB1"),
    "first answer wins": (
        {"/dev/ttyUSB0": {}, "/dev/ttyACM0": {}}, "/dev/ttyUSB0"),
    "every name, last answers": (
        dict({name: SILENT for name in NAMES[:-1]}, **{NAMES[-1]: {}}),
        NAMES[-1]),
}


class Search:
    """One case's run, started at once; finish() waits for its search's end and ends it."""

    def __init__(self, binary, boards, maps, found):
        self.found = found
        self.boards = {name: boards(report_on_change=False, **options)
                       for name, options in maps.items()}
        self.panel = Panel(binary, maps=self.boards,
                           extra_env={"SDL_VIDEODRIVER": "dummy"})
        self.status = None

    def finish(self):
        if self.status is None:
            if self.found:
                # The reopen after the search prints the second line.
                self.panel.wait_line(found_line(self.found), 40)
                self.panel.wait_lines(5, 10)
            else:
                self.panel.wait_line(NOT_FOUND, 40)
            self.status = self.panel.terminate()
            # Each board notices the ended panel's last close on its own thread, a moment
            # later: every open a board saw has its close once it has caught up.
            for board in self.boards.values():
                board.wait_for(lambda sim: len(sim.events()) % 2 == 0, 10)
        return self


@pytest.fixture(scope="module")
def runs(binary):
    boards = Boards()
    started = {}
    try:
        for name, (maps, found) in CASES.items():
            started[name] = Search(binary, boards, maps, found)
        yield started
    finally:
        for run in started.values():
            run.panel.kill()
        boards.stop()


@pytest.mark.parametrize("case", list(CASES))
def test_search(runs, case):
    run = runs[case].finish()
    assert run.status == 0
    opened = [name for name, board in sorted(
        run.boards.items(), key=lambda item: first_open(item[1]))
        if board.events()]
    tried = NAMES[:NAMES.index(run.found) + 1] if run.found else NAMES
    # Only the mapped names exist, and they are tried in the list's order.
    assert opened == [name for name in tried if name in run.boards]
    assert run.panel.lines() == startup_lines(opened, run.found)
    for name in opened:
        board = run.boards[name]
        kinds = [kind for _, kind in board.events()]
        held = board.events()[1][0] - board.events()[0][0]
        if name == run.found:
            # Probed, closed, reopened for the run, and sent the volume-off
            # command at the end.
            assert kinds == ["open", "close", "open", "close"]
            assert board.received() == PROBE + b"volume=0\n"
            # 1.2 s of waits before the first listening cycle of 0.2 s.
            assert held >= 1.35
        else:
            assert kinds == ["open", "close"]
            assert board.received() == PROBE
            # 1.2 s of waits and ten listening cycles of 0.2 s.
            assert held >= 3.15
    # A port is closed before the next name is opened. Each board notices
    # on its own thread, so times that close may come in either order.
    spans = [run.boards[name].events()[:2] for name in opened]
    for before, after in zip(spans, spans[1:]):
        assert after[0][0] >= before[1][0] - 0.05


def first_open(board):
    events = board.events()
    return events[0][0] if events else float("inf")
