#!/usr/bin/env python3
"""The simulated FM radio board on its own: prints the pseudo-terminal it serves and runs
until stopped; see quivaldor/radiosim.py for what the board does and its options."""

import sys

from quivaldor import radiosim

if __name__ == "__main__":
    sys.exit(radiosim.main())
