"""Measurement: the CPU time that processes use, read from the kernel's schedstat, and
their resident memory."""

import os
import time


def cpu_ns(pid):
    """CPU time of every live thread of a process, in nanoseconds."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def cpu_percent(pids, seconds):
    """Share of one core that each process used over the same next seconds."""
    start = {pid: cpu_ns(pid) for pid in pids}
    began = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - began
    return {pid: 100.0 * (cpu_ns(pid) - start[pid]) / (elapsed * 1e9)
            for pid in pids}


def resident_kib(pid):
    """Resident memory of a process in KiB (-1 when the kernel does not say)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


