#!/usr/bin/python3
"""Benchmark: the real panel on an X server against simulated boards.

    bench_panel.py --binary BUILD/quivaldor_sdl --idle-loop BUILD/benchmarks/idle_loop
                   --keep-timer BUILD/benchmarks/keep_timer.so [--idle-seconds 30]
                   [--runtime-dir DIR --label TEXT] [--beside DIR] [--summary FILE]

Prints rows of a Markdown table, each figure with the reference measured in
the same run and the goal beside it:

- start to first frame with no radio, beside the private /dev runner alone;
- idle CPU over 30 s with a board attached, run side by side with the same
  panel whose SDL timer thread is kept running (the "before"), and with the
  smallest SDL loop started the same way, with and without the timer;
- click to first command byte at the board, p50 and p99;
- report line written by the board to the repaint that shows it, and the
  poll period, before and after the timer change;
- CPU and click latency under a junk flood at the line's full rate;
- resident memory after start and after all of the above.

With --emulated the rows carry no verdict: the program (of another architecture)
runs through qemu's user-mode emulator, whose figures are no measure of a real board.
With --runtime-dir every program of the run loads its SDL 1.2 from DIR
(LD_LIBRARY_PATH), so the same binary is measured on another runtime; --label
marks that run's rows, and --summary writes the figures that the runtimes are
compared by as JSON. With --beside DIR the idle figure is also taken of a
panel on the runtime in DIR (an empty DIR: the system's) over the same seconds,
so that two runtimes' idle figures share the machine's noise.

It runs the program through the test rig (tests/rig), as the end-to-end suite
does: always through tools/portns.py, seeing only the simulated boards.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

# Run from the tree as it is: the test rig's package in tests/, and the one it shares
# with tools/.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests"), os.path.join(ROOT, "tools")]

from rig import panel_layout, xwindow
from rig.runs import Boards, private_dev_command
from rig.meter import cpu_percent, resident_kib
from quivaldor import radiosim


PORT = "/dev/ttyUSB0"
LOOP_MS = 20
POLL_MS = 520

# Set from --runtime-dir: the environment every program of the run gets.
RUNTIME_ENV = {}
# Set from --label: what each row's figure starts with.
LABEL = ""
# Set for a program of another architecture run through its emulator: its figures say
# what the emulator makes of the program, so they are reported and not held to the goals.
EMULATED = False


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))
    return ordered[index]


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def start_panel(binary, display, board=None, extra_env=None):
    maps = {PORT: board} if board is not None else {}
    panel = xwindow.Panel(binary, maps=maps, display=display,
                          extra_env=dict(RUNTIME_ENV, **(extra_env or {})))
    if board is not None:
        panel.wait_line(panel_layout.FOUND, timeout=20)
    else:
        panel.wait_line(panel_layout.NOT_FOUND, timeout=20)
    return panel


def start_loop(idle_loop, display, variant):
    return xwindow.Panel([idle_loop, variant], display=display,
                         extra_env=RUNTIME_ENV)


def row(figure, measured, reference, goal, met):
    verdict = "met" if met else "MISSED"
    if EMULATED:
        verdict = "emulated: not judged"
    print("| %s%s | %s | %s | %s | %s |" % (LABEL, figure, measured, reference,
                                             goal, verdict), flush=True)


def first_frame(binary, display, screen, runs):
    """Seconds from the start of the run to the panel's first frame."""
    raised = None
    times = []
    for _ in range(runs):
        panel = xwindow.Panel(binary, display=display, extra_env=RUNTIME_ENV)
        try:
            window = None
            deadline = panel.started + 20
            while time.monotonic() < deadline:
                window = window or screen.top_window(panel_layout.CAPTION)
                if window is not None:
                    # The EXIT button's face, raised: the first repaint is on screen.
                    face = screen.pixels(window, (300, 110, 301, 110))
                    raised = raised or face
                    if face[:3] == bytes((230, 230, 230)):
                        times.append(time.monotonic() - panel.started)
                        break
                time.sleep(0.001)
        finally:
            panel.terminate()
    runner = []
    for _ in range(runs):
        began = time.monotonic()
        subprocess.run(private_dev_command(["/bin/true"]), check=True)
        runner.append(time.monotonic() - began)
    return times, runner


def click_latencies(screen, window, board, count, button="vol>"):
    left, top = screen.origin(window)
    x, y = panel_layout.BUTTONS[button]
    latencies = []
    for _ in range(count):
        time.sleep(random.uniform(0.005, 0.045))
        seen = len(board.received())
        began = time.monotonic()
        screen.click(left + x, top + y)
        if not board.wait_for(lambda b: len(b.received()) > seen, 2):
            raise AssertionError("a click sent nothing")
        latencies.append(board.byte_time(seen) - began)
        board.wait_for(lambda b: b.received().endswith(b"\n"), 2)
    return latencies


