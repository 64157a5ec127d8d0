"""Who this user is to a device: the names of owners and groups, whether the user may open
it, and the one phrase that says what lets them."""

import grp
import os
import pwd
import stat

from quivaldor import pty_owner

UDEV_RULES = "/etc/udev/rules.d/60-quivaldor-port.rules"
SERIAL_GROUP = "dialout"


def owner_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def user_name():
    return owner_name(os.getuid())


def group_name(gid):
    try:
        return grp.getgrgid(gid).gr_name
    except KeyError:
        return str(gid)


def listed_in_group(gid):
    """Whether the user database puts this user in the group (as a member or by default)."""
    try:
        if pwd.getpwuid(os.getuid()).pw_gid == gid:
            return True
        return user_name() in grp.getgrgid(gid).gr_mem
    except KeyError:
        return False


def udev_rule(path):
    return ('SUBSYSTEM=="tty", KERNEL=="%s", GROUP="%s", MODE="0660"'
            % (os.path.basename(path), SERIAL_GROUP))


def permission_fix(path, st):
    """What lets this user open the device: one phrase that follows its owner, group and
    mode. A group that may not read and write it, or the group root, is no way in."""
    group_may = st.st_mode & 0o060 == 0o060 and st.st_gid != 0
    if not group_may and pty_owner.is_pty_slave(st.st_rdev):
        # udev makes no pseudo-terminal, so no rule of its changes one.
        return ("no group may open it (owner %s, group %s, mode %04o); a pseudo-terminal "
                "belongs to the program that made it: run that program as yourself, or "
                "have it give the pty to you" % (owner_name(st.st_uid), group_name(st.st_gid),
                                                 stat.S_IMODE(st.st_mode)))
    if not group_may:
        return ("no group may open it (owner %s, group %s, mode %04o); a udev rule gives it "
                "to the group %s: put the line %s in %s, then run sudo udevadm trigger"
                % (owner_name(st.st_uid), group_name(st.st_gid), stat.S_IMODE(st.st_mode),
                   SERIAL_GROUP, udev_rule(path), UDEV_RULES))
    group = group_name(st.st_gid)
    if st.st_gid in os.getgroups() or st.st_gid == os.getegid():
        return "you are in its group %s, yet the system denies it" % group
    if listed_in_group(st.st_gid):
        return ("you are in group %s, but this session started before that: log out and "
                "in again" % group)
    return ("the device belongs to group %s: sudo adduser %s %s, then log out and in again"
            % (group, user_name(), group))


def may_open(path):
    """Whether this user's permissions let them open the device for reading and writing.
    Nothing is opened: an open alone resets many boards."""
    return os.access(path, os.R_OK | os.W_OK)
