#!/usr/bin/env python3
"""Stands in for a container with a terminal session: in a mount namespace of its own, a
devpts instance of its own, whose pty of the given number this process makes its controlling
terminal, as a container's shell has its own /dev/pts/N. Needs root.

    second_devpts.py NUMBER

Prints the pty's name in the instance once it is the controlling terminal, then waits until
its standard input closes.
"""

import ctypes
import fcntl
import os
import sys
import tempfile
import termios

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
MNT_DETACH = 2
TIOCGPTN = 0x80045430     # the number of a master's pty
TIOCSPTLCK = 0x40045431   # lock or unlock a pty's other side

libc = ctypes.CDLL(None, use_errno=True)


def check(result, what):
    if result != 0:
        sys.exit("second_devpts: %s: %s" % (what, os.strerror(ctypes.get_errno())))


def main():
    number = int(sys.argv[1])
    check(libc.unshare(CLONE_NEWNS), "unshare")
    check(libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "make / private")
    folder = tempfile.mkdtemp(prefix="second-devpts-")
    check(libc.mount(b"devpts", folder.encode(), b"devpts", 0, b"newinstance,ptmxmode=0666"),
          "mount devpts")
    # A fresh instance numbers its ptys from 0: open them up to the number wanted.
    masters = []
    while True:
        master = os.open(os.path.join(folder, "ptmx"), os.O_RDWR | os.O_NOCTTY)
        masters.append(master)
        index = fcntl.ioctl(master, TIOCGPTN, b"\0\0\0\0")
        if int.from_bytes(index, sys.byteorder) == number:
            break
    fcntl.ioctl(master, TIOCSPTLCK, b"\0\0\0\0")
    os.setsid()
    slave = os.open(os.path.join(folder, str(number)), os.O_RDWR)
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    print(os.path.join(folder, str(number)), flush=True)
    sys.stdin.read()
    for fd in [slave] + masters:
        os.close(fd)
    check(libc.umount2(folder.encode(), MNT_DETACH), "unmount devpts")
    os.rmdir(folder)


if __name__ == "__main__":
    main()
