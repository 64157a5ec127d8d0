"""scripts/test --stage: only the stages asked for run, the last line counts them as every
run's does, and a stage that does not exist is a usage error before anything is installed.
Every command that installs, builds or tests is a stand-in that records its calls."""

import os
import subprocess

import pytest

from rig.runs import ROOT, StandIns

ACTIONS = ("sudo", "apt-get", "dpkg-query", "cmake", "ctest", "cpack", "make", "shellcheck",
           "mmdebstrap", "systemd-nspawn", "wine", "Xvfb", "clang++")
INSTALLING = ("sudo", "apt-get", "dpkg-query")


def run_test(tmp_path, *args):
    stand_ins = StandIns(tmp_path, *ACTIONS)
    env = {"PATH": stand_ins.folder + os.pathsep + "/usr/bin:/bin", "HOME": str(tmp_path),
           "LANG": "C.UTF-8", "BUILD_DIR": str(tmp_path / "build")}
    result = subprocess.run([os.path.join(ROOT, "scripts", "test")] + list(args), env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=60)
    return result, sorted(name for name in ACTIONS if stand_ins.calls(name))


def test_one_stage_runs_alone(tmp_path):
    result, called = run_test(tmp_path, "--stage", "shell")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "=== shell scripts" in result.stdout
    # Installing the packages comes first, as in every run; nothing builds.
    assert [name for name in called if name not in INSTALLING] == ["shellcheck"]
    assert result.stdout.splitlines()[-1] == "test: 1 stages passed, 0 failed, 0 skipped"


@pytest.mark.parametrize("args", [["--stage", "no-such-stage"], ["--stage"],
                                  ["--stage", "shell", "--stage", ""]])
def test_an_unknown_stage_is_a_usage_error(tmp_path, args):
    result, called = run_test(tmp_path, *args)
    assert result.returncode == 2
    assert "--stage takes one of" in result.stderr
    assert called == []
