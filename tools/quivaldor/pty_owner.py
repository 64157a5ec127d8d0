"""Who is behind a pseudo-terminal: the process that holds its other side (the master), and
whether it is the controlling terminal of a session.

Ptys of different devpts instances (a container's own /dev/pts) share their numbers, so a
pty is told apart by its devpts instance (the st_dev of its node) as well as by its number.
A master's pty index is in the fdinfo of its descriptor (tty-index); the instance is the
devpts of the ptmx it was opened on: that devpts's own ptmx node, or a ptmx node beside a
"pts" folder, as the kernel finds it.
"""

import os
import stat

PTMX = os.makedev(5, 2)
GONE = object()  # a process that ended while it was looked at
FIRST_PTY_SLAVE_MAJOR = 136
PTY_SLAVE_MAJORS = range(FIRST_PTY_SLAVE_MAJOR, FIRST_PTY_SLAVE_MAJOR + 8)


def is_pty_slave(rdev):
    return os.major(rdev) in PTY_SLAVE_MAJORS


def pty_index(rdev):
    return (os.major(rdev) - FIRST_PTY_SLAVE_MAJOR) * 256 + os.minor(rdev)


def process_ids(proc):
    try:
        return sorted(int(name) for name in os.listdir(proc) if name.isdigit())
    except OSError:
        return []


def descriptors(proc, pid):
    """(path of each descriptor under /proc, its status) of a process; None when this user
    may not look into them. A process that ended meanwhile has none."""
    folder = os.path.join(proc, str(pid), "fd")
    try:
        names = os.listdir(folder)
    except PermissionError:
        return None
    except OSError:
        return []
    found = []
    for name in names:
        path = os.path.join(folder, name)
        try:
            found.append((path, os.stat(path)))
        except PermissionError:
            return None
        except OSError:
            continue
    return found


def fdinfo_index(proc, pid, fd_path):
    """The tty-index of a master's descriptor, or None."""
    info = os.path.join(proc, str(pid), "fdinfo", os.path.basename(fd_path))
    try:
        with open(info) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key == "tty-index":
                    return int(value)
    except (OSError, ValueError):
        return None
    return None


def master_instance_is(proc, pid, fd_path, fst, instance):
    """Whether the master behind fd_path was opened on the devpts instance given."""
    if fst.st_dev == instance:
        return True
    try:
        where = os.readlink(fd_path)
        pts = os.path.join(proc, str(pid), "root",
                           os.path.dirname(where).lstrip("/"), "pts")
        return os.stat(pts).st_dev == instance
    except OSError:
        return False


def master_holder(st, proc="/proc"):
    """(pid of a process holding the master of the pty with status st, or None; whether
    some processes could not be looked into, so that the holder may be one of them)."""
    index = pty_index(st.st_rdev)
    hidden = False
    for pid in process_ids(proc):
        held = descriptors(proc, pid)
        if held is None:
            hidden = True
            continue
        for path, fst in held:
            if not stat.S_ISCHR(fst.st_mode) or fst.st_rdev != PTMX:
                continue
            if fdinfo_index(proc, pid, path) == index and \
                    master_instance_is(proc, pid, path, fst, st.st_dev):
                return pid, hidden
    return None, hidden


def controlling_rdev(proc, pid):
    """The device number of a process's controlling terminal, or None (0 is none). A process
    that is ending (a zombie) has none any more."""
    try:
        with open(os.path.join(proc, str(pid), "stat"), "rb") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rfind(b")") + 2:].split()
    if len(fields) < 5 or fields[0] in (b"Z", b"X"):
        return None
    tty_nr = int(fields[4])
    major = (tty_nr >> 8) & 0xfff
    minor = (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00)
    return os.makedev(major, minor) if tty_nr else None


def seen_devpts(proc, pid):
    """The device number of the devpts a process sees at /dev/pts, from its mount table,
    which anyone may read; None when it has none there, GONE when the process ended."""
    found = None
    if not os.path.exists(os.path.join(proc, str(pid))):
        return GONE
    try:
        with open(os.path.join(proc, str(pid), "mountinfo"), "rb") as f:
            for line in f:
                fields = line.split()
                if len(fields) < 5 or fields[4] != b"/dev/pts":
                    continue
                major, _, minor = fields[2].partition(b":")
                # A later mount on the same point hides the earlier one.
                found = os.makedev(int(major), int(minor))
    except FileNotFoundError:
        return GONE
    except (OSError, ValueError):
        return None
    return found


def on_instance(proc, pid, rdev, instance):
    """Whether a process's controlling terminal of number rdev is of the devpts instance
    given: by a descriptor it has on that terminal, else by the /dev/pts it sees; True when
    it cannot be told, as the careful answer."""
    held = descriptors(proc, pid) or []
    instances = {fst.st_dev for _, fst in held
                 if stat.S_ISCHR(fst.st_mode) and fst.st_rdev == rdev}
    if instances:
        return instance in instances
    seen = seen_devpts(proc, pid)
    if seen is GONE:
        return False
    return seen is None or seen == instance


def session_process(st, proc="/proc"):
    """The id of a process whose controlling terminal is the pty with status st, or None.
    A process on a pty of the same number but of another devpts instance is none."""
    for pid in process_ids(proc):
        # Asked again after the instance is known: a process that ended meanwhile, and
        # left its terminal's number to a new pty, is no session on it.
        if controlling_rdev(proc, pid) == st.st_rdev and \
                on_instance(proc, pid, st.st_rdev, st.st_dev) and \
                controlling_rdev(proc, pid) == st.st_rdev:
            return pid
    return None
