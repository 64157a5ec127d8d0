"""The build's facts of the panel (panel_facts.py), as the launcher, the demo and the suites
load them: from the folder they are given, and no other."""

import os
import subprocess
import sys

from quivaldor import facts
from rig.runs import LAUNCHER, StandIns


def write_facts(folder, version):
    folder.mkdir()
    (folder / "panel_facts.py").write_text(
        'PORTS = ("/dev/ttyUSB0",)\nSHOWN_AS = "/dev/ttyUSB0"\nFONT = "setam.ttf"\n'
        'VERSION = "%s"\n' % version)


def test_each_folder_gives_its_own_facts(tmp_path):
    # A loader that kept the first module it imported would give 1.0 twice.
    write_facts(tmp_path / "one", "1.0")
    write_facts(tmp_path / "two", "2.0")
    assert [facts.load(str(tmp_path / name)).VERSION for name in ("one", "two")] == \
        ["1.0", "2.0"]


def test_a_folder_without_facts_gives_none_though_others_are_on_the_path(tmp_path):
    # The suites have the build's facts imported as panel_facts; the loader does not fall
    # back on them.
    assert facts.load(str(tmp_path)) is None


def test_the_launcher_refuses_a_folder_without_facts(tmp_path):
    stand_ins = StandIns(tmp_path, "notify-send", "zenity", "kdialog", "xmessage", "logger")
    empty = tmp_path / "empty"
    empty.mkdir()
    result = subprocess.run([sys.executable, LAUNCHER, str(empty)], capture_output=True,
                            text=True, timeout=30,
                            env=dict(os.environ, PATH=stand_ins.path()))
    line = "quivaldor-sdl: no panel_facts.py in %s: the panel is not installed there" % empty
    assert (result.returncode, result.stderr.strip()) == (os.EX_UNAVAILABLE, line)
    # Without a terminal the line also goes to the system log.
    assert stand_ins.wait_calls("logger", 1)[0][-1] == line
