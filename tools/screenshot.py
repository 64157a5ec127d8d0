#!/usr/bin/env python3
"""Takes the README's picture of the panel.

Runs the program from a build directory under its own Xvfb, connected through a
private /dev to the simulated radio board, waits until the board's reports
are on the screen and saves the 388 x 138 window as a PNG.

    tools/screenshot.py BUILD_DIR OUT.png
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import radiosim  # noqa: E402
from xvfb import XServer  # noqa: E402

WIDTH, HEIGHT = 388, 138



def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, out = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    server = XServer()
    display = server.display
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    env.pop("SDL_VIDEODRIVER", None)
    board = radiosim.RadioSim(channel=60).start()
    panel = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "portns.py"), "--map", "/dev/ttyUSB0=" + board.path,
         "--", "./quivaldor_sdl"],
        cwd=build, env=env, stdout=subprocess.PIPE, text=True)
    try:
        for line in panel.stdout:
            if line.startswith("Radio found at"):
                break
        time.sleep(0.5)
        board.report()
        time.sleep(1.5)
        # Where the window first appears differs between runtimes (classic SDL 1.2 puts it at
        # the top left, sdl12-compat at the centre): the window is grabbed by its own id.
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "^Quivaldor_sdl$"],
                                env=env, capture_output=True, text=True, timeout=10,
                                check=True).stdout.split()[0]
        grab = "%dx%d+0+0" % (WIDTH, HEIGHT)
        subprocess.run(["/usr/bin/import", "-display", display, "-window", window, "-crop", grab,
                        "+repage", out], check=True)
    finally:
        panel.terminate()
        panel.wait(10)
        board.stop()
        server.stop()
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
