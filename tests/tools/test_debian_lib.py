"""scripts/lib/debian.sh: the Debian archive and proxy read from a machine's apt set-up,
and the private apt configuration made from them, against apt set-ups of our own."""

import os
import subprocess

import pytest

LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "scripts", "lib", "debian.sh")
DEBIAN_KEY = "/usr/share/keyrings/debian-archive-keyring.gpg"


def apt_setup(tmp_path, sources_list="", parts=None, proxy=None, fetched=None):
    """An apt set-up in tmp_path whose sources are the given files; returns its config.
    fetched maps (URI, suite) to the Origin of a Release file that apt has fetched, with an
    index of the suite's main component beside it, as apt-get update leaves them."""
    etc = tmp_path / "etc"
    for folder in ("sources.list.d", "apt.conf.d", "preferences.d"):
        (etc / folder).mkdir(parents=True)
    (etc / "sources.list").write_text(sources_list)
    for name, text in (parts or {}).items():
        (etc / "sources.list.d" / name).write_text(text)
    lists = tmp_path / "state" / "lists"
    lists.mkdir(parents=True)
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    for (uri, suite), origin in (fetched or {}).items():
        # apt's name for a file of a file: archive: its path with "_" for "/".
        base = (uri[len("file:"):].rstrip("/") + "/dists/" + suite).replace("/", "_")
        (lists / (base + "_Release")).write_text("Origin: %s\nSuite: %s\n" % (origin, suite))
        (lists / (base + "_main_binary-%s_Packages" % arch)).write_text("")
    config = tmp_path / "apt.conf"
    lines = ['Dir::Etc "%s";' % etc, 'Dir::State "%s";' % (tmp_path / "state")]
    if proxy:
        lines.append('Acquire::http::Proxy "%s";' % proxy)
    config.write_text("\n".join(lines) + "\n")
    return str(config)


def lib(config, script, mirror=None):
    env = {k: v for k, v in os.environ.items() if k != "QUIVALDOR_MIRROR"}
    env["APT_CONFIG"] = config
    if mirror is not None:
        env["QUIVALDOR_MIRROR"] = mirror
    return subprocess.run(["bash", "-c", '. "$0"; ' + script, LIB], env=env,
                          capture_output=True, text=True, timeout=30)


ONE_LINE = """\
deb [signed-by=/usr/share/keyrings/vendor.gpg] file:/srv/vendor/debian bookworm main
# deb file:/srv/commented/debian bookworm main
deb file:/srv/docker/linux/debian bookworm stable
deb-src file:/srv/sources-only/debian bookworm main
deb [ arch=amd64 ] file:/srv/mirror/debian/ bookworm main contrib
deb file:/srv/mirror/debian-security bookworm-security main
"""

DEB822 = """\
Types: deb
URIs: file:/srv/vendor/node
Suites: nodistro
Components: main
Signed-By: /usr/share/keyrings/vendor.gpg

Types: deb
URIs: file:/srv/disabled/debian
Suites: trixie
Components: main
Enabled: no

Types: deb deb-src
# the archive of the office
URIs: file:/srv/a/debian file:/srv/b/debian
Suites: trixie trixie-updates
Components: main contrib
Signed-By: %s

Types: deb
URIs: file:/srv/a/debian-security
Suites: trixie-security
Components: main
Signed-By: %s
""" % (DEBIAN_KEY, DEBIAN_KEY)


# What apt-get update would have fetched for the fixtures: a vendor's suite that looks like
# Debian's, told apart only by its Release file's origin, and Debian's own.
FETCHED = {("file:/srv/vendor/debian", "bookworm"): "Vendor",
           ("file:/srv/vendor/node", "nodistro"): "Node Vendor",
           ("file:/srv/mirror/debian/", "bookworm"): "Debian",
           ("file:/srv/a/debian", "trixie"): "Debian"}


