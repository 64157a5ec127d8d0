"""The tools under test live in tools/ at the top of the tree."""

import os
import sys

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                     os.pardir, os.pardir, "tools")
sys.path.insert(0, os.path.abspath(TOOLS))
