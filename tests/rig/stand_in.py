#!/usr/bin/python3
"""A stand-in command of a test (runs.StandIns): called through a link named after the
command it stands in for, it appends its arguments, as one JSON list a line, to NAME.calls
beside the link, and does nothing else.

    stand_in.py            (through a link named after the command: NAME ARGS...)
"""

import json
import os
import sys

# Python names the script after the link it was started through, so its own name is fixed.
OWN_NAME = "stand_in.py"


def main(argv):
    if os.path.basename(argv[0]) == OWN_NAME:
        # Under its own name it stands in for nothing: it only tells what it is.
        asked = argv[1:] in (["-h"], ["--help"])
        print(__doc__.strip(), file=sys.stdout if asked else sys.stderr)
        return 0 if asked else 2
    with open(os.path.abspath(argv[0]) + ".calls", "a") as f:
        f.write(json.dumps(argv[1:]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
