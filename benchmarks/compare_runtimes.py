#!/usr/bin/env python3
"""The window figures of two SDL 1.2 runtimes side by side, with their goals.

    compare_runtimes.py NAME1 FIGURES1.json NAME2 FIGURES2.json

Each JSON file is the --summary of one bench_panel.py run of the same binary
in the same scripts/bench run, the first taken with --beside the second's
runtime. Prints a Markdown table; a goal is met when both runtimes meet it.
"""

import json
import sys

# (figure, how it is read from a summary, unit, goal as text, test)
ROWS = [
    ("Resident memory after start, with a board",
     lambda f: f["rss_start_kib"] / 1024.0, "%.1f MiB", "<= 16 MiB",
     lambda v: v <= 16),
    ("Start to first frame, less the private /dev runner alone",
     lambda f: f["first_frame_ms"] - f["runner_ms"], "%.1f ms", "<= 50 ms",
     lambda v: v <= 50),
    ("Idle CPU with a board, in its own run",
     lambda f: f["idle_percent"], "%.3f %% of a core", "<= 0.3 %",
     lambda v: v <= 0.3),
    ("Idle CPU with a board, both runtimes over the same seconds",
     None, "%.3f %% of a core", "<= 0.3 %", lambda v: v <= 0.3),
    ("Idle CPU of a bare 20 ms sleep loop beside each run: the machine's "
     "floor for the panel's pace",
     lambda f: f["idle_floor_percent"], "%.3f %% of a core", "figure only",
     lambda v: True),
    ("CPU under a junk flood at 9600 baud",
     lambda f: f["flood_percent"], "%.2f %% of a core", "<= 2 %",
     lambda v: v <= 2),
    ("Click to first command byte, p99",
     lambda f: f["click_p99_ms"], "%.1f ms", "<= 25 ms",
     lambda v: v <= 25),
    ("Threads of the running panel",
     lambda f: f["threads"], "%d", "figure only", lambda v: True),
]


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    names = argv[1], argv[3]
    figures = []
    for path in argv[2], argv[4]:
        with open(path) as f:
            figures.append(json.load(f))
    print("| Figure | %s | %s | Goal on each | Verdict |" % names)
    print("|---|---|---|---|---|")
    for figure, read, unit, goal, test in ROWS:
        if read is None:
            # The first run measured its panel and the second runtime's side by side.
            values = [figures[0]["idle_percent"],
                      figures[0]["idle_beside_percent"]]
        else:
            values = [read(f) for f in figures]
        missed = [name for name, v in zip(names, values) if not test(v)]
        verdict = "MISSED on " + " and ".join(missed) if missed else "met"
        print("| %s | %s | %s | %s | %s |" % (
            figure, unit % values[0], unit % values[1], goal, verdict))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
