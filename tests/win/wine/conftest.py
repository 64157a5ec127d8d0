"""Fixtures that run the Windows build under Wine against simulated radio boards: the
rig's Wine prefix (tests/rig/wine.py), booted once for the session, and runs of the panel
each in a folder of its own."""

import os
import shutil
import subprocess
import tempfile
import zipfile

import pytest

from rig.runs import ROOT
from rig.wine import Wine
from quivaldor import facts as panel_facts


def pytest_addoption(parser):
    parser.addoption("--build-dir", help="the Windows build's directory")
    parser.addoption("--linux-binary",
                     help="the Linux quivaldor_sdl to compare the looks with")
    parser.addoption("--zip", help="the Windows zip whose program is tested (default: the "
                     "build's program, packed by scripts/win/package for the zip's test)")


@pytest.fixture(scope="session")
def build_dir(request):
    path = request.config.getoption("--build-dir") or \
        os.environ.get("QUIVALDOR_WIN_BUILD") or \
        os.path.join(ROOT, "build-win")
    # A build that serves a zip's program holds only the tests' own programs.
    needed = "panel_facts.py" if request.config.getoption("--zip") else "quivaldor_sdl.exe"
    if not os.path.exists(os.path.join(path, needed)):
        raise pytest.UsageError("no %s in %s; pass --build-dir" % (needed, path))
    return os.path.abspath(path)


@pytest.fixture(scope="session")
def program_zip(request, build_dir, tmp_path_factory):
    """The zip for Windows users: the one given, or one packed from the build."""
    given = request.config.getoption("--zip")
    if given:
        return os.path.abspath(given)
    archive = str(tmp_path_factory.mktemp("zip") / "quivaldor_sdl-windows.zip")
    subprocess.run([os.path.join(ROOT, "scripts", "win", "package"), archive],
                   env=dict(os.environ, WIN_BUILD_DIR=build_dir), check=True,
                   stdout=subprocess.DEVNULL, timeout=600)
    return archive


@pytest.fixture(scope="session")
def program_dir(request, build_dir, tmp_path_factory):
    """The folder quivaldor_sdl.exe and its font are run from: the given zip's, unpacked,
    so that the tests run the program users get; without one, the build's."""
    given = request.config.getoption("--zip")
    if not given:
        return build_dir
    folder = str(tmp_path_factory.mktemp("unzipped"))
    with zipfile.ZipFile(given) as z:
        z.extractall(folder)
    program = os.path.join(folder, "quivaldor_sdl")
    if not os.path.exists(os.path.join(program, "quivaldor_sdl.exe")):
        raise pytest.UsageError("no quivaldor_sdl/quivaldor_sdl.exe in %s" % given)
    return program


@pytest.fixture(scope="session")
def facts(build_dir):
    """What the Windows build wrote of the panel (panel_facts.py): its font's name among it."""
    return panel_facts.load(build_dir)


@pytest.fixture(scope="session")
def wine(xserver):
    root = tempfile.mkdtemp(prefix="quivaldor-wine-")
    prefix = Wine(root, xserver.display)
    prefix.boot()
    yield prefix
    prefix.stop_server()
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def runs(wine, program_dir, facts, tmp_path):
    """Starts quivaldor_sdl.exe, each run in a new folder beside its font; any still
    running is killed at the end of the test."""
    made = []

    def start():
        folder = str(tmp_path / ("run%d" % len(made)))
        os.makedirs(folder)
        for name in ("quivaldor_sdl.exe", facts.FONT):
            shutil.copy(os.path.join(program_dir, name), folder)
        run = wine.run("quivaldor_sdl.exe", cwd=folder)
        made.append(run)
        return run

    yield start
    for run in made:
        run.kill()
