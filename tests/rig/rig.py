"""The test rig: the real panel in a private /dev, against simulated radio boards, on an
X server of its own, and what its window shows. Its parts, one job each:

  runs.py          a Run of a program in a private /dev (the boards mapped into it, its
                   output lines, its exit), simulated Boards, waits with deadlines, the
                   user nobody, the user's own terminal, stand-in commands, the launcher
  panel_layout.py  the panel's caption, colours, start-up lines, buttons and fields
  xwindow.py       the X server, and the panel's Window on it, driven through the X
                   protocol and its XTest extension alone; a Panel is a Run and its Window
  shots.py         screenshots, the one way the rig reads pixels, and their PNG
  meter.py         the CPU time that processes use
  wine.py          the Windows program and its tests under Wine

This module gathers them, so that a suite or a driver imports the rig as one. The
end-to-end, fault, Wine and package suites take it through the fixtures of
tests/conftest.py; the benchmarks, the headless demo and screenshot.py import it, each
putting it and tools/ on its own path (the suites get the same path from tests/pytest.ini).
"""

from meter import cpu_ns, cpu_percent, resident_kib
from panel_layout import (BACKGROUND, BUTTON_BOXES, BUTTON_CORNERS, BUTTON_SIZE, BUTTONS,
                          CAPTION, DEPTH_LINE, FIELDS, FOUND, NOT_FOUND, PROBE, found_line,
                          inset, startup_lines)
from runs import (LAUNCHER, NOBODY, PORTNS, ROOT, TIME_SCALE, TOOLS, Boards, Run, StandIns,
                  UserTerminal, can_be_nobody, children, end_launched, launcher_command,
                  listing_only,
                  panel_under, private_dev_command, wait_until)
from shots import Shot, grab, lit_box, parse_ppm, write_png
from wine import Wine, gtest_verdict, windows_output
from xwindow import Panel, Screen, Window, XServer, screen_shot

__all__ = [
    "cpu_ns", "cpu_percent", "resident_kib",
    "BACKGROUND", "BUTTON_BOXES", "BUTTON_CORNERS", "BUTTON_SIZE", "BUTTONS", "CAPTION",
    "DEPTH_LINE", "FIELDS", "FOUND", "NOT_FOUND", "PROBE", "found_line", "inset",
    "startup_lines",
    "LAUNCHER", "NOBODY", "PORTNS", "ROOT", "TIME_SCALE", "TOOLS", "Boards", "Run",
    "StandIns", "UserTerminal", "can_be_nobody", "children", "end_launched",
    "launcher_command", "listing_only", "panel_under", "private_dev_command",
    "wait_until",
    "Shot", "grab", "lit_box", "parse_ppm", "write_png",
    "Wine", "gtest_verdict", "windows_output",
    "Panel", "Screen", "Window", "XServer", "screen_shot",
]
