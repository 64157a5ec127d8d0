#!/usr/bin/env python3
"""Prints the one line that sums up the Wine tests' JUnit report.

    junit_summary.py REPORT.xml
"""

import sys
import xml.etree.ElementTree as ET


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    suite = ET.parse(argv[1]).getroot()
    suite = suite.find("testsuite") if suite.tag == "testsuites" else suite
    tests = int(suite.get("tests"))
    failed = int(suite.get("failures")) + int(suite.get("errors"))
    skipped = int(suite.get("skipped"))
    print("windows: %d passed, %d failed, %d skipped" % (tests - failed - skipped, failed, skipped))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