def report_latencies(screen, window, board, count):
    box = panel_layout.FIELDS["canal"]
    latencies = []
    for i in range(count):
        time.sleep(random.uniform(0.05, 0.6))
        before = screen.pixels(window, box)
        began = time.monotonic()
        board.send_line("Canal=%d" % (100 + i % 2 * 11 + i % 7))
        while True:
            if screen.pixels(window, box) != before:
                latencies.append(time.monotonic() - began)
                break
            if time.monotonic() - began > 3:
                raise AssertionError("a report never showed")
            time.sleep(0.001)
    return latencies


def poll_periods(screen, window, board, seconds):
    """Times between the polls that show new reports, with a report every
    50 ms: a poll repaints once for each line it takes in, so the changes
    of the field come in bursts, and each burst starts with its poll."""
    box = panel_layout.FIELDS["canal"]
    starts = []
    last_change = 0
    before = screen.pixels(window, box)
    began = time.monotonic()
    sent = 0
    while time.monotonic() - began < seconds:
        if time.monotonic() - began >= sent * 0.05:
            board.send_line("Canal=%d" % (sent % 200))
            sent += 1
        now = screen.pixels(window, box)
        if now != before:
            if time.monotonic() - last_change > 0.2:
                starts.append(time.monotonic())
            last_change = time.monotonic()
            before = now
        time.sleep(0.001)
    return [b - a for a, b in zip(starts, starts[1:])]


