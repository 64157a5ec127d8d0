#!/usr/bin/python3
"""Benchmark: the real panel under headless Wayland compositors, at output scale 1 and 2,
on each path it can take there, beside a bare Xvfb.

    bench_desktops.py --binary BUILD/quivaldor_sdl [--idle-seconds 10] [--clicks 200]
                      [--only NAME] [--json OUT] [--beside FILE.json]... [--no-measure]

Prints a Markdown table, one row for each compositor, scale and path (through Xwayland;
sdl12-compat's own Wayland window where the program has it), with:
- resident memory (VmRSS) and proportional set size (Pss) of the panel once idle;
- start to content shown: from the program's start, with no radio, to its first frame
  (the EXIT button's face) on the compositor's output, median of 5; "not within 20 s"
  where the first frame never shows;
- idle CPU of the panel with a board attached, and of the compositor meanwhile;
- click to first command byte at the board, p50 and p99;
- which path the display rule chooses there (classic SDL: Xwayland; sdl12-compat:
  Xwayland where every output's scale is 1, its own Wayland window above), and the goals: at scale 1 the chosen
  path within 2 MB (VmRSS and Pss) and 30 ms (start) of the Xwayland path's figures, and
  on every path a click p99 within 5 ms of the same run's Xwayland figure.

Nothing records the output while the clicks and the idle CPU are measured: mutter's
screen cast (the rig's one picture of mutter's output) has its reader stopped first, so
that mutter records no frame, and no screenshot is taken on the other compositors. The
window's place, read once before (from the picture where the compositor tells nobody),
stays where it was. Start to content shown does read the output's picture (grim,
mutter's screen cast, kwin's screenshot) every few milliseconds, only while the program
starts.

--json writes the figures, --beside adds those of another release (another system's
--json) to the table, --no-measure prints the table of the --beside figures alone. Runs go through the test rig, in a private /dev, against the
simulated board.
"""

import argparse
import json
import os
import platform
import random
import statistics
import subprocess
import sys
import time

# Run from the tree as it is: the test rig's package in tests/, and the one it shares
# with tools/.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests"), os.path.join(ROOT, "tools")]

from rig.desktop import compositor
from rig import meter, panel_layout, shots, xwindow
from rig.runs import Boards, wait_until
from quivaldor.sdl_runtime import is_compat

PORT = "/dev/ttyUSB0"
WIDTH = 388
# The EXIT button's face, in the panel's pixels, and its colour.
FACE, FACE_COLOUR = (300, 110), (230, 230, 230)
MEMORY_GOAL_KIB, START_GOAL_S, CLICK_GOAL_S = 2048, 0.030, 0.005
# How long a start may take to show its first frame with no radio.
START_TIMEOUT_S = 20


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def chosen_path(binary, scale):
    """The path that the program takes by itself in a Wayland session with an X display:
    classic SDL has X11 only; sdl12-compat takes Xwayland where every output's scale is 1
    and its own Wayland window where one is above 1."""
    if not is_compat(binary):
        return "xwayland"
    return "xwayland" if scale == 1 else "wayland"


