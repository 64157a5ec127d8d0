"""scripts/lib/cache.sh, the scripts' one cache: an entry's name follows what it holds, a
stored folder comes back whole, an old or missing entry is not taken, a made one appears
only once made, and only once when two scripts want it at once; a fresh system is kept
under all that mmdebstrap is given to make it; and the steps that install a package refuse
to run anywhere but in a fresh system."""

import json
import os
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
LIB = os.path.join(ROOT, "scripts", "lib", "cache.sh")


def cache(folder, script, *args, temporary=None):
    env = dict(os.environ, QUIVALDOR_CACHE=str(folder))
    if temporary is not None:
        env["TMPDIR"] = str(temporary)
    return subprocess.run(["bash", "-c", '. "$0"; ' + script, LIB] + list(args), env=env,
                          capture_output=True, text=True, timeout=60)


def entry(folder, *words):
    made = cache(folder, 'cache_entry "$@"', *words)
    assert made.returncode == 0, made.stderr
    return made.stdout.strip()


def test_entry_name_follows_every_word(tmp_path):
    first = entry(tmp_path, "system", "bookworm", "amd64", "git sudo")
    assert os.path.dirname(first) == str(tmp_path)
    assert os.path.basename(first).startswith("system-")
    assert entry(tmp_path, "system", "bookworm", "amd64", "git sudo") == first
    others = {entry(tmp_path, "system", "bookworm", "arm64", "git sudo"),
              entry(tmp_path, "system", "bookworm", "amd64", "git"),
              entry(tmp_path, "system", "bookworm", "amd64", "git", "sudo"),
              entry(tmp_path, "build-system", "bookworm", "amd64", "git sudo")}
    assert first not in others and len(others) == 4


def test_no_cache_when_the_folder_is_empty(tmp_path):
    made = cache("", 'cache_entry system bookworm; cache_take "" "$1" || echo not taken',
                 str(tmp_path))
    assert made.returncode == 0, made.stderr
    assert made.stdout == "not taken\n"


def test_kept_folder_comes_back_whole(tmp_path):
    source = tmp_path / "source"
    (source / "etc").mkdir(parents=True)
    (source / "etc" / "hostname").write_text("fresh\n")
    (source / "tool").write_text("#!/bin/sh\n")
    (source / "tool").chmod(0o755)
    (source / "skipped.deb").write_text("x")
    name = entry(tmp_path / "cache", "system", "one")
    kept = cache(tmp_path / "cache", 'cache_keep "$1" "$2" --exclude=./skipped.deb',
                 name, str(source))
    assert kept.returncode == 0, kept.stderr
    # Written under a temporary name and renamed: only the entry itself is left.
    assert os.listdir(str(tmp_path / "cache")) == [os.path.basename(name)]
    target = tmp_path / "target"
    target.mkdir()
    taken = cache(tmp_path / "cache", 'cache_take "$1" "$2"', name, str(target))
    assert taken.returncode == 0, taken.stderr
    assert (target / "etc" / "hostname").read_text() == "fresh\n"
    assert os.access(str(target / "tool"), os.X_OK)
    assert not (target / "skipped.deb").exists()


@pytest.mark.parametrize("age_days,taken", [(0, True), (6, True), (8, False)])
def test_an_entry_older_than_a_week_is_made_again(tmp_path, age_days, taken):
    source = tmp_path / "source"
    source.mkdir()
    (source / "file").write_text("x")
    name = entry(tmp_path / "cache", "windows-libraries", "key")
    assert cache(tmp_path / "cache", 'cache_keep "$1" "$2"', name, str(source)).returncode == 0
    then = os.path.getmtime(name) - age_days * 86400
    os.utime(name, (then, then))
    target = tmp_path / "target"
    target.mkdir()
    result = cache(tmp_path / "cache", 'cache_take "$1" "$2"', name, str(target))
    assert (result.returncode == 0) == taken
    assert (target / "file").exists() == taken


def test_missing_entry_is_not_taken(tmp_path):
    result = cache(tmp_path, 'cache_take "$1" "$2"', str(tmp_path / "none.tar"), str(tmp_path))
    assert result.returncode != 0


@pytest.mark.skipif(os.path.exists("/etc/quivaldor-fresh-system"),
                    reason="this machine is a fresh system, where installing is its job")
@pytest.mark.parametrize("command", [
    ["scripts/package-test", "--installed", "/nonexistent/quivaldor-sdl_1_amd64.deb"],
    ["scripts/fresh/install-package", "/nonexistent/quivaldor-sdl_1_amd64.deb"],
])
def test_installing_steps_refuse_this_machine(command):
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, timeout=60)
    assert result.returncode == 2
    # As root the refusal names where it may run; as a user, package-test asks for root first.
    if os.getuid() == 0 or command[0].endswith("install-package"):
        assert "scripts/fresh/make-system" in result.stderr


# A maker that writes its last argument, or fails having written half of it.
MAKER = 'make() { echo made >"$1"; [ "$outcome" = ok ]; }; '


@pytest.mark.parametrize("cached,outcome", [(True, "ok"), (True, "fail"),
                                            (False, "ok"), (False, "fail")])
