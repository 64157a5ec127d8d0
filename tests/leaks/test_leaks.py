"""The sanitized run's leak check, with scripts/sanitize's options and suppressions: a leak
of our own code fails the run and its report names the function, while a leak inside a
library that the suppressions name is hidden. The probe loses one block per run."""

import os
import subprocess

import pytest

from quivaldor import sdl_runtime

PROBE = os.environ.get("LEAK_PROBE", "")
# The probe's status for a library it lacks.
NO_LIBRARY = 77


def probe(how, folder):
    """Runs the probe with the sanitizers' options of this run, its reports going to folder;
    returns its status and the reports' text."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    lsan = os.environ.get("LSAN_OPTIONS", "")
    if "suppressions=" not in lsan:
        pytest.fail("LSAN_OPTIONS names no suppressions: the suite runs under scripts/sanitize")
    # Its reports stay out of the run's own log folder, where any report fails the run.
    kept = [option for option in asan.split(":") if option and not option.startswith("log_path=")]
    env = dict(os.environ, ASAN_OPTIONS=":".join(kept + ["log_path=%s/asan" % folder]))
    result = subprocess.run([PROBE, how], env=env, capture_output=True, text=True, timeout=60)
    reports = "".join(path.read_text() for path in sorted(folder.glob("asan.*")))
    return result.returncode, reports


def compat():
    return sdl_runtime.is_compat(PROBE)


@pytest.mark.parametrize("how,function", [("ours", "lose_a_block"),
                                          ("surface", "lose_a_surface")])
def test_a_leak_of_ours_is_reported(tmp_path, how, function):
    if how == "surface" and compat():
        pytest.skip("on sdl12-compat SDL2 allocates the surface, and the suppressions "
                    "hide what SDL2 allocates")
    status, reports = probe(how, tmp_path)
    assert status != 0, reports
    assert "ERROR: LeakSanitizer: detected memory leaks" in reports
    assert function in reports


def test_a_leak_inside_sdl2_is_suppressed(tmp_path):
    status, reports = probe("sdl2", tmp_path)
    if status == NO_LIBRARY:
        pytest.skip("SDL2 is not installed")
    assert (status, reports) == (0, "")
