"""The launcher's lines that the manual page and the documents quote are its own: each quote
must be a line that the launcher's code makes, so a text changed on one side fails here.

A quote is a whole line as the launcher prints it, beginning "quivaldor-sdl: ": in the
documents a `code span`, in the manual page a line of an example (.EX to .EE). "…" in a quote
stands for any text (a device's name, a display, a cause). Each line below is made by the
launcher's own functions in one situation; a document that quotes another line needs a row
for it here.
"""

import glob
import os
import re

import pytest

from quivaldor import displaycheck, supervise
from quivaldor.devices import Kernel, check_device
from quivaldor.telling import ME, Refusal
from rig.runs import ROOT

PREFIX = ME + ": "
WAYLAND = "/run/user/1000/wayland-0"
NO_SESSION = displaycheck.wayland_problem(None)
GONE_X = "the X display :1 does not answer (no socket /tmp/.X11-unix/X1)"


def verdict(**facts):
    """The line of the display check for a machine with these facts."""
    base = dict(compat=False, driver="", x_problem="DISPLAY is not set", wayland=None,
                wayland_problem=NO_SESSION, terminal=False, scale=0)
    base.update(facts)
    return displaycheck.decide(displaycheck.Facts(**base)).line


def refusal(device, label):
    """The line of the --port check for a device of the test's own."""
    with pytest.raises(Refusal) as caught:
        check_device(os.fsencode(device), label, Kernel())
    return caught.value.text


def userns_off(tmp_path, monkeypatch):
    """An ordinary user's private /dev on a kernel whose user namespaces are off."""
    knob = tmp_path / "sys" / "kernel" / "unprivileged_userns_clone"
    knob.parent.mkdir(parents=True)
    knob.write_text("0\n")
    monkeypatch.setattr(supervise.os, "geteuid", lambda: 1000)
    return supervise.private_dev_failure(b"namespace\nunshare: Operation not permitted", [],
                                         str(tmp_path))[0]


def gone_device(tmp_path, monkeypatch):
    board = tmp_path / "board"
    board.write_text("")
    held = os.open(board, os.O_PATH)
    board.unlink()
    try:
        return supervise.private_dev_failure(b"dev\n", [("/dev/ttyUSB2", held)])[0]
    finally:
        os.close(held)


def regular_file(tmp_path, monkeypatch):
    path = tmp_path / "notes"
    path.write_text("")
    return refusal(path, "/tmp/notes")


SITUATIONS = {
    "no display, no terminal": lambda tmp_path, mp: verdict(),
    "no display, at a terminal": lambda tmp_path, mp: verdict(terminal=True),
    "no display, sdl12-compat at a terminal":
        lambda tmp_path, mp: verdict(compat=True, terminal=True),
    "stale display": lambda tmp_path, mp: verdict(x_problem=GONE_X),
    "wayland only, classic SDL": lambda tmp_path, mp: verdict(wayland=WAYLAND,
                                                              wayland_problem=None),
    "x11 chosen, no X": lambda tmp_path, mp: verdict(driver="x11", x_problem=GONE_X),
    "wayland chosen, classic SDL": lambda tmp_path, mp: verdict(driver="wayland"),
    "wayland chosen, no session": lambda tmp_path, mp: verdict(driver="wayland", compat=True),
    "user namespaces off": userns_off,
    "device gone before the start": gone_device,
    "a file": regular_file,
    "missing device": lambda tmp_path, mp: refusal(tmp_path / "ttyUSB9", "/dev/ttyUSB9"),
    "a device that is no tty": lambda tmp_path, mp: refusal("/dev/null", "/dev/null"),
}


def documents():
    docs = sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    for path in [os.path.join(ROOT, "README.md")] + docs:
        with open(path) as f:
            yield os.path.relpath(path, ROOT), f.read()


def manual_examples():
    with open(os.path.join(ROOT, "packaging", "quivaldor-sdl.1")) as f:
        manual = f.read()
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", manual, re.M | re.S):
        for line in block.splitlines():
            # The roff escapes the examples use: \- a hyphen, \e a backslash, \& nothing.
            line = line.replace("\\-", "-").replace("\\&", "").replace("\\e", "\\")
            if line.startswith(PREFIX):
                yield line


def quotes():
    found = []
    for name, text in documents():
        for span in re.findall(r"`(%s[^`]+)`" % re.escape(PREFIX), text):
            found.append((name, " ".join(span.split())))
    found += [("quivaldor-sdl.1", line) for line in manual_examples()]
    return found


def pattern(quote):
    return re.compile(".+?".join(re.escape(part) for part in quote.split("…")), re.S)


def test_every_quoted_line_is_one_the_launcher_makes(tmp_path, monkeypatch):
    made = {}
    for name, make in SITUATIONS.items():
        line = make(tmp_path, monkeypatch)
        assert line, name
        made[name] = PREFIX + line
    found = quotes()
    # The search finds what it looks for: the manual page and the documents quote lines.
    assert {name.endswith(".md") for name, _ in found} == {True, False}
    strays = [(name, quote) for name, quote in found
              if not any(pattern(quote).fullmatch(line) for line in made.values())]
    assert strays == [], "quoted, but no line of the launcher: %s\nits lines: %s" % (
        strays, "\n".join(made.values()))
