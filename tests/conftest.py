"""Every Python suite under tests/ (end-to-end, fault, Wine, and the shipped tools' own)
finds the rig's package, tests/rig, and the shared package of tools/ importable
(tests/pytest.ini puts tests/ and tools/ on the path), and the build's panel_facts as the
module of that name. The fixtures below hand out the rig's parts: the program under test,
an X server of the session's own, simulated boards and runs of the program in a private
/dev, all ended with the test."""

import os
import sys

import pytest

from rig import runs, xwindow
from quivaldor import facts


def pytest_addoption(parser):
    parser.addoption("--binary", help="the quivaldor_sdl program to test; "
                     "it runs in its own directory, beside its font")


def program_path(config):
    path = config.getoption("--binary") or \
        os.environ.get("QUIVALDOR_BINARY") or \
        os.path.join(runs.ROOT, "build", "quivaldor_sdl")
    return os.path.abspath(path)


def pytest_configure(config):
    # The build writes the panel's serial names beside the program (panel_facts.py); the
    # suites import that file as it is, not one found elsewhere on the path.
    found = facts.load(os.path.dirname(program_path(config)))
    if found is not None:
        sys.modules[facts.NAME] = found


@pytest.fixture(scope="session")
def binary(request):
    path = program_path(request.config)
    if not os.access(path, os.X_OK):
        raise pytest.UsageError("no program at %s; pass --binary" % path)
    return path


@pytest.fixture(scope="session")
def xserver():
    server = xwindow.XServer()
    yield server
    server.stop()


@pytest.fixture
def boards():
    """Makes simulated boards; all are stopped at the end of the test."""
    made = runs.Boards()
    yield made
    made.stop()


@pytest.fixture
def panels(binary):
    """Starts runs of the program under test (Panel's options); any still running is
    killed at the end of the test."""
    made = []

    def start(**options):
        panel = xwindow.Panel(binary, **options)
        made.append(panel)
        return panel

    yield start
    for panel in made:
        panel.kill()
