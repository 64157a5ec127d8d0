"""scripts/lib/fresh.sh: how scripts/fresh-debian names its runs' logs and results, so that
no two runs of one call write one file, and a run's file says what it ran."""

import os
import subprocess

import pytest

LIBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib")
ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                      check=True).stdout.strip()
OTHER = "armhf" if ARCH != "armhf" else "arm64"


def run_files(*runs):
    return subprocess.run(
        ["bash", "-c", '. "$0/debian.sh"; . "$0/fresh.sh"; fresh_run_files "$@"', LIBS] + list(runs),
        capture_output=True, text=True, timeout=30)


@pytest.mark.parametrize("runs,files", [
    (["bookworm:test", "bookworm:demo"], ["bookworm-test", "bookworm-demo"]),
    # A release by number and by name is one release.
    (["12:demo", "bookworm:demo"], ["bookworm-demo-1", "bookworm-demo-2"]),
    (["trixie:demo,ctest", "trixie/%s:deb" % ARCH, "trixie/%s:deb" % OTHER],
     ["trixie-demo-ctest", "trixie-deb", "trixie-%s-deb" % OTHER]),
])
def test_each_run_has_a_file_of_its_own(runs, files):
    result = run_files(*runs)
    assert (result.returncode, result.stdout.splitlines()) == (0, files), result.stderr


def test_an_unknown_release_names_nothing():
    result = run_files("bookworm:demo", "14:demo")
    assert result.returncode != 0
    assert result.stdout == ""
