"""The Windows panel under Wine looks like the Linux panel, pixel for pixel:
the same font through our text layer, the same drawing code.

Both programs run with no radio on the same X server, one after the other,
and their windows are compared before and after the first repaint that
shows the channel and the frequency.
"""

import os

import pytest

from rig.runs import ROOT, wait_until
from rig.wine import windows_output
from rig.xwindow import Panel

WHOLE = (0, 0, 387, 137)


@pytest.fixture(scope="module")
def linux_binary(request):
    path = request.config.getoption("--linux-binary") or \
        os.path.join(ROOT, "build", "quivaldor_sdl")
    if not os.access(path, os.X_OK):
        pytest.skip("no Linux program at %s to compare with" % path)
    return os.path.abspath(path)


def two_looks(run):
    """The window once the search is over, then after a repaint on r."""
    run.find_window()
    wait_until(lambda: b"\xfd\xfb\x07" in run.region(WHOLE), 15,
               "the program's name in yellow")
    first = run.region(WHOLE)
    run.key("r")
    wait_until(lambda: run.region(WHOLE) != first, 10, "the repaint on r")
    return first, run.region(WHOLE)


def differing(a, b):
    return sum(a[i:i + 3] != b[i:i + 3] for i in range(0, len(a), 3))


def test_windows_panel_matches_linux_panel(wine, runs, linux_binary):
    # The Linux program on the same X server, in a private /dev with no port.
    linux = Panel(linux_binary, display=wine.display, timeout=30)
    try:
        linux_looks = two_looks(linux)
    finally:
        linux.kill()
    wine.map_ports({})
    windows = runs()
    windows_looks = two_looks(windows)
    windows.press("EXIT")
    assert windows_output(windows)[0] == 0
    for name, want, got in zip(("start-up", "after repaint"), linux_looks,
                               windows_looks):
        assert len(got) == len(want) == 388 * 138 * 3
        assert differing(got, want) == 0, name
