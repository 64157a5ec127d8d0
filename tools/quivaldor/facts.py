"""What the build knows of the panel: panel_facts.py, which the build writes beside the
program (and the package installs beside it). Every reader loads it from that folder here,
so the launcher, the demo and the tests take the same file the same way."""

import importlib.util
import os

NAME = "panel_facts"


def load(folder):
    """The facts module of the program in folder, or None when the folder has none."""
    path = os.path.join(folder, NAME + ".py")
    if not os.path.isfile(path):
        return None
    where = importlib.util.spec_from_file_location(NAME, path)
    module = importlib.util.module_from_spec(where)
    where.loader.exec_module(module)
    return module
