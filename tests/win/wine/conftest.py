"""Fixtures that run the Windows build under Wine against simulated radio boards: the
rig's Wine prefix (tests/rig/rig.py), booted once for the session, and runs of the panel
each in a folder of its own."""

import os
import shutil
import tempfile

import pytest

import rig
from quivaldor import facts as panel_facts


def pytest_addoption(parser):
    parser.addoption("--build-dir", help="the Windows build's directory")
    parser.addoption("--linux-binary",
                     help="the Linux quivaldor_sdl to compare the looks with")


@pytest.fixture(scope="session")
def build_dir(request):
    path = request.config.getoption("--build-dir") or \
        os.environ.get("QUIVALDOR_WIN_BUILD") or \
        os.path.join(rig.ROOT, "build-win")
    if not os.path.exists(os.path.join(path, "quivaldor_sdl.exe")):
        raise pytest.UsageError("no quivaldor_sdl.exe in %s; pass --build-dir"
                                % path)
    return os.path.abspath(path)


@pytest.fixture(scope="session")
def facts(build_dir):
    """What the Windows build wrote of the panel (panel_facts.py): its font's name among it."""
    return panel_facts.load(build_dir)


@pytest.fixture(scope="session")
def wine(xserver):
    root = tempfile.mkdtemp(prefix="quivaldor-wine-")
    prefix = rig.Wine(root, xserver.display)
    prefix.boot()
    yield prefix
    prefix.stop_server()
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def runs(wine, build_dir, facts, tmp_path):
    """Starts quivaldor_sdl.exe, each run in a new folder beside its font; any still
    running is killed at the end of the test."""
    made = []

    def start():
        folder = str(tmp_path / ("run%d" % len(made)))
        os.makedirs(folder)
        for name in ("quivaldor_sdl.exe", facts.FONT):
            shutil.copy(os.path.join(build_dir, name), folder)
        run = wine.run("quivaldor_sdl.exe", cwd=folder)
        made.append(run)
        return run

    yield start
    for run in made:
        run.kill()
