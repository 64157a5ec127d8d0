"""The tree's entry scripts behave alike at their edges: --help and -h print the usage and
end with status 0, and an unknown option is a usage error, both without building,
installing or starting anything; every file that starts with a shebang may be run.

An entry script is every file with a run bit. Each runs by itself, as a clean clone has it:
in a copy of the tree, as an ordinary user (nobody, when the tests run as root), with no
PYTHONPATH and with stand-ins first on PATH for every command that builds, installs, enters
a system or starts a program; a stand-in records its calls and does nothing else. A run
passes when no stand-in was called and the copy is as it was.
"""

import os
import shutil
import stat
import subprocess
import tempfile

import pytest

from rig.runs import NOBODY, ROOT, StandIns

# The folders that hold scripts with a shebang; scripts/lib and scripts/packages hold none
# to run.
FOLDERS = ("scripts", ".ci", "tools", "benchmarks", "tests/rig")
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
# The command that every stand-in is a link to.
STAND_IN = "tests/rig/stand_in.py"


# What dpkg-buildpackage adds under debian/ while it builds the package there: debhelper's
# state and the staged package.
DEBHELPER_OUTPUT = ("tmp", ".debhelper", "quivaldor-sdl", "files", "debhelper-build-stamp")


def left_out(folder, names):
    """What a clean clone does not have: builds (ours, and dpkg-buildpackage's CMake folder
    and staged package), history and Python's caches."""
    at_top = os.path.samefile(folder, ROOT)
    in_debian = os.path.samefile(folder, os.path.join(ROOT, "debian"))
    return [name for name in names if name in ("__pycache__", ".pytest_cache")
            or at_top and (name.startswith(("build", "obj-")) or name == ".git")
            or in_debian and (name in DEBHELPER_OUTPUT
                              or name.endswith((".substvars", ".debhelper.log")))]


def tree_files():
    """Every file of the tree as a clean clone has it, relative to the tree's top."""
    found = []
    for top, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in left_out(top, dirs)]
        found += [os.path.relpath(os.path.join(top, name), ROOT) for name in files]
    return sorted(found)


def shebang_files():
    """Every file under FOLDERS that starts with #!, relative to the tree's top."""
    found = []
    for path in tree_files():
        if path.startswith(tuple(folder + "/" for folder in FOLDERS)):
            with open(os.path.join(ROOT, path), "rb") as f:
                if f.read(2) == b"#!":
                    found.append(path)
    return found


def entry_scripts():
    """Every file with a run bit."""
    return [path for path in tree_files()
            if os.lstat(os.path.join(ROOT, path)).st_mode & stat.S_IXUSR
            and not os.path.islink(os.path.join(ROOT, path))]


def test_every_file_with_a_shebang_may_be_run():
    missing = [path for path in shebang_files() if not path.endswith(TEMPLATE_SUFFIX)
               and not os.stat(os.path.join(ROOT, path)).st_mode & stat.S_IXUSR]
    assert missing == []


@pytest.fixture(scope="module")
def place():
    """A folder under /tmp that the ordinary user may enter, holding a copy of the tree
    without its builds and history, which the scripts may not change."""
    folder = tempfile.mkdtemp(prefix="quivaldor-entry-")
    os.chmod(folder, 0o755)
    tree = os.path.join(folder, "tree")
    shutil.copytree(ROOT, tree, symlinks=True, ignore=left_out)
    subprocess.run(["chmod", "-R", "a+rX", tree], check=True)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def home(place):
    """A home of the run's own, where the ordinary user may write."""
    folder = tempfile.mkdtemp(dir=place)
    os.chmod(folder, 0o777)
    return folder


def as_ordinary_user():
    """The prefix that runs a command as an ordinary user: none unless the tests run as root."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which(NOBODY[0])
    if setpriv is None:
        pytest.skip("needs setpriv to run the scripts as an ordinary user")
    # Found here, not on the run's PATH, where a stand-in takes its name.
    return [setpriv] + NOBODY[1:]


def snapshot(folder):
    """Every path under folder with its size and modification time."""
    seen = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            seen[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns)
    return seen


def run_as_user(place, home, command):
    """The command run in the copy as the ordinary user, with the stand-ins first on PATH."""
    tree = os.path.join(place, "tree")
    stand_ins = StandIns(home, *ACTIONS, stand_in=os.path.join(tree, STAND_IN))
    env = {"PATH": stand_ins.folder + os.pathsep + "/usr/bin:/bin", "HOME": home,
           "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1"}
    result = subprocess.run(as_ordinary_user() + command, cwd=tree, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=30)
    return result, stand_ins


def test_a_stand_in_records_what_the_user_calls(place, home):
    """Else no run below could see a call."""
    result, stand_ins = run_as_user(place, home, ["sh", "-c", "sudo apt-get install x"])
    assert result.returncode == 0, result.stderr
    assert stand_ins.calls("sudo") == [["apt-get", "install", "x"]]


def run(place, home, script, *args):
    tree = os.path.join(place, "tree")
    before = snapshot(tree)
    result, stand_ins = run_as_user(place, home, [os.path.join(tree, script)] + list(args))
    called = {name: stand_ins.calls(name) for name in ACTIONS if stand_ins.calls(name)}
    assert called == {}, "%s %s ran %s" % (script, " ".join(args), called)
    assert snapshot(tree) == before, "%s %s changed the tree" % (script, " ".join(args))
    return result


@pytest.mark.parametrize("script", entry_scripts())
@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_prints_the_usage_and_does_nothing_else(place, home, script, option):
    result = run(place, home, script, option)
    assert result.returncode == 0, result.stderr
    # The usage names the script, as it is called.
    assert os.path.basename(script) in result.stdout, result.stdout


@pytest.mark.parametrize("script", [path for path in entry_scripts()
                                    if path not in USAGE_ERROR_ELSEWHERE])
def test_an_unknown_option_is_a_usage_error_and_does_nothing(place, home, script):
    result = run(place, home, script, UNKNOWN)
    assert result.returncode == 2, (result.stdout, result.stderr)
    assert result.stderr.strip() != ""
