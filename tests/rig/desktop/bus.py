"""The rig's one D-Bus client, python3-dbus: a connection of its own to a desktop session's
bus, and method calls on it that give up after a deadline. mutter's and kwin's interfaces
are all spoken through it, the arguments typed by their D-Bus signature."""

import dbus
import dbus.mainloop.glib

# Seconds that a method call may take.
CALL_TIMEOUT = 10
PROPERTIES = "org.freedesktop.DBus.Properties"


class Bus:
    """A connection to the bus at address. With signals it runs through GLib's main loop,
    which lets signals in (mutter_remote.Signal); mutter ends the screen cast and remote
    desktop sessions that a connection made once it closes."""

    # What a call that the other side refuses, or that finds nobody, raises.
    Error = dbus.exceptions.DBusException

    def __init__(self, address, signals=False):
        self.connection = dbus.bus.BusConnection(
            address, mainloop=dbus.mainloop.glib.DBusGMainLoop() if signals else None)

    def call(self, service, path, interface, method, signature="", *args):
        """The method's return value, a tuple of them where it returns several, or None
        where it returns none."""
        return self.connection.call_blocking(service, path, interface, method, signature,
                                             args, timeout=CALL_TIMEOUT)

    def get(self, service, path, interface, name):
        """A property of the object."""
        return self.call(service, path, PROPERTIES, "Get", "ss", interface, name)

    def close(self):
        self.connection.close()


def options(values):
    """A dictionary of options as a{sv} arguments take it, each value in a variant of its
    own type."""
    return dbus.Dictionary(values, signature="sv")
