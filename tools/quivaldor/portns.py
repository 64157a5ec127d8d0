"""Run a command with a private /dev that holds only chosen serial ports.

    portns.py [--map /dev/ttyUSB0=/dev/pts/7 ...] -- COMMAND ARGS...

The command runs in a new mount namespace whose /dev is a fresh tmpfs with
the basic nodes (null, zero, full, random, urandom, tty), the real devpts at
/dev/pts with /dev/ptmx linked to its ptmx, /dev/shm, the fd, stdin, stdout
and stderr links, and each mapped name bind-mounted from its pty slave. Whatever probes serial device
names inside sees only the mapped ones, never the machine's real ports.

As root the namespace is a plain mount namespace. An ordinary user gets a
user namespace that maps their own uid and gid onto themselves; there the
nodes cannot be made with mknod, so every node is a bind mount of the real
one, and the command runs under the user's own ids without privileges.

Nothing else of the file system changes, so the X server's socket under
/tmp and DISPLAY/XAUTHORITY keep working. The command replaces this process:
its exit status, standard output and standard error are the caller's.
"""

import argparse
import ctypes
import os
import sys

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_NOSUID = 0x2
MS_NOEXEC = 0x8
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000

BASIC_NODES = ("null", "zero", "full", "random", "urandom", "tty")
# A bind-mounted ptmx node cannot find its devpts, so ptmx is the link that
# containers use; it opens new ptys where devpts's own ptmx is accessible.
LINKS = {"ptmx": "pts/ptmx", "fd": "/proc/self/fd", "stdin": "/proc/self/fd/0",
         "stdout": "/proc/self/fd/1", "stderr": "/proc/self/fd/2"}

# Where each kernel keeps unprivileged user namespaces off: the setting under /proc/sys, the
# value that turns them off, and the sysctl that turns them on.
USERNS_KNOBS = (
    ("kernel/unprivileged_userns_clone", "0", "kernel.unprivileged_userns_clone=1"),
    ("user/max_user_namespaces", "0", "user.max_user_namespaces=15000"),
    ("kernel/apparmor_restrict_unprivileged_userns", "1",
     "kernel.apparmor_restrict_unprivileged_userns=0"),
)

_libc = ctypes.CDLL(None, use_errno=True)


class SetupError(Exception):
    pass


def _check(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise SetupError("%s: %s" % (what, os.strerror(err)))


def _mount(source, target, fstype, flags, data=None):
    _check(_libc.mount(source.encode() if source else None,
                       target.encode(),
                       fstype.encode() if fstype else None,
                       ctypes.c_ulong(flags),
                       data.encode() if data else None),
           "mount %s on %s" % (source or fstype, target))


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


def enter_namespace():
    """A private mount namespace, inside a user namespace unless root."""
    if os.geteuid() == 0:
        _check(_libc.unshare(CLONE_NEWNS), "unshare")
    else:
        uid, gid = os.geteuid(), os.getegid()
        _check(_libc.unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare")
        _write("/proc/self/setgroups", "deny")
        _write("/proc/self/uid_map", "%d %d 1\n" % (uid, uid))
        _write("/proc/self/gid_map", "%d %d 1\n" % (gid, gid))
    # Nothing mounted here may show up in the caller's namespace.
    _mount(None, "/", None, MS_REC | MS_PRIVATE)


def userns_knob(proc="/proc"):
    """The setting that keeps user namespaces off here, as "name = value", and the sysctl
    that turns them on; None when none of them does."""
    for knob, off, fix in USERNS_KNOBS:
        try:
            with open(os.path.join(proc, "sys", knob)) as f:
                value = f.read().strip()
        except OSError:
            continue
        if value == off:
            return "%s = %s" % (knob.replace("/", "."), value), fix
    return None


def userns_advice(proc="/proc"):
    """What an ordinary user's private /dev lacks here, in words with the fix; None when no
    setting of this kernel explains it."""
    knob = userns_knob(proc)
    if knob is None:
        return None
    return ("unprivileged user namespaces, which are off here (%s): sudo sysctl %s turns "
            "them on" % knob)


def parse_map(text):
    name, sep, source = text.partition("=")
    if not sep or not name.startswith("/dev/") or "/" in name[5:] \
            or name == "/dev/" or not source:
        raise argparse.ArgumentTypeError(
            "expected /dev/NAME=PATH, got %r" % text)
    if name[5:] in BASIC_NODES or name[5:] in LINKS or \
            name[5:] in ("pts", "shm"):
        raise argparse.ArgumentTypeError("%s is taken by /dev itself" % name)
    return name, source


def _open_path(path):
    try:
        return os.open(path, os.O_PATH)
    except OSError as err:
        raise SetupError("%s: %s" % (path, err.strerror))


def build_dev(maps):
    """Replace /dev with a tmpfs holding the basic nodes and the maps."""
    # Handles on the real nodes, taken before the tmpfs hides them.
    sources = {}
    for node in BASIC_NODES:
        sources[node] = _open_path("/dev/" + node)
    for sub in ("pts", "shm"):
        if os.path.isdir("/dev/" + sub):
            sources[sub] = _open_path("/dev/" + sub)
    for name, source in maps:
        sources[name[5:]] = _open_path(source)
    _mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755")
    for node, fd in sources.items():
        target = "/dev/" + node
        handle = "/proc/self/fd/%d" % fd
        if os.path.isdir(handle):
            os.mkdir(target)
            flags = MS_BIND | MS_REC
        else:
            os.close(os.open(target, os.O_CREAT | os.O_WRONLY, 0o600))
            flags = MS_BIND
        _mount(handle, target, None, flags)
        os.close(fd)
    for link, points_to in LINKS.items():
        os.symlink(points_to, "/dev/" + link)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Run COMMAND with a private /dev holding only the "
                    "mapped serial port names.")
    parser.add_argument("--map", action="append", default=[], type=parse_map,
                        metavar="/dev/NAME=PTY",
                        help="make /dev/NAME the given pty slave (repeatable)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command
    if command and command[0] == "--":
        command = command[1:]
    if not command:
        parser.error("no command given")
    try:
        enter_namespace()
        build_dev(args.map)
    except (SetupError, OSError) as err:
        print("portns: %s" % err, file=sys.stderr)
        return 125
    try:
        os.execvp(command[0], command)
    except OSError as err:
        print("portns: %s: %s" % (command[0], err.strerror), file=sys.stderr)
        return 127

