#!/usr/bin/python3
"""Benchmark: the real panel under headless Wayland compositors, beside a bare Xvfb.

    bench_desktops.py --binary BUILD/quivaldor_sdl [--idle-seconds 10] [--clicks 200]

Prints rows of a Markdown table, one for each place the window is shown (Xvfb; sway,
mutter and kwin through Xwayland; sway with sdl12-compat's own Wayland window where the program
has it), each with the Xvfb figure beside it:
- start to the first frame with no radio (median of 5);
- idle CPU of the panel with a board attached, and of the compositor meanwhile;
- resident memory of the panel once idle;
- click to first command byte at the board, p50 and p99 (clicks through XTEST for X
  windows, through the virtual pointer protocol for the Wayland one).

Runs go through the test rig, in a private /dev, against the simulated board.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

# Run from the tree as it is: the test rig and the package it shares with tools/.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests", "rig"), os.path.join(ROOT, "tools")]

import compositor
import rig
from quivaldor.sdl_runtime import is_compat

PORT = "/dev/ttyUSB0"


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


class Place:
    """Where the window is shown: an Xvfb or a compositor, and how it is seen and
    clicked there."""

    def __init__(self, name, desktop=None, backend="xwayland"):
        self.name, self.desktop, self.backend = name, desktop, backend
        self.server = rig.XServer() if desktop is None else None

    def env(self, binary):
        if self.desktop is None:
            return {}
        env = self.desktop.session_env()
        if self.backend == "xwayland" and is_compat(binary):
            env["SDL_VIDEODRIVER"] = "x11"
        return env

    @property
    def display(self):
        return self.server.display if self.desktop is None else self.desktop.display

    def start(self, binary, board=None):
        maps = {PORT: board} if board is not None else {}
        kind = rig.Panel if self.desktop is None else compositor.Panel
        return kind(binary, maps=maps, display=self.display, extra_env=self.env(binary))

    def shown(self, panel):
        """Whether the window shows its first frame: the EXIT button's face."""
        if self.backend == "wayland":
            box = self.desktop.window_box()
            if box is None:
                return False
            shot = self.desktop.screenshot()
            factor = box[2] // 388
            return shot.pixel(box[0] + 300 * factor, box[1] + 110 * factor) == \
                (230, 230, 230)
        try:
            screen = rig.Screen(self.display)
            try:
                window = screen.conn.create_resource_object("window", int(panel.window()))
                return screen.pixels(window, (300, 110, 300, 110))[:3] == \
                    bytes((230, 230, 230))
            finally:
                screen.close()
        except Exception:  # no window yet
            return False

    def clicker(self, panel):
        """A function that clicks the vol> button."""
        x, y = rig.BUTTONS["vol>"]
        if self.backend == "wayland":
            return lambda: self.desktop.click(x, y)
        screen = rig.Screen(self.display)
        window = screen.conn.create_resource_object("window", int(panel.window()))
        left, top = screen.origin(window)
        return lambda: screen.click(left + x, top + y)

    def stop(self):
        if self.desktop is not None:
            self.desktop.stop()
        else:
            self.server.stop()


def compositor_pid(desktop):
    """The compositor's own process: mutter and kwin run as the child of their session
    bus's dbus-run-session."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == desktop.proc.pid and name in ("mutter", "kwin_wayland"):
            return int(entry)
    return desktop.proc.pid


def first_frame(place, binary, runs=5):
    times = []
    for _ in range(runs):
        panel = place.start(binary)
        try:
            rig.wait_until(lambda: place.shown(panel), 20, "the first frame", 0.002)
            times.append(time.monotonic() - panel.started)
        finally:
            panel.terminate()
    return statistics.median(times)


def measure(place, binary, idle_seconds, clicks):
    figures = {"start": first_frame(place, binary)}
    made = rig.Boards()
    try:
        board = made()
        panel = place.start(binary, board)
        panel.wait_line(rig.FOUND, timeout=20)
        panel.wait_lines(5)
        rig.wait_until(lambda: place.shown(panel), 20, "the window")
        pids = [panel.proc.pid]
        if place.desktop is not None:
            pids.append(compositor_pid(place.desktop))
        share = rig.cpu_percent(pids, idle_seconds)
        figures["idle"] = share[panel.proc.pid]
        figures["compositor"] = share.get(pids[-1]) if len(pids) > 1 else None
        figures["rss"] = rig.resident_kib(panel.proc.pid)
        click = place.clicker(panel)
        latencies = []
        for _ in range(clicks):
            seen = len(board.received())
            began = time.monotonic()
            click()
            if not board.wait_for(lambda b: len(b.received()) > seen, 2):
                raise AssertionError("a click sent nothing")
            latencies.append(board.byte_time(seen) - began)
            board.wait_for(lambda b: b.received().endswith(b"\n"), 2)
            time.sleep(0.02)
        figures["p50"], figures["p99"] = percentile(latencies, 0.5), percentile(latencies, 0.99)
        panel.terminate()
    finally:
        made.stop()
    return figures


def row(name, figures, reference):
    compositor_cpu = "" if figures["compositor"] is None else \
        "; the compositor %.2f %%" % figures["compositor"]
    measured = ("start %.0f ms; idle %.3f %% of a core%s; RSS %d KiB; click p50 %.1f ms, "
                "p99 %.1f ms" % (1000 * figures["start"], figures["idle"], compositor_cpu,
                                 figures["rss"], 1000 * figures["p50"],
                                 1000 * figures["p99"]))
    beside = "Xvfb: start %.0f ms, idle %.3f %%, RSS %d KiB, click p99 %.1f ms" % (
        1000 * reference["start"], reference["idle"], reference["rss"],
        1000 * reference["p99"])
    print("| The panel %s | %s | %s | figure only | met |" % (name, measured, beside),
          flush=True)


def places(binary):
    """The places, by name, with what makes each."""
    found = [("xvfb", lambda: Place("on Xvfb"))]
    for kind in ("sway", "mutter", "kwin"):
        if compositor.installed(kind):
            found.append((kind, lambda kind=kind: Place(
                "under %s through Xwayland" % kind, compositor.start(kind))))
    if is_compat(binary) and compositor.installed("sway"):
        found.append(("sway-wayland", lambda: Place(
            "under sway, its own Wayland window", compositor.start("sway"), "wayland")))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--clicks", type=int, default=200)
    parser.add_argument("--place", help="measure only this place and print its "
                        "figures as JSON")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    makers = dict(places(binary))
    if args.place:
        place = makers[args.place]()
        try:
            figures = measure(place, binary, args.idle_seconds, args.clicks)
        finally:
            place.stop()
        print(json.dumps(dict(figures, name=place.name)))
        return
    # Each place in a process of its own: python-xlib keeps state of the X servers it
    # met, and a connection to a second server in the same process fails.
    measured = []
    for name in makers:
        print("bench_desktops: %s" % name, file=sys.stderr, flush=True)
        out = subprocess.run(
            [sys.executable, os.path.abspath(__file__), "--binary", binary,
             "--idle-seconds", str(args.idle_seconds), "--clicks", str(args.clicks),
             "--place", name], stdout=subprocess.PIPE, text=True, check=True).stdout
        measured.append(json.loads(out.splitlines()[-1]))
    for figures in measured:
        row(figures["name"], figures, measured[0])


if __name__ == "__main__":
    main()
