"""The fixtures that the launcher's suites share: a folder that the user nobody may enter
too, and the launcher imported as a module, for its parts on their own."""

import os
import pathlib
import shutil
import tempfile

import pytest

from rig.runs import LAUNCHER


@pytest.fixture
def tmp_path():
    """A folder under /tmp that nobody may enter too (pytest's own are root's alone)."""
    folder = tempfile.mkdtemp(prefix="quivaldor-launcher-")
    os.chmod(folder, 0o777)
    yield pathlib.Path(folder)
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def launcher():
    import quivaldor_launcher
    assert os.path.samefile(quivaldor_launcher.__file__, LAUNCHER)
    return quivaldor_launcher