def ms(seconds):
    return "%.1f ms" % (1000 * seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--idle-loop", required=True)
    parser.add_argument("--keep-timer", required=True)
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--clicks", type=int, default=1000)
    parser.add_argument("--reports", type=int, default=40)
    parser.add_argument("--flood-seconds", type=float, default=15)
    parser.add_argument("--runtime-dir",
                        help="a directory with the libSDL-1.2.so.0 to run on")
    parser.add_argument("--label", default="",
                        help="what each row's figure starts with")
    parser.add_argument("--summary", help="a file for the figures as JSON")
    parser.add_argument("--emulated", action="store_true",
                        help="the program runs through an emulator: report its "
                        "figures without verdicts")
    parser.add_argument("--beside", help="a directory with another "
                        "libSDL-1.2.so.0, idle beside this run's panel")
    args = parser.parse_args()
    global LABEL, EMULATED
    LABEL = args.label + " " if args.label else ""
    EMULATED = args.emulated
    if args.runtime_dir:
        RUNTIME_ENV["LD_LIBRARY_PATH"] = os.path.abspath(args.runtime_dir)
    summary = {}
    binary = os.path.abspath(args.binary)
    for path in (binary, args.idle_loop, args.keep_timer):
        if not os.path.exists(path):
            parser.error("no file %s" % path)

    server = xwindow.XServer()
    screen = xwindow.Screen(server.display)
    made = Boards()
    try:
        times, runner = first_frame(binary, server.display, screen, 5)
        summary["first_frame_ms"] = 1000 * statistics.median(times)
        summary["runner_ms"] = 1000 * statistics.median(runner)
        row("Start to first frame, no radio (median of 5)",
            ms(statistics.median(times)),
            "private /dev runner alone %s" % ms(statistics.median(runner)),
            "figure only", True)

        # Idle: four programs side by side over the same seconds, five with
        # the panel on the other runtime.
        board = made()
        before_board = made()
        beside = None
        if args.beside is not None:
            beside = start_panel(binary, server.display, made(),
                                 extra_env={"LD_LIBRARY_PATH": args.beside and
                                            os.path.abspath(args.beside)})
        panel = start_panel(binary, server.display, board)
        before = start_panel(binary, server.display, before_board,
                             extra_env={"LD_PRELOAD": os.path.abspath(
                                 args.keep_timer)})
        window = screen.window_of(panel.proc.pid)
        before_window = screen.window_of(before.proc.pid)
        screen.move(before_window, 240, 300)
        loops = {variant: start_loop(args.idle_loop, server.display, variant)
                 for variant in ("notimer", "timer", "sleep")}
        # Every program is up once its window is there; the bare sleep
        # loop has none.
        for variant, p in loops.items():
            if variant != "sleep":
                screen.window_of(p.proc.pid)
        rss_start = resident_kib(panel.proc.pid)
        pids = [panel.proc.pid, before.proc.pid] + \
            [p.proc.pid for p in loops.values()] + \
            ([beside.proc.pid] if beside else [])
        counts = {pid: threads(pid) for pid in pids}
        if counts[before.proc.pid] <= counts[panel.proc.pid]:
            raise AssertionError("the preloaded %s kept no timer thread"
                                 % args.keep_timer)
        share = cpu_percent(pids, args.idle_seconds)
        for p in loops.values():
            p.terminate()
        periods = {name: poll_periods(screen, w, b, 6) for name, w, b in
                   (("after", window, board),
                    ("before", before_window, before_board))}
        before.terminate()
        after = share[panel.proc.pid]
        if beside:
            summary["idle_beside_percent"] = share[beside.proc.pid]
            beside.terminate()
        summary["rss_start_kib"] = rss_start
        summary["idle_percent"] = after
        summary["threads"] = counts[panel.proc.pid]
        minimal = share[loops["notimer"].proc.pid]
        floor = share[loops["sleep"].proc.pid]
        summary["idle_floor_percent"] = floor
        row("Idle CPU, panel with a board, %d s" % args.idle_seconds,
            "%.3f %% of a core (%d threads)" % (after, counts[panel.proc.pid]),
            "minimal SDL loop without timer %.3f %% (%d threads); "
            "bare 20 ms sleep loop %.3f %%"
            % (minimal, counts[loops["notimer"].proc.pid], floor),
            "< 0.5 %; <= 0.3 % and within 0.1 point of the minimal loop",
            after < 0.3 and abs(after - minimal) <= 0.1)
        row("Idle CPU before the timer change (timer thread kept)",
            "%.3f %% of a core (%d threads)"
            % (share[before.proc.pid], counts[before.proc.pid]),
            "minimal SDL loop with timer %.3f %% (%d threads)"
            % (share[loops["timer"].proc.pid], counts[loops["timer"].proc.pid]),
            "figure only (the before)", True)

        row("Poll period, a report every 50 ms, median over 6 s",
            "%s (p90 %s)" % (ms(statistics.median(periods["after"])),
                             ms(percentile(periods["after"], 0.9))),
            "before the timer change %s"
            % ms(statistics.median(periods["before"])),
            "26 passes of 20 ms and their work; same before and after",
            abs(statistics.median(periods["after"]) -
                statistics.median(periods["before"])) < 0.010)

        clicks = click_latencies(screen, window, board, args.clicks)
        summary["click_p99_ms"] = 1000 * percentile(clicks, 0.99)
        row("Click to first command byte, %d clicks" % len(clicks),
            "p50 %s, p99 %s" % (ms(percentile(clicks, 0.5)),
                                ms(percentile(clicks, 0.99))),
            "loop pace %d ms" % LOOP_MS, "p99 <= 25 ms",
            percentile(clicks, 0.99) <= 0.025)

        reports = report_latencies(screen, window, board, args.reports)
        row("Report line to the repaint that shows it, %d reports"
            % len(reports),
            "p50 %s, p99 %s" % (ms(percentile(reports, 0.5)),
                                ms(percentile(reports, 0.99))),
            "poll every %d ms" % POLL_MS, "p99 <= %d ms" % (POLL_MS + 25),
            percentile(reports, 0.99) <= (POLL_MS + 25) / 1000.0)

        rss_end = resident_kib(panel.proc.pid)
        row("Resident memory of the running panel: after start / after the "
            "clicks and reports above",
            "%d KiB / %d KiB" % (rss_start, rss_end),
            "growth %d KiB" % (rss_end - rss_start), "flat (< 256 KiB)",
            rss_end - rss_start < 256)

        # Junk at the full line rate for the whole measurement.
        junk = b"".join(radiosim._junk_line(i) + b"\r\n" for i in range(4000))
        seconds = args.flood_seconds + 30
        board.flood(junk[:int(radiosim.LINE_RATE * seconds)])
        time.sleep(1)
        flood_cpu = cpu_percent([panel.proc.pid], args.flood_seconds)
        flood_clicks = click_latencies(screen, window, board, 150)
        summary["flood_percent"] = flood_cpu[panel.proc.pid]
        row("Junk flood at 9600 baud: CPU over %d s; click latency"
            % args.flood_seconds,
            "%.2f %% of a core; click p50 %s, p99 %s"
            % (flood_cpu[panel.proc.pid], ms(percentile(flood_clicks, 0.5)),
               ms(percentile(flood_clicks, 0.99))),
            "idle %.3f %%" % after, "< 25 %; click p99 <= 60 ms",
            flood_cpu[panel.proc.pid] < 25 and
            percentile(flood_clicks, 0.99) <= 0.060)
        status = panel.terminate()
        if status != 0:
            raise AssertionError("the panel exited %d" % status)
        if args.summary:
            with open(args.summary, "w") as f:
                json.dump(summary, f)
    finally:
        made.stop()
        screen.close()
        server.stop()


if __name__ == "__main__":
    main()
