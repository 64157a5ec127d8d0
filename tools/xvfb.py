"""A private X server for tests and tools: Xvfb on the first free display.

The display number comes back through -displayfd once the server listens,
so no fixed number is ever assumed.
"""

import os
import subprocess


class XServer:
    """An Xvfb on the first free display, found through -displayfd."""

    def __init__(self, size="640x480x24"):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            # -noreset: the server would otherwise reset when its last client goes, and
            # refuse the connection of a program started in that moment.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                os.close(read_end)
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
