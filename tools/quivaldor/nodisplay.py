"""The one line that the demo and the launcher print before the panel starts without a
display: SDL then draws the panel in the terminal as coloured text, which nobody expects."""

import os


def no_display_line(prog):
    """The line to print, or None when there is a display or a chosen SDL video driver."""
    if os.environ.get("DISPLAY") or os.environ.get("SDL_VIDEODRIVER"):
        return None
    return ("%s: no display (DISPLAY is not set): SDL draws the panel in this terminal as "
            "coloured text, and Escape ends it; set DISPLAY or start it in a desktop "
            "session to get its window" % prog)