class Place:
    """Where the window is shown: an Xvfb or a compositor at a scale, and how it is seen
    and clicked there."""

    def __init__(self, desktop=None, backend="xwayland"):
        self.desktop, self.backend = desktop, backend
        self.server = xwindow.XServer() if desktop is None else None
        self.box = None

    def env(self, binary):
        if self.desktop is None:
            return {}
        env = self.desktop.session_env()
        env["SDL_VIDEODRIVER"] = "x11" if self.backend == "xwayland" else "wayland"
        if not is_compat(binary):
            env.pop("SDL_VIDEODRIVER")
        return env

    @property
    def display(self):
        return self.server.display if self.desktop is None else self.desktop.display

    def start(self, binary, board=None):
        maps = {PORT: board} if board is not None else {}
        kind = xwindow.Panel if self.desktop is None else compositor.Panel
        return kind(binary, maps=maps, display=self.display, extra_env=self.env(binary))

    def face(self):
        """Where the EXIT button's face shows on the output, from the window's place."""
        left, top, width = self.desktop.window_box()[:3]
        factor = max(1, width // WIDTH)
        return left + FACE[0] * factor, top + FACE[1] * factor

    def pixel_now(self, x, y):
        """The output's pixel as it is now, read as cheaply as the compositor lets: the
        newest frame of mutter's screen cast as it came, one pixel's picture from grim
        on the others."""
        remote = getattr(self.desktop, "remote", None)
        if remote is not None:
            frames = remote.frames
            with frames.lock:
                frame = frames.frame
            if frame is None:
                return None
            at = 4 * (y * frames.width + x)
            blue, green, red = frame[at:at + 3]
            return red, green, blue
        if isinstance(self.desktop, compositor.Sway):
            scale = self.desktop.scale
            data = subprocess.run(
                ["grim", "-g", "%d,%d 1x1" % (x // scale, y // scale), "-t", "ppm", "-"],
                env=self.desktop.client_env(), capture_output=True, timeout=10,
                check=True).stdout
            return shots.from_ppm(data).pixel(0, 0)
        return self.desktop.screenshot().pixel(x, y)

    def shown(self, panel):
        """Whether the output shows the window's first frame: the EXIT button's face.
        Without a picture of the output, the X window's own pixels, or for a Wayland
        window that the compositor has mapped it (which it does once the window has
        content)."""
        desktop = self.desktop
        if desktop is not None and desktop.PICTURES:
            box = desktop.window_box()
            if box is None:
                return False
            factor = max(1, box[2] // WIDTH)
            shot = desktop.screenshot()
            return shot.pixel(box[0] + FACE[0] * factor, box[1] + FACE[1] * factor) == \
                FACE_COLOUR
        if self.backend == "wayland":
            return desktop.window_box() is not None
        try:
            screen = xwindow.Screen(self.display)
            try:
                window = screen.conn.create_resource_object("window", int(panel.window()))
                return screen.pixels(window, FACE + FACE)[:3] == bytes(FACE_COLOUR)
            finally:
                screen.close()
        except Exception:  # no window yet
            return False

    def stop_recording(self):
        """Ends whatever reads the output's picture: mutter's screen cast's reader. The
        window's place is kept from before."""
        if self.backend == "wayland":
            self.box = self.desktop.window_box()
            self.desktop.window_box = lambda title=None: self.box
        remote = getattr(self.desktop, "remote", None)
        if remote is not None and remote.frames is not None:
            remote.frames.stop()
            remote.frames = None

    def clicker(self, panel):
        """A function that clicks the vol> button."""
        x, y = panel_layout.BUTTONS["vol>"]
        if self.backend == "wayland":
            return lambda: self.desktop.click(x, y)
        screen = xwindow.Screen(self.display)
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


def process_ticks(pid):
    """CPU time of the process in clock ticks, its ended threads' too: a compositor's
    threads come and go."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def memory(pid):
    """VmRSS and Pss of the process in KiB, and its threads."""
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("VmRSS:", "Threads:")):
                figures[line.split(":")[0]] = int(line.split()[1])
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                figures["Pss"] = int(line.split()[1])
    return figures["VmRSS"], figures["Pss"], figures["Threads"]


def first_frame(place, binary, runs=5):
    """The median time from start to the first frame on the output. On a compositor
    with pictures a first start, not counted, finds where the window opens (each start
    opens it at the same place) and the counted ones watch that one pixel."""
    times = []
    face = None
    for run in range(runs + 1):
        panel = place.start(binary)
        try:
            if face is None and place.desktop is not None and place.desktop.PICTURES:
                wait_until(lambda: place.shown(panel), 20, "the first frame")
                face = place.face()
            else:
                polls = []

                def shown():
                    # Now and then the whole search, should the window open elsewhere.
                    polls.append(None)
                    if face is None or len(polls) % 50 == 0:
                        return place.shown(panel)
                    return place.pixel_now(*face) == FACE_COLOUR
                wait_until(shown, START_TIMEOUT_S, "the first frame", 0.002)
                times.append(time.monotonic() - panel.started)
        except AssertionError:
            # A first frame lost on the way, which nothing repaints without a board.
            return None
        finally:
            panel.terminate()
        # The window gone from the output before the next start.
        if place.desktop is not None and place.backend == "wayland":
            wait_until(lambda: place.desktop.window_box() is None, 10,
                       "the window to go")
    return statistics.median(times[-runs:])


def measure(place, binary, idle_seconds, clicks):
    figures = {"start": first_frame(place, binary)}
    made = Boards()
    try:
        board = made()
        panel = place.start(binary, board)
        panel.wait_line(panel_layout.FOUND, timeout=20)
        panel.wait_lines(5)
        wait_until(lambda: place.shown(panel), 20, "the window")
        if place.desktop is not None:
            place.stop_recording()
        other = compositor_pid(place.desktop) if place.desktop is not None else None
        before = process_ticks(other) if other else None
        began = time.monotonic()
        figures["idle"] = meter.cpu_percent([panel.proc.pid], idle_seconds)[panel.proc.pid]
        figures["compositor"] = None if other is None else 100.0 * (
            process_ticks(other) - before) / os.sysconf("SC_CLK_TCK") / (
                time.monotonic() - began)
        figures["rss"], figures["pss"], figures["threads"] = memory(panel.proc.pid)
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
            # At a random phase against the panel's 20 ms pass.
            time.sleep(0.02 + random.uniform(0, 0.02))
        figures["p50"], figures["p99"] = percentile(latencies, 0.5), percentile(latencies, 0.99)
        panel.terminate()
    finally:
        made.stop()
    return figures


def release():
    try:
        return "Debian " + platform.freedesktop_os_release()["VERSION_ID"]
    except (OSError, KeyError):
        return "this system"


def places(binary):
    """The places as (name, figures' labels, maker)."""
    found = [("xvfb", {"desktop": "plain X (Xvfb)", "scale": 1, "path": "x11"},
              lambda: Place())]
    paths = ["xwayland", "wayland"] if is_compat(binary) else ["xwayland"]
    for kind in sorted(compositor.KINDS):
        if not compositor.installed(kind):
            continue
        for scale in (1, 2):
            for path in paths:
                found.append(("%s-%d-%s" % (kind, scale, path),
                              {"desktop": kind, "scale": scale, "path": path},
                              lambda kind=kind, scale=scale, path=path: Place(
                                  compositor.start(kind, scale), path)))
    return found


def verdicts(rows):
    """Each row's goals and verdict, against the Xwayland row of the same release,
    desktop and scale."""
    reference = {(r["release"], r["desktop"], r["scale"]): r for r in rows
                 if r["path"] == "xwayland"}
    for r in rows:
        base = reference.get((r["release"], r["desktop"], r["scale"]))
        goals, missed = [], []
        if base is None or r["path"] not in ("xwayland", "wayland"):
            r["goal"], r["verdict"] = "figure only", "-"
            continue
        if r["path"] == "xwayland":
            r["goal"], r["verdict"] = "the reference for the Wayland path", "-"
            continue
        else:
            late = r["p99"] - base["p99"]
            goals.append("click p99 within 5 ms of Xwayland's (%+.1f ms)" % (1000 * late))
            if late > CLICK_GOAL_S:
                missed.append("click")
        if r["scale"] == 1 and r["chosen"] and r["path"] != "xwayland":
            for name, label in (("rss", "VmRSS"), ("pss", "Pss")):
                if r[name] - base[name] > MEMORY_GOAL_KIB:
                    missed.append(label)
            if r["start"] is None or base["start"] is not None and \
                    r["start"] - base["start"] > START_GOAL_S:
                missed.append("start")
            goals.append("chosen at scale 1: within 2 MB and 30 ms of Xwayland's")
        elif r["scale"] == 1 and r["path"] != "xwayland":
            goals.append("not chosen at scale 1 (%+.0f MB VmRSS%s against Xwayland's)" % (
                (r["rss"] - base["rss"]) / 1024, "" if None in (r["start"], base["start"])
                else ", %+.0f ms start" % (1000 * (r["start"] - base["start"]))))
        r["goal"] = "; ".join(goals)
        r["verdict"] = "MISSED (%s)" % ", ".join(missed) if missed else "met"


def table(rows):
    lines = ["| Release | Desktop | Scale | Path | VmRSS / Pss | Threads | Start to content "
             "shown (median of 5) | Idle CPU: panel; compositor | Click to byte p50 / p99 "
             "| Goal | Verdict |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        path = r["path"] + (" (chosen)" if r["chosen"] else "")
        start = "not within %d s" % START_TIMEOUT_S if r["start"] is None else \
            "%.0f ms" % (1000 * r["start"])
        compositor_cpu = "" if r["compositor"] is None else "; %.2f %%" % r["compositor"]
        lines.append(
            "| %s | %s | %d | %s | %.1f / %.1f MB | %d | %s | %.3f %%%s | %.1f / %.1f ms "
            "| %s | %s |" % (
                r["release"], r["desktop"], r["scale"], path, r["rss"] / 1024,
                r["pss"] / 1024, r["threads"], start, r["idle"],
                compositor_cpu, 1000 * r["p50"], 1000 * r["p99"], r["goal"],
                r["verdict"]))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--clicks", type=int, default=200)
    parser.add_argument("--only", help="measure only the places whose names begin so "
                        "(sway-2, mutter-1-wayland)")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--beside", action="append", default=[],
                        help="figures of another release, from its --json")
    parser.add_argument("--no-measure", action="store_true",
                        help="measure nothing: only the table of the --beside figures")
    parser.add_argument("--place", help=argparse.SUPPRESS)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    found = places(binary)
    if args.place:
        _, labels, make = next(p for p in found if p[0] == args.place)
        try:
            place = make()
        except compositor.CannotRun as err:
            print(json.dumps({"cannot": str(err)}))
            return
        try:
            figures = measure(place, binary, args.idle_seconds, args.clicks)
        finally:
            place.stop()
        print(json.dumps(dict(figures, **labels)))
        return
    # Each place in a process of its own: python-xlib keeps state of the X servers it
    # met, and a connection to a second server in the same process fails.
    rows = []
    for name, labels, _ in [] if args.no_measure else found:
        if args.only and not name.startswith(args.only) and name != "xvfb":
            continue
        print("bench_desktops: %s" % name, file=sys.stderr, flush=True)
        out = subprocess.run(
            [sys.executable, os.path.abspath(__file__), "--binary", binary,
             "--idle-seconds", str(args.idle_seconds), "--clicks", str(args.clicks),
             "--place", name], stdout=subprocess.PIPE, text=True, check=True).stdout
        figures = json.loads(out.splitlines()[-1])
        if "cannot" in figures:
            print("bench_desktops: %s: %s" % (name, figures["cannot"]), file=sys.stderr)
            continue
        figures["release"] = release()
        figures["chosen"] = labels["path"] == "x11" or \
            labels["path"] == chosen_path(binary, labels["scale"])
        rows.append(figures)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    for path in args.beside:
        with open(path) as f:
            rows += json.load(f)
    verdicts(rows)
    print(table(rows))


if __name__ == "__main__":
    main()
