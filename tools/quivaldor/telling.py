"""How the launcher says things: one line on standard error, and for a start without a
terminal (from the desktop's menu) the same line in a message window and the system log.
The other modules do not end the launcher: they raise a Refusal, which the launcher tells."""

import html
import os
import shutil
import subprocess
import sys

ME = "quivaldor-sdl"
# Message windows, the first one present is used: the command line for a text.
# notify-send's body is markup, and kdialog takes a text that looks like markup as such:
# both get it escaped, kdialog inside <qt> so that it is read as markup whatever it holds.
NOTIFIERS = (
    ("notify-send", lambda text: ["--app-name=" + ME, "--urgency=critical", ME,
                                  html.escape(text, quote=False)]),
    ("zenity", lambda text: ["--error", "--no-markup", "--title=" + ME, "--text=" + text]),
    ("kdialog", lambda text: ["--title", ME, "--error",
                              "<qt>%s</qt>" % html.escape(text, quote=False)]),
    ("xmessage", lambda text: ["-center", text]),
)


class Refusal(Exception):
    """What keeps the launcher from going on: the text of its line and its status."""

    def __init__(self, text, status):
        super().__init__(text)
        self.text = text
        self.status = status


def start_detached(command):
    """Starts a command that the launcher does not wait for; whether it could be started."""
    path = shutil.which(command[0])
    if path is None:
        return False
    try:
        subprocess.Popen([path] + command[1:], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    except (OSError, ValueError, subprocess.SubprocessError):
        return False
    return True


def show_elsewhere(line):
    """The line in a message window and in the system log, for a start without a terminal."""
    for name, arguments in NOTIFIERS:
        if start_detached([name] + arguments(line)):
            break
    start_detached(["logger", "-t", ME, "-p", "user.err", "--", line])


class Voice:
    """The launcher's lines. Without a standard error to write to (stderr_open False) they
    go only where a start from the menu shows them, never to standard output."""

    def __init__(self, stderr_open=True):
        self.stderr_open = stderr_open

    def say(self, line):
        """One line on standard error; a standard error that went away loses it."""
        if not self.stderr_open:
            return
        try:
            os.write(2, (line + "\n").encode("utf-8", "backslashreplace"))
        except OSError:
            pass

    def note(self, text):
        self.say("%s: %s" % (ME, text))

    def refuse(self, text, status):
        """Ends the launcher with one line and its status."""
        line = "%s: %s" % (ME, text)
        self.say(line)
        if not self.stderr_open or not os.isatty(2):
            show_elsewhere(line)
        sys.exit(status)
