"""Started by a compositor inside its session: says that the session is ready and what
its clients see.

    session_ready.py OUT.json [USER]

Connects to the session's X display (which starts a compositor's on-demand Xwayland),
lets USER's programs connect to it without its cookie (a compositor lets in only its
own user, or only clients with the cookie), then writes the session's environment to
OUT.json and stays until it is ended, since a compositor that was given a command ends
with it.
"""

import json
import os
import signal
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
    signal.pause()


if __name__ == "__main__":
    main(sys.argv)
