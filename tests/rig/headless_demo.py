#!/usr/bin/python3
"""Runs a command that starts the demo (./scripts/demo, here or in another
system) on a private X server, and uses the panel as a person would.

    headless_demo.py [--timeout SECONDS] -- COMMAND ARGS...

COMMAND gets DISPLAY in its environment. Its standard output and standard
error are copied to ours as they come; the panel's lines come on standard
output and the simulated board's log on standard error. Once the panel says
it found the radio, one click on vol> must reach the board as volume+, and a
click on EXIT must end the command with status 0 after volume=0 reached the
board. The time-out covers what the command does before the panel starts
(installing, building).
"""

import argparse
import os
import subprocess
import sys

# Run from the tree as it is: the rig's package in tests/, and the one it shares with
# tools/.
TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(TREE, "tests"), os.path.join(TREE, "tools")]

from rig.panel_layout import FOUND
from rig.runs import Run
from rig.xwindow import Window, XServer

CLICK_TIMEOUT = 20


def within(wait, *args):
    """Whether the rig's wait saw its thing before its deadline."""
    try:
        wait(*args)
        return True
    except AssertionError:
        return False


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=1800,
                        help="seconds until the panel must have found the radio")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv[1:])

    xserver = XServer()
    run = Run(args.command, display=xserver.display, cwd=os.getcwd(),
              dummy_audio=False, private_dev=False, echo=True)
    window = Window(xserver.display, timeout=CLICK_TIMEOUT)
    passed = failed = 0

    def check(ok, what):
        nonlocal passed, failed
        print("headless-demo: %s: %s" % ("ok" if ok else "FAILED", what),
              flush=True)
        if ok:
            passed += 1
        else:
            failed += 1
        return ok

    try:
        if check(within(run.wait_output, FOUND, args.timeout),
                 "the panel found the simulated board"):
            window.press("vol>")
            check(within(run.wait_output, "< b'volume+'", 10, True),
                  "a click on vol> reached the board")
            window.press("EXIT")
        try:
            status = run.wait_exit(30)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "the demo ended with status 0 (status %s)" % status)
        check(within(run.wait_output, "< b'volume=0'", 5, True),
              "EXIT sent volume=0 to the board")
    finally:
        run.kill()
        run.wait_exit(10)
        xserver.stop()
    print("headless-demo: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
