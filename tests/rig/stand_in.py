#!/usr/bin/python3
"""A stand-in command of a test (runs.StandIns): called through a link named after the
command it stands in for, it appends its arguments, as one JSON list a line, to NAME.calls
beside the link, and does nothing else."""

import json
import os
import sys

if __name__ == "__main__":
    with open(os.path.abspath(sys.argv[0]) + ".calls", "a") as f:
        f.write(json.dumps(sys.argv[1:]) + "\n")
