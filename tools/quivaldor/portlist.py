"""--list-ports, and the warnings before the panel's own search: which serial names are
present, what each is, and whether this user may open it."""

import glob
import os
import stat

from quivaldor.oneline import shown
from quivaldor.users import may_open, permission_fix

OTHER_PATTERNS = ("/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyAMA*")
BY_ID = "/dev/serial/by-id"


def present_ports(facts):
    """Every serial name to list: the panel's own first, then the others, sorted."""
    names = [p for p in facts.PORTS if os.path.lexists(p)]
    others = set()
    for pattern in OTHER_PATTERNS:
        others.update(glob.glob(pattern))
    names += sorted(others - set(names))
    names += sorted(glob.glob(os.path.join(BY_ID, "*")))
    return names


def describe(path, facts, kernel):
    """One line of the port list."""
    words = [shown(path)]
    if os.path.islink(path):
        words.append("-> " + shown(os.path.realpath(path)))
    if path in facts.PORTS:
        words.append("(on the panel's list)")
    try:
        st = os.stat(path)
    except OSError as err:
        return " ".join(words + ["- " + err.strerror])
    what = kernel.description(st) if stat.S_ISCHR(st.st_mode) else "not a character device"
    if what:
        words.append("- " + what)
    if may_open(path):
        words.append("- you may open it")
    else:
        words.append("- you may not open it; " + permission_fix(os.path.realpath(path), st))
    return " ".join(words)


def list_ports(facts, kernel):
    names = present_ports(facts)
    if not names:
        print("No serial device present.")
    for path in names:
        print(describe(path, facts, kernel))
    return 0


def unopenable(facts):
    """A line for every name of the panel's list that exists but that this user may not
    open."""
    lines = []
    for path in facts.PORTS:
        try:
            st = os.stat(path)
        except OSError:
            continue
        if not may_open(path):
            lines.append("%s exists, but you may not open it, so the panel cannot use it; %s"
                         % (path, permission_fix(os.path.realpath(path), st)))
    return lines
