#!/usr/bin/env python3
"""Writes the Windows zip: one folder quivaldor_sdl with the program, its font (named in the
build's panel_facts.py), README.txt and COPYRIGHT.txt. Every entry carries the given time and
fixed permissions, so that one commit always gives the same zip.

    make_zip.py BUILD_DIR ZIP README NOTICE EPOCH

Run by scripts/win/package; the build's facts are read with the package of tools/.
"""

import os
import sys
import time
import zipfile

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from quivaldor import facts as panel_facts

# A zip's times start in 1980.
ZIP_EPOCH = 315532800


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, target, readme, notice, epoch = argv[1:]
    facts = panel_facts.load(build)
    if facts is None:
        print("make_zip: no panel_facts.py in %s" % build, file=sys.stderr)
        return 66
    stamp = time.gmtime(max(int(epoch), ZIP_EPOCH))[:6]
    entries = [(os.path.join(build, "quivaldor_sdl.exe"), "quivaldor_sdl.exe"),
               (os.path.join(build, facts.FONT), facts.FONT),
               (readme, "README.txt"), (notice, "COPYRIGHT.txt")]
    with zipfile.ZipFile(target, "w") as z:
        for path, name in entries:
            info = zipfile.ZipInfo("quivaldor_sdl/" + name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read())
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
