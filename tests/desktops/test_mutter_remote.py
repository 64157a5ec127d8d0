"""How the rig's mutter client (tests/rig/desktop/mutter_remote.py) waits for a signal,
against a real bus daemon: mutter sends a stream's PipeWireStreamAdded while the rig still
waits for the reply to its Start call, so a signal that comes before the wait must be
kept."""

import shutil
import subprocess

import pytest

from rig.runs import stop_process

# Without the desktop suite's packages the cases are skipped, not the file: a file that
# pytest skips whole leaves it nothing to run, which it reports as a failure.
try:
    import dbus.lowlevel

    from rig.desktop import mutter_remote
    from rig.desktop.bus import Bus
except ImportError as error:
    MISSING = error.name
else:
    MISSING = None
pytestmark = pytest.mark.skipif(
    MISSING is not None,
    reason="%s is not installed (scripts/install-deps desktops)" % MISSING)

BUS = "org.freedesktop.DBus"
PATH, INTERFACE = "/org/quivaldor/Rig/Stream", "org.quivaldor.Rig.Stream"


@pytest.fixture
def bus_address():
    if not shutil.which("dbus-daemon"):
        pytest.skip("dbus-daemon is not installed (scripts/install-deps desktops)")
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        yield daemon.stdout.readline().strip()
    finally:
        stop_process(daemon)


@pytest.fixture
def connections(bus_address):
    """A listener, the rig's connection that takes signals, and a sender."""
    listener = Bus(bus_address, signals=True)
    sender = dbus.bus.BusConnection(bus_address)
    yield listener.connection, sender
    listener.close()
    sender.close()


def emit(sender, path, member, *values):
    """Sends the signal, and returns once the bus has passed it on."""
    message = dbus.lowlevel.SignalMessage(path, INTERFACE, member)
    message.append(*values, signature="u" * len(values))
    sender.send_message(message)
    sender.call_blocking(BUS, "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                         "Ping", "", ())


def test_a_signal_that_came_during_a_call_is_kept(connections):
    listener, sender = connections
    added = mutter_remote.Signal(listener, INTERFACE, "Added", PATH)
    # Others that the wait leaves alone: another object's, another member, and the same
    # signal again after the first.
    emit(sender, PATH + "/other", "Added", 1)
    emit(sender, PATH, "Removed", 2)
    emit(sender, PATH, "Added", 42)
    emit(sender, PATH, "Added", 43)
    # The signals reach the listener while it waits for this reply, before its wait.
    listener.call_blocking(BUS, "/org/freedesktop/DBus", BUS, "ListNames", "", ())
    assert [int(value) for value in added.wait(timeout=5)] == [42]


def test_no_signal_is_a_time_out(connections):
    listener, sender = connections
    added = mutter_remote.Signal(listener, INTERFACE, "Added", PATH)
    emit(sender, PATH + "/other", "Added", 1)
    with pytest.raises(AssertionError, match="timed out .*Added of " + PATH):
        added.wait(timeout=0.5)
