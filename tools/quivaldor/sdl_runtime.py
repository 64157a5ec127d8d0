"""Which SDL 1.2 a program loads: sdl12-compat (SDL 1.2 over SDL2, whose library's
name carries its version, 1.2.50 or later) or the classic one. The display check of
the launcher and the demo, the test rig and the benchmark script all ask here.

    python3 -m quivaldor.sdl_runtime PROGRAM [LIBRARY_PATH]   (tools/ on PYTHONPATH)

prints "sdl12-compat VERSION" or "classic SDL 1.2 (LIBRARY FILE)", with
LD_LIBRARY_PATH set to LIBRARY_PATH (empty when not given).
"""

import os
import subprocess
import sys

LIBRARY = "libSDL-1.2.so"
COMPAT_PREFIX = LIBRARY + ".1.2."


def sdl_library(program, library_path=None):
    """The file name of the SDL 1.2 library that the program loads, links followed."""
    # The program's own loader lists what it loads (as ldd does), which also serves for
    # a program of another architecture run through its emulator.
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    if library_path is not None:
        env["LD_LIBRARY_PATH"] = library_path
    out = subprocess.run([program], capture_output=True, text=True, env=env,
                         check=True).stdout
    path = [line.split()[2] for line in out.splitlines() if LIBRARY in line][0]
    return os.path.basename(os.path.realpath(path))


def is_compat(program, library_path=None):
    return sdl_library(program, library_path).startswith(COMPAT_PREFIX)


def describe(program, library_path=None):
    name = sdl_library(program, library_path)
    if name.startswith(COMPAT_PREFIX):
        return "sdl12-compat " + name[len(LIBRARY) + 1:]
    return "classic SDL 1.2 (%s)" % name


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) not in (2, 3) or argv[1].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    print(describe(argv[1], argv[2] if len(argv) == 3 else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
