"""The tree's entry scripts behave alike at their edges: --help and -h print the usage and
end with status 0, and an unknown option is a usage error, both without building,
installing or starting anything; every file that starts with a shebang may be run.

Each script runs in a copy of the tree, with stand-ins first on PATH for every command that
builds, installs, enters a system or starts a program; a stand-in records its calls and does
nothing else. A run passes when no stand-in was called and the copy is as it was.
"""

import os
import shutil
import stat
import subprocess

import pytest

from rig import ROOT, StandIns

# The folders that hold entry scripts; scripts/lib and scripts/packages hold none.
FOLDERS = ("scripts", ".ci", "tools", "benchmarks", "tests/rig")
NOT_ENTRIES = ("scripts/lib", "scripts/packages")
# Templates that the build configures into scripts; they are not run as they are.
TEMPLATE_SUFFIX = ".in"
ACTIONS = ("sudo", "apt-get", "dpkg-query", "cmake", "ctest", "make", "dpkg-buildpackage", "dpkg-source", "autopkgtest",
           "debootstrap", "mmdebstrap", "unshare", "chroot", "setpriv", "systemd-nspawn",
           "bwrap", "lintian", "wine", "wineserver", "Xvfb", "xvfb-run", "git", "tar",
           "shellcheck", "valgrind")
UNKNOWN = "--no-such-option"
# The launcher's first argument is the panel's folder, and its own suite checks its usage
# errors (status 64) on a real one.
USAGE_ERROR_ELSEWHERE = {"tools/quivaldor_launcher.py"}
# The rig's stand-in command records whatever it is called with: that is its job.
STAND_IN = "tests/rig/stand_in.py"


def shebang_files():
    """Every file under FOLDERS that starts with #!, relative to the tree's top."""
    found = []
    for folder in FOLDERS:
        for top, dirs, files in os.walk(os.path.join(ROOT, folder)):
            dirs[:] = [d for d in dirs if d != "__pycache__"]
            for name in files:
                path = os.path.join(top, name)
                with open(path, "rb") as f:
                    if f.read(2) == b"#!":
                        found.append(os.path.relpath(path, ROOT))
    return sorted(found)


def entry_scripts():
    return [path for path in shebang_files() if not path.endswith(TEMPLATE_SUFFIX)
            and not path.startswith(NOT_ENTRIES) and path != STAND_IN]


def test_every_file_with_a_shebang_may_be_run():
    missing = [path for path in shebang_files() if not path.endswith(TEMPLATE_SUFFIX)
               and not os.stat(os.path.join(ROOT, path)).st_mode & stat.S_IXUSR]
    assert missing == []


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A copy of the tree without its builds and history, which the scripts may not change."""
    copy = tmp_path_factory.mktemp("entry") / "tree"

    def left_out(folder, names):
        at_top = os.path.samefile(folder, ROOT)
        return [name for name in names if name in ("__pycache__", ".pytest_cache")
                or at_top and (name.startswith("build") or name in (".git", "fuzz", "docs"))]
    shutil.copytree(ROOT, str(copy), symlinks=True, ignore=left_out)
    return copy


def snapshot(folder):
    """Every path under folder with its size and modification time."""
    seen = {}
    for top, dirs, files in os.walk(str(folder)):
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            seen[os.path.relpath(path, str(folder))] = (st.st_size, st.st_mtime_ns)
    return seen


def run(tree, tmp_path, script, *args):
    stand_ins = StandIns(tmp_path, *ACTIONS)
    # The drivers outside tools/ get the rig and the package on their path, as their
    # callers give them.
    env = {"PATH": stand_ins.folder + os.pathsep + "/usr/bin:/bin", "HOME": str(tmp_path),
           "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1",
           "PYTHONPATH": "%s/tests/rig:%s/tools" % (tree, tree)}
    before = snapshot(tree)
    result = subprocess.run([str(tree / script)] + list(args), cwd=str(tree), env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=30)
    called = {name: stand_ins.calls(name) for name in ACTIONS if stand_ins.calls(name)}
    assert called == {}, "%s %s ran %s" % (script, " ".join(args), called)
    assert snapshot(tree) == before, "%s %s changed the tree" % (script, " ".join(args))
    return result


@pytest.mark.parametrize("script", entry_scripts())
@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_prints_the_usage_and_does_nothing_else(tree, tmp_path, script, option):
    result = run(tree, tmp_path, script, option)
    assert result.returncode == 0, result.stderr
    # The usage names the script, as it is called.
    assert os.path.basename(script) in result.stdout, result.stdout


@pytest.mark.parametrize("script", [path for path in entry_scripts()
                                    if path not in USAGE_ERROR_ELSEWHERE])
def test_an_unknown_option_is_a_usage_error_and_does_nothing(tree, tmp_path, script):
    result = run(tree, tmp_path, script, UNKNOWN)
    assert result.returncode == 2, (result.stdout, result.stderr)
    assert result.stderr.strip() != ""
