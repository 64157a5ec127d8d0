#!/usr/bin/env python3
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
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import BUTTONS, CAPTION, FOUND, XServer, xdotool  # noqa: E402


class Output:
    """Copies one stream of the command to ours and keeps its lines."""

    def __init__(self, stream, copy):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._pump, args=(stream, copy),
                                       daemon=True)
        self.thread.start()

    def _pump(self, stream, copy):
        for line in stream:
            copy.write(line)
            copy.flush()
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, text, timeout):
        """True once a line holds text, False after timeout seconds."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while not any(text in line for line in self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or not self.thread.is_alive():
                    return any(text in line for line in self.lines)
                self.changed.wait(min(left, 1.0))
            return True


def click(env, window, where):
    xdotool(env, "mousemove", "--window", window, where[0], where[1], "click", 1,
            timeout=20)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=1800,
                        help="seconds until the panel must have found the radio")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv[1:])

    xserver = XServer()
    env = dict(os.environ, DISPLAY=xserver.display)
    env.pop("XAUTHORITY", None)
    child = subprocess.Popen(args.command, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, errors="replace")
    out = Output(child.stdout, sys.stdout)
    err = Output(child.stderr, sys.stderr)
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
        if check(out.wait_for(FOUND, args.timeout), "the panel found the simulated board"):
            window = xdotool(env, "search", "--sync", "--name", "^%s$" % CAPTION,
                             timeout=20).split()[0]
            click(env, window, BUTTONS["vol>"])
            check(err.wait_for("< b'volume+'", 10), "a click on vol> reached the board")
            click(env, window, BUTTONS["EXIT"])
        try:
            status = child.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "the demo ended with status 0 (status %s)" % status)
        check(err.wait_for("< b'volume=0'", 5), "EXIT sent volume=0 to the board")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        out.thread.join(10)
        err.thread.join(10)
        xserver.stop()
    print("headless-demo: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
