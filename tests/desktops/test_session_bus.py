"""The rig's own session bus client (tests/rig/session_bus.py) against a real bus daemon:
the daemon checks every message it routes and drops a client that sends a malformed one,
so values that one connection sends as a signal and another reads back have been written
and read by the bus's own rules."""

import shutil
import subprocess

import pytest

import session_bus

PATH, INTERFACE = "/org/quivaldor/Rig", "org.quivaldor.Rig"


@pytest.fixture
def bus_address():
    if not shutil.which("dbus-daemon"):
        pytest.skip("dbus-daemon is not installed (scripts/install-deps desktops)")
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        yield daemon.stdout.readline().strip()
    finally:
        daemon.terminate()
        daemon.wait(10)


@pytest.mark.parametrize("signature, sent, read", [
    # mutter's screen cast and remote desktop calls
    ("sa{sv}", ["Meta-0", {"cursor-mode": ("u", 0)}], ["Meta-0", {"cursor-mode": 0}]),
    ("sdd", ["/org/gnome/Mutter/ScreenCast/Stream/u1", 12.5, -3.0],
     ["/org/gnome/Mutter/ScreenCast/Stream/u1", 12.5, -3.0]),
    ("ib", [0x110, True], [0x110, True]),
    # a stream's parameters: structs in variants in a dictionary
    ("a{sv}", [{"position": ("(ii)", (0, -7)), "size": ("(ii)", (1920, 1080)),
                "output-name": ("s", "Meta-0")}],
     [{"position": (0, -7), "size": (1920, 1080), "output-name": "Meta-0"}]),
    # every fixed size after a byte, each padded to its own alignment
    ("ybynyqyiyuyxytyd", [1, True, 2, -3, 4, 5, 6, -7, 8, 9, 10, -11, 12, 13, 14, 0.5],
     [1, True, 2, -3, 4, 5, 6, -7, 8, 9, 10, -11, 12, 13, 14, 0.5]),
    # empty and nested arrays, arrays of 8-aligned elements after a 4-byte length
    ("aasa(yt)", [[["a", "bc"], []], [(1, 2 ** 40), (3, 4)]],
     [[["a", "bc"], []], [(1, 2 ** 40), (3, 4)]]),
    ("a{sa{sv}}g", [{"outer": {"inner": ("as", ["x"])}, "empty": {}}, "a{sv}"],
     [{"outer": {"inner": ["x"]}, "empty": {}}, "a{sv}"]),
    ("os", ["/", "non-ASCII: \u00e9\u00e8"], ["/", "non-ASCII: \u00e9\u00e8"]),
])
def test_values_cross_the_bus(bus_address, signature, sent, read):
    sender = session_bus.Connection(bus_address)
    listener = session_bus.Connection(bus_address)
    try:
        listener.listen(INTERFACE, "Values", PATH)
        sender.send(session_bus.SIGNAL, {session_bus.PATH: PATH,
                                         session_bus.INTERFACE: INTERFACE,
                                         session_bus.MEMBER: "Values"}, signature, sent)
        assert listener.wait_signal(INTERFACE, "Values", PATH, timeout=5) == read
        # The sender is still on the bus: the daemon took its message as well formed.
        assert sender.call(session_bus.BUS, "/org/freedesktop/DBus", session_bus.BUS,
                           "NameHasOwner", "s", sender.name) == [True]
    finally:
        sender.close()
        listener.close()


def test_an_error_answer_is_raised_with_its_name(bus_address):
    conn = session_bus.Connection(bus_address)
    try:
        with pytest.raises(session_bus.BusError) as raised:
            conn.call(session_bus.BUS, "/org/freedesktop/DBus", session_bus.BUS, "NoSuch")
        assert raised.value.name == "org.freedesktop.DBus.Error.UnknownMethod"
        # The connection goes on after an error.
        assert conn.name in conn.call(session_bus.BUS, "/org/freedesktop/DBus",
                                      session_bus.BUS, "ListNames")[0]
    finally:
        conn.close()