def test_made_entry_is_renamed_into_place_only_when_made(tmp_path, cached, outcome):
    folder = tmp_path / "cache"
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    name = entry(folder, "system", "made") if cached else ""
    made = cache(folder if cached else "", MAKER + 'outcome=$2; cache_made "$1" make',
                 name, outcome, temporary=temporary)
    if outcome == "fail":
        assert made.returncode != 0 and made.stdout == ""
        # Nothing half-made is left, in the cache or beside it.
        assert os.listdir(str(temporary)) == []
        assert not cached or os.listdir(str(folder)) == []
        return
    assert made.returncode == 0, made.stderr
    file = made.stdout.strip()
    with open(file) as f:
        assert f.read() == "made\n"
    if cached:
        assert file == name and os.listdir(str(folder)) == [os.path.basename(name)]
    else:
        # No cache: a file of its own for the caller to remove.
        assert os.path.dirname(file) == str(temporary)


# Takes ENTRY into the folder, or makes it (slowly, counting each making) and then takes it,
# under the entry's lock, as make-system and cross-build do.
TAKE_OR_MAKE = '''cache_lock "$1"
if cache_take "$1" "$2"; then echo taken; else
    sleep 1; source=$(mktemp -d); echo x >"$source/file"; echo making >>"$3"
    cache_keep "$1" "$source"; rm -rf "$source"; cache_take "$1" "$2"; echo made
fi
cache_unlock'''


def test_two_scripts_at_once_make_an_entry_once(tmp_path):
    folder = tmp_path / "cache"
    name = entry(folder, "system", "wanted twice")
    makings = tmp_path / "makings"
    env = dict(os.environ, QUIVALDOR_CACHE=str(folder))
    targets = [tmp_path / "first", tmp_path / "second"]
    runs = []
    for target in targets:
        target.mkdir()
        runs.append(subprocess.Popen(
            ["bash", "-c", '. "$0"; ' + TAKE_OR_MAKE, LIB, name, str(target), str(makings)],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
    said = sorted(run.communicate(timeout=60)[0].strip() for run in runs)
    assert [run.returncode for run in runs] == [0, 0]
    assert said == ["made", "taken"]
    assert makings.read_text() == "making\n"
    for target in targets:
        assert (target / "file").read_text() == "x\n"


# mmdebstrap's stand-in: records its arguments, one JSON list a line, beside itself, and
# writes as the system a tarball of one file to the output, the argument after the release.
MMDEBSTRAP = r'''#!/usr/bin/python3
import io, json, os, sys, tarfile
here = os.path.dirname(os.path.abspath(sys.argv[0]))
with open(os.path.join(here, "mmdebstrap.calls"), "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\n")
positional = [arg for arg in sys.argv[1:] if not arg.startswith("--")]
with tarfile.open(positional[1], "w") as tar:
    made = tarfile.TarInfo("./made")
    tar.addfile(made, io.BytesIO(b""))
'''
MAKE_SYSTEM = os.path.join(ROOT, "scripts", "fresh", "make-system")


@pytest.mark.skipif(os.geteuid() != 0, reason="make-system runs as root")
def test_a_system_is_kept_under_all_that_mmdebstrap_is_given(tmp_path):
    """The hooks write the user and the sources into the kept system: a system made for
    another user or archive is a new entry, the same one again is taken from the cache."""
    stand_ins = tmp_path / "bin"
    stand_ins.mkdir()
    (stand_ins / "mmdebstrap").write_text(MMDEBSTRAP)
    (stand_ins / "mmdebstrap").chmod(0o755)
    calls = stand_ins / "mmdebstrap.calls"
    env = dict(os.environ, PATH="%s:%s" % (stand_ins, os.environ["PATH"]),
               QUIVALDOR_CACHE=str(tmp_path / "cache"))
    env.pop("QUIVALDOR_MIRROR", None)

    def make(name, *args, **variables):
        result = subprocess.run([MAKE_SYSTEM] + list(args) + ["12", str(tmp_path / name)],
                                env=dict(env, **variables), capture_output=True, text=True,
                                timeout=60)
        assert result.returncode == 0, result.stderr
        assert (tmp_path / name / "made").exists()
        with open(str(calls)) as f:
            return [json.loads(line) for line in f]

    first = make("first")
    assert len(first) == 1
    hooks = [arg for arg in first[0] if arg.startswith("--customize-hook=")]
    assert any("useradd" in hook and hook.endswith(" dev") for hook in hooks), hooks
    assert make("again") == first
    other_user = make("other-user", "--user", "tester")
    assert len(other_user) == 2
    assert any(hook.endswith(" tester") for hook in other_user[1]
               if hook.startswith("--customize-hook="))
    # Another archive, a local one, which names no mirror.
    other_archive = make("other-archive", QUIVALDOR_MIRROR="file:///srv/another-archive/debian")
    assert len(other_archive) == 3
    assert "deb file:///srv/another-archive/debian bookworm main" in other_archive[2]
    entries = [name for name in os.listdir(str(tmp_path / "cache")) if name.endswith(".tar")]
    assert len(entries) == 3
