"""Windows programs under Wine: a prefix of the rig's own whose COM names are links to
simulated boards, runs of the panel in it, and GoogleTest programs run to their end."""

import os
import re
import subprocess

from rig.runs import private_dev_command
from rig.xwindow import Panel


class Wine:
    """A Wine prefix of the rig's own, with a home and XDG folders inside it.

    Its programs run in a private /dev. Wine's mount manager, which would map the
    machine's serial devices to COM names, is turned off; the COM names that a test maps
    are links in the prefix's dosdevices to the boards' pseudo-terminals, and every other
    name is absent.
    """

    DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;mountmgr.sys="

    def __init__(self, root, display):
        self.root = root
        self.display = display
        self.prefix = os.path.join(root, "prefix")
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("WINE", "XDG_", "SDL_"))}
        env.update(
            WINEPREFIX=self.prefix, WINEDEBUG="-all",
            WINEDLLOVERRIDES=self.DLL_OVERRIDES, HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_RUNTIME_DIR=os.path.join(root, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env = env

    def boot(self):
        subprocess.run(private_dev_command(["wineboot", "-i"]),
                       env=dict(self.env, DISPLAY=self.display), check=True,
                       timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.stop_server()

    def stop_server(self):
        for flag in ("-k", "-w"):
            subprocess.run(["wineserver", flag], env=self.env, timeout=30,
                           stderr=subprocess.DEVNULL)

    def map_ports(self, ports):
        """Maps COM names ("com1", "\\\\.\\COM10") to boards; no other name exists."""
        self.stop_server()
        dosdevices = os.path.join(self.prefix, "dosdevices")
        for entry in os.listdir(dosdevices):
            if entry.lower().startswith("com"):
                os.unlink(os.path.join(dosdevices, entry))
        for name, board in ports.items():
            link = name.replace("\\\\.\\", "").lower()
            os.symlink(board.path, os.path.join(dosdevices, link))

    def run(self, program, cwd, extra_env=None):
        """Starts a Windows program under Wine as a Panel. Its console output, if it has
        any, comes as the Panel's lines; the panel's own goes to stdout.txt."""
        return Panel(["wine", program], display=self.display, cwd=cwd,
                     env=self.env, extra_env=extra_env, visible_only=True,
                     timeout=30)

    def run_gtest(self, program, cwd, extra_env=None, timeout=120):
        """Runs a GoogleTest program to its end: its output, once its exit status and
        its own summary say that every test passed."""
        run = self.run(program, cwd, extra_env)
        try:
            status = run.wait_exit(timeout)
        finally:
            run.kill()
        text = "\n".join(run.lines())
        print(text)
        assert status == 0, text[-3000:]
        gtest_verdict(text)
        return text


def gtest_verdict(text):
    """Checks GoogleTest's own summary in its output: tests ran, and every one passed.
    Gives the number that ran."""
    ran = re.search(r"^\[==========\] (\d+) tests? from .* ran\.", text, re.M)
    passed = re.search(r"^\[  PASSED  \] (\d+) tests?\.", text, re.M)
    assert ran and passed, "no GoogleTest summary in:\n" + text[-3000:]
    assert int(ran.group(1)) > 0, "no test ran"
    assert passed.group(1) == ran.group(1) and "[  FAILED  ]" not in text, text
    return int(ran.group(1))


def windows_output(panel, timeout=30):
    """Exit status and the lines of stdout.txt, beside the Windows panel, once it ended.
    SDL's main wrapper sends the output there, fully buffered."""
    status = panel.wait_exit(timeout)
    with open(os.path.join(panel.cwd, "stdout.txt"), "rb") as f:
        return status, f.read().decode("latin-1").splitlines()
