#!/usr/bin/python3
"""Takes the README's picture of the panel.

Runs the program from a build directory under its own Xvfb, connected through a
private /dev to the simulated radio board, waits until the board's report is on the
screen and saves the 388 x 138 window as a PNG.

    tests/rig/screenshot.py BUILD_DIR OUT.png
"""

import os
import sys

# Run from the tree as it is: the rig's package in tests/, and the one it shares with
# tools/.
TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(TREE, "tests"), os.path.join(TREE, "tools")]

from rig import panel_layout, runs, shots, xwindow


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, out = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    server = xwindow.XServer()
    boards = runs.Boards()
    panel = None
    try:
        board = boards(channel=60)
        panel = xwindow.Panel(os.path.join(build, "quivaldor_sdl"),
                              maps={"/dev/ttyUSB0": board}, display=server.display)
        # The port is reopened after the search, and the reopen flushes what waits
        # in it: the report is sent once the panel holds the port again.
        panel.wait_line(panel_layout.FOUND)
        panel.wait_lines(5)
        before = panel.shot()
        board.report()
        # The frequency is the report's second line: once it shows, both have.
        box = panel_layout.FIELDS["frecuencia"]
        panel.wait_field("frecuencia", lambda pixels: pixels != before.region(box))
        shots.write_png(panel.shot(), out)
        panel.terminate()
    finally:
        if panel is not None:
            panel.kill()
        boards.stop()
        server.stop()
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
