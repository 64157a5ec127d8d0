"""Started by a compositor inside its session: says that the session is ready and what
its clients see.

    session_ready.py OUT.json [USER]

Connects to the session's X display (which starts a compositor's on-demand Xwayland),
lets USER's programs connect to it without its cookie (a compositor lets in only its
own user, or only clients with the cookie), then writes the session's environment to
OUT.json and stays until it is ended, since a compositor that was given a command ends
with it, or until the compositor ends: it may have started this in a session of its own,
which the end of the compositor's does not reach.
"""

import json
import os
import signal
import socket
import sys


def let_in(user):
    from Xlib import X, display as xdisplay
    conn = xdisplay.Display()
    try:
        # A server-interpreted host entry: "localuser" then the user's name.
        conn.change_hosts(X.HostInsert, 5, list(b"localuser\0" + user.encode()))
        conn.sync()
    finally:
        conn.close()


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__.strip())
    if os.environ.get("DISPLAY"):
        from Xlib import display as xdisplay
        xdisplay.Display().close()
        if len(argv) == 3:
            let_in(argv[2])
    partial = argv[1] + ".part"
    with open(partial, "w") as f:
        json.dump(dict(os.environ), f)
    os.rename(partial, argv[1])
    wait_for_the_compositor()


def wait_for_the_compositor():
    """Returns once the compositor closes its Wayland socket's connection, that is when it
    ends: it sends nothing to a client that asks for nothing."""
    name = os.environ.get("WAYLAND_DISPLAY")
    if not name:
        signal.pause()
        return
    path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.connect(path)
        while conn.recv(4096):
            pass


if __name__ == "__main__":
    main(sys.argv)
