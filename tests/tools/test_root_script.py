"""What an ordinary user's scripts hand to sudo (scripts/lib/entry.sh). A script whose every
step needs root starts again through sudo and keeps the documented variables that are set,
which Debian's sudo would otherwise drop; install-deps runs apt-get alone through sudo, with
its settings on apt-get's own command line. A recording sudo first on PATH takes each call:
it writes down its arguments and does nothing else."""

import glob
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

from rig.runs import NOBODY, ROOT, can_be_nobody

ENTRY = os.path.join(ROOT, "scripts", "lib", "entry.sh")
RECORDING = """#!/usr/bin/python3
import json, os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "calls"), "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
"""
# Says of every package that it is not installed.
NOTHING_INSTALLED = "#!/bin/sh\nexit 1\n"

if os.geteuid() == 0:
    pytestmark = pytest.mark.skipif(not can_be_nobody(ROOT),
                                    reason="needs setpriv and a tree that others can read")
    AS_USER = NOBODY
else:
    AS_USER = []


@pytest.fixture
def stand_ins():
    """A folder of stand-in commands that the user nobody may run and write beside."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quivaldor-sudo-"))
    folder.chmod(0o777)
    for name, text in (("sudo", RECORDING), ("dpkg-query", NOTHING_INSTALLED)):
        (folder / name).write_text(text)
        (folder / name).chmod(0o755)
    (folder / "calls").touch()
    (folder / "calls").chmod(0o666)
    yield folder
    shutil.rmtree(str(folder), ignore_errors=True)


def run_as_user(stand_ins, argv, **variables):
    env = {"PATH": "%s:/usr/bin:/bin" % stand_ins, "HOME": str(stand_ins),
           "LANG": "C.UTF-8", **variables}
    result = subprocess.run(AS_USER + argv, cwd=ROOT, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    with open(str(stand_ins / "calls")) as f:
        return [json.loads(line) for line in f]


def kept_variables():
    return subprocess.run(["bash", "-c", '. "$1"; printf "%s\\n" "${ENTRY_KEPT_VARIABLES[@]}"',
                           "bash", ENTRY], capture_output=True, text=True,
                          check=True).stdout.split()


MAKE_SYSTEM = os.path.join(ROOT, "scripts", "fresh", "make-system")
ARGUMENTS = ["--arch", "arm64", "13", "/var/tmp/a system"]


def test_a_restart_through_sudo_keeps_the_documented_variables_that_are_set(stand_ins):
    given = {"BUILD_DIR": "/tmp/a build", "SOURCE_DATE_EPOCH": "1700000000",
             "QUIVALDOR_MIRROR": "file:///srv/another-archive/debian",
             # Empty says something too: no cache.
             "QUIVALDOR_CACHE": ""}
    calls = run_as_user(stand_ins, [MAKE_SYSTEM] + ARGUMENTS, UNRELATED="x", **given)
    assert len(calls) == 1, calls
    option, *command = calls[0]
    assert option.startswith("--preserve-env="), calls
    assert sorted(option.split("=", 1)[1].split(",")) == sorted(given)
    assert command == [MAKE_SYSTEM] + ARGUMENTS


def test_with_no_documented_variable_set_the_restart_is_a_plain_sudo(stand_ins):
    calls = run_as_user(stand_ins, [MAKE_SYSTEM] + ARGUMENTS, UNRELATED="x")
    assert calls == [[MAKE_SYSTEM] + ARGUMENTS]


# A variable's name in a usage, the README or docs/, and a shell script's reading of one.
VARIABLE = re.compile(r"\b[A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9]\b")
READ = re.compile(r"\$\{?([A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9])\b")
# An array of the scripts' own, which no environment holds.
ARRAY = re.compile(r"^\s*([A-Z][A-Z0-9_]*)=\(", re.M)
SCRIPT_FOLDERS = ("scripts", ".ci")


def script_files():
    for folder in SCRIPT_FOLDERS:
        for top, dirs, files in os.walk(os.path.join(ROOT, folder)):
            dirs[:] = [d for d in dirs if d != "__pycache__"]
            for name in files:
                yield os.path.join(top, name)


def test_the_list_holds_every_variable_that_a_usage_or_the_documents_document(stand_ins):
    """A name counts where the scripts read it: the documents also name the panel's own
    variables, and a usage's placeholders (BENCH_LABEL) are arguments."""
    documented, read, arrays = set(), set(), set()
    pages = [os.path.join(ROOT, "README.md")] + glob.glob(os.path.join(ROOT, "docs", "*.md"))
    for page in pages:
        with open(page) as f:
            documented.update(VARIABLE.findall(f.read()))
    env = {"PATH": "%s:/usr/bin:/bin" % stand_ins, "HOME": str(stand_ins), "LANG": "C.UTF-8"}
    for path in script_files():
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        read.update(READ.findall(text))
        arrays.update(ARRAY.findall(text))
        if text.startswith("#!") and os.access(path, os.X_OK) and "/lib/" not in path:
            usage = subprocess.run([path, "--help"], cwd=ROOT, env=env, capture_output=True,
                                   stdin=subprocess.DEVNULL, text=True, timeout=30)
            documented.update(VARIABLE.findall(usage.stdout))
    kept = kept_variables()
    assert "QUIVALDOR_CACHE" in documented & read  # the search finds what it looks for
    assert sorted((documented & read) - arrays - set(kept)) == []


def test_install_deps_runs_only_apt_get_through_sudo_with_its_settings(stand_ins):
    calls = run_as_user(stand_ins, [os.path.join(ROOT, "scripts", "install-deps"), "fresh"],
                        BUILD_DIR="/tmp/a build")
    apt_get = ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get",
               "-o", "DPkg::Lock::Timeout=900"]
    assert [call[:len(apt_get)] for call in calls] == [apt_get, apt_get], calls
    assert calls[0][len(apt_get):] == ["update"]
    install = calls[1][len(apt_get):]
    assert install[:3] == ["install", "-y", "--no-install-recommends"]
    with open(os.path.join(ROOT, "scripts", "packages", "fresh.txt")) as f:
        listed = {line.split("#")[0].strip() for line in f} - {""}
    assert set(install[3:]) == listed
