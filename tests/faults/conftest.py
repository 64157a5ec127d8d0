"""Fault runs of the real program: the end-to-end suite's rig, plus CPU probes.

The fixtures (Xvfb, private /dev runs through tools/portns.py, simulated
boards) are those of tests/e2e/conftest.py, loaded from there so that both
suites run the program the same way.
"""

import importlib.util
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "e2e_rig", os.path.join(HERE, os.pardir, "e2e", "conftest.py"))
rig = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(rig)

pytest_addoption = rig.pytest_addoption
binary = rig.binary
xserver = rig.xserver
boards = rig.boards
panels = rig.panels

FOUND = "Radio found at /dev/ttyUSB0"
PROBE = b"\n\nRADIO1=\n"
# A panel that spins takes a whole core; the idle panel takes well under 1 %.
SPINNING = 50.0


def cpu_share(pid, seconds):
    """Percent of one core that a process used over the next seconds."""
    def used():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    start, began = used(), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (used() - start) / (time.monotonic() - began)
