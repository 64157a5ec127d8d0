"""How the panel ended, as the launcher and the demo tell it: a signal that killed it, or
one that classic SDL 1.2 caught in it."""

import signal

# Classic SDL 1.2 catches these fatal signals in the panel, shuts its video down and exits
# with the signal's number negated, so the panel's crash comes as that status. The panel's
# own statuses are 0 to 3, so these cannot be mistaken for one of them.
CAUGHT_BY_SDL = {256 - sig: sig for sig in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE,
                                            signal.SIGQUIT, signal.SIGPIPE)}


def ending_signal(status):
    """The signal that ended the panel, from its status as subprocess and the launcher's
    wait give it (negative for a signal), or None when the panel ended by itself."""
    if status < 0:
        return -status
    return CAUGHT_BY_SDL.get(status)


def signal_words(number):
    """A signal as a line names it: "SIGSEGV (Segmentation fault)"."""
    try:
        name = signal.Signals(number).name
    except ValueError:
        name = "signal %d" % number
    return "%s (%s)" % (name, signal.strsignal(number) or name)