@pytest.mark.parametrize("sources_list,parts,fetched,mirror,security", [
    # Other vendors' entries, comments, source-only and other components are passed over;
    # the security suite, not fetched yet, counts by its name.
    (ONE_LINE, {}, FETCHED, "file:/srv/mirror/debian", "file:/srv/mirror/debian-security"),
    (ONE_LINE, {"unread.sources.disabled": DEB822}, FETCHED, "file:/srv/mirror/debian",
     "file:/srv/mirror/debian-security"),
    # deb822: a vendor's stanza and a disabled one before Debian's are passed over.
    ("", {"vendor.sources": DEB822}, FETCHED, "file:/srv/a/debian",
     "file:/srv/a/debian-security"),
    # One-line files of sources.list.d count as sources.list does.
    ("", {"debian.list": ONE_LINE}, FETCHED, "file:/srv/mirror/debian",
     "file:/srv/mirror/debian-security"),
    # Before the first update no origin is known: the first entry of Debian's shape.
    (ONE_LINE.split("\n", 1)[1], {}, {}, "file:/srv/mirror/debian",
     "file:/srv/mirror/debian-security"),
], ids=["one-line", "disabled-file", "deb822", "list-part", "nothing-fetched"])
def test_archive_from_the_sources(tmp_path, sources_list, parts, fetched, mirror, security):
    result = lib(apt_setup(tmp_path, sources_list, parts, fetched=fetched),
                 "debian_mirror; debian_security_mirror")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [mirror, security]


def test_vendor_origin_is_passed_over_even_first(tmp_path):
    # Unlike "nothing-fetched", the vendor's entry leads and has the archive's shape.
    config = apt_setup(tmp_path, ONE_LINE, fetched={
        ("file:/srv/vendor/debian", "bookworm"): "Vendor"})
    result = lib(config, "debian_mirror")
    assert (result.returncode, result.stdout) == (0, "file:/srv/mirror/debian\n"), result.stderr
    unfetched = lib(apt_setup(tmp_path / "unfetched", ONE_LINE), "debian_mirror")
    assert unfetched.stdout == "file:/srv/vendor/debian\n"


def test_no_debian_archive_asks_for_the_variable(tmp_path):
    config = apt_setup(tmp_path, "deb file:/srv/docker/linux/debian bookworm stable\n")
    for function in ("debian_mirror", "debian_security_mirror"):
        result = lib(config, function)
        assert result.returncode != 0
        assert result.stdout == ""
        assert "QUIVALDOR_MIRROR" in result.stderr


def test_variable_overrides_the_sources(tmp_path):
    result = lib(apt_setup(tmp_path, ONE_LINE), "debian_mirror; debian_security_mirror",
                 mirror="file:/srv/local/debian/")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["file:/srv/local/debian",
                                     "file:/srv/local/debian-security"]


@pytest.mark.parametrize("proxy", [None, "http://127.0.0.1:3142"])
def test_private_apt_sees_only_its_suites(tmp_path, proxy):
    config = apt_setup(tmp_path / "machine", ONE_LINE, proxy=proxy, fetched=FETCHED)
    private = tmp_path / "private"
    made = subprocess.run(
        ["bash", "-c", '. "$0"; debian_private_apt "$1" deb-src bookworm bookworm-updates '
         'bookworm-security', LIB, str(private)],
        env=dict(os.environ, APT_CONFIG=config), capture_output=True, text=True, timeout=30)
    assert made.returncode == 0, made.stderr
    private_config = made.stdout.strip()
    env = dict(os.environ, APT_CONFIG=private_config)
    targets = subprocess.run(
        ["apt-get", "indextargets", "--no-release-info",
         "--format", "$(SITE) $(RELEASE) $(CREATED_BY)"],
        env=env, capture_output=True, text=True, timeout=30)
    assert targets.returncode == 0, targets.stderr
    assert set(targets.stdout.split("\n")) - {""} == {
        "file:/srv/mirror/debian bookworm Sources",
        "file:/srv/mirror/debian bookworm-updates Sources",
        "file:/srv/mirror/debian-security bookworm-security Sources",
    }
    dump = subprocess.run(["apt-config", "dump", "Acquire::http::Proxy"], env=env,
                          capture_output=True, text=True, timeout=30).stdout
    if proxy:
        assert '"%s"' % proxy in dump
    else:
        assert dump.strip() == ""


@pytest.mark.parametrize("given,name", [("12", "bookworm"), ("bookworm", "bookworm"),
                                        ("13", "trixie"), ("trixie", "trixie")])
def test_release_names(tmp_path, given, name):
    result = lib(apt_setup(tmp_path), 'debian_codename "%s"' % given)
    assert (result.returncode, result.stdout) == (0, name + "\n")


@pytest.mark.parametrize("given", ["11", "14", "sid", "", "12 bookworm"])
def test_unknown_releases(tmp_path, given):
    result = lib(apt_setup(tmp_path), 'debian_codename "%s"' % given)
    assert result.returncode != 0
    assert result.stdout == ""
