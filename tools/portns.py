#!/usr/bin/env python3
"""Runs a command with a private /dev that holds only chosen serial ports; see
quivaldor/portns.py for what that /dev holds.

    portns.py [--map /dev/ttyUSB0=/dev/pts/7 ...] -- COMMAND ARGS...
"""

import sys

from quivaldor import portns

if __name__ == "__main__":
    sys.exit(portns.main())
