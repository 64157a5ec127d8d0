"""A pointer and a keyboard for a wlroots compositor's seat, through its virtual pointer
and virtual keyboard protocols: a headless seat has none of its own, and a client binds
no pointer or keyboard that came after it, so both are there for the whole session.

    virtual_input.py WIDTH HEIGHT

connects to $WAYLAND_DISPLAY, makes the pointer and the keyboard, and then takes one
command a line on standard input, answering each with "ok" once the compositor has it:
    move X Y     the pointer to (X, Y) of the layout, WIDTH x HEIGHT logical pixels
    click N      a press and a release of mouse button N (1 left, 2 middle, 3 right)
    key NAME     a press and a release of the key (Escape, F1, F2); NAME+NAME the
                 first held down while the second is typed (Alt_L+F4)
They go when standard input ends.
"""

import os
import socket
import struct
import sys
import time

POINTERS = "zwlr_virtual_pointer_manager_v1"
KEYBOARDS = "zwp_virtual_keyboard_manager_v1"
# Linux input event codes of the mouse buttons and of the keys: what every compositor's
# input takes, these virtual devices, kwin's fake input (kwin_client.py) and mutter's
# remote desktop (mutter_remote.py) alike.
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}
KEYS = {"Escape": 1, "Shift_L": 42, "Alt_L": 56, "F1": 59, "F2": 60, "F4": 62}
# The modifier masks of the keys that are held, in the layout below: Alt is Mod1.
MODIFIERS = {"Alt_L": 8}
# The keyboard's layout, from the system's keyboard data, which the compositor reads.
KEYMAP = (b'xkb_keymap { xkb_keycodes { include "evdev" }; '
          b'xkb_types { include "complete" }; xkb_compat { include "complete" }; '
          b'xkb_symbols { include "pc+us" }; };\0')


class Connection:
    """The Wayland wire protocol, only as far as this client needs it."""

    def __init__(self):
        path = os.environ["WAYLAND_DISPLAY"]
        if not path.startswith("/"):
            path = os.path.join(os.environ["XDG_RUNTIME_DIR"], path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, target, opcode, payload, fds=()):
        data = struct.pack("<II", target, (8 + len(payload)) << 16 | opcode) + payload
        if fds:
            socket.send_fds(self.sock, [data], list(fds))
        else:
            self.sock.sendall(data)

    def event(self):
        while True:
            if len(self.buffer) >= 8:
                target, word = struct.unpack("<II", self.buffer[:8])
                size = word >> 16
                if len(self.buffer) >= size:
                    body = self.buffer[8:size]
                    self.buffer = self.buffer[size:]
                    return target, word & 0xffff, body
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += chunk

    def round_trip(self, on_event=None):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            target, opcode, body = self.event()
            if target == callback:
                return
            if target == 1 and opcode == 0:  # wl_display.error
                raise RuntimeError("protocol error: %r" % body)
            if on_event:
                on_event(target, opcode, body)


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def read_string(body):
    length = struct.unpack("<I", body[:4])[0]
    return body[4:4 + length - 1].decode(), body[4 + (length + 3) // 4 * 4:]


def bind(conn, registry, globals_, interface, version):
    if interface not in globals_:
        raise RuntimeError("the compositor has no %s" % interface)
    new = conn.new_id()
    conn.send(registry, 0, struct.pack("<I", globals_[interface][0]) + string(interface) +
              struct.pack("<II", version, new))  # wl_registry.bind
    return new


def registry_globals(conn):
    """The compositor's registry and its globals, {interface: (name, version)}."""
    registry = conn.new_id()
    conn.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    globals_ = {}

    def on_event(target, opcode, body):
        if target == registry and opcode == 0:  # wl_registry.global
            name = struct.unpack("<I", body[:4])[0]
            interface, rest = read_string(body[4:])
            globals_[interface] = (name, struct.unpack("<I", rest[:4])[0])
    conn.round_trip(on_event)
    return registry, globals_


def make_devices(conn):
    """The virtual pointer and keyboard on the compositor's seat."""
    registry, globals_ = registry_globals(conn)
    seat = bind(conn, registry, globals_, "wl_seat", 1)
    pointers = bind(conn, registry, globals_, POINTERS, 1)
    keyboards = bind(conn, registry, globals_, KEYBOARDS, 1)
    pointer = conn.new_id()
    conn.send(pointers, 0, struct.pack("<II", seat, pointer))  # create_virtual_pointer
    keyboard = conn.new_id()
    conn.send(keyboards, 0, struct.pack("<II", seat, keyboard))  # create_virtual_keyboard
    keymap = os.memfd_create("keymap")
    os.write(keymap, KEYMAP)
    # keymap: format xkb_v1, its file and size
    conn.send(keyboard, 0, struct.pack("<II", 1, len(KEYMAP)), fds=[keymap])
    conn.round_trip()
    os.close(keymap)
    return pointer, keyboard


def type_key(conn, keyboard, name, held):
    """A press and a release of the key while the held keys are down. The compositor
    takes a virtual keyboard's modifiers from its modifiers requests, not from its keys."""
    mask = 0
    for key in held:
        conn.send(keyboard, 1, struct.pack("<III", now_ms(), KEYS[key], 1))
        mask |= MODIFIERS[key]
        conn.send(keyboard, 2, struct.pack("<IIII", mask, 0, 0, 0))  # modifiers
    for state in (1, 0):
        conn.send(keyboard, 1, struct.pack("<III", now_ms(), KEYS[name], state))
    for key in reversed(held):
        conn.send(keyboard, 1, struct.pack("<III", now_ms(), KEYS[key], 0))
        mask &= ~MODIFIERS[key]
        conn.send(keyboard, 2, struct.pack("<IIII", mask, 0, 0, 0))


def now_ms():
    return int(time.monotonic() * 1000) & 0xffffffff


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.strip())
    width, height = int(argv[1]), int(argv[2])
    conn = Connection()
    pointer, keyboard = make_devices(conn)
    print("ok", flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[0] == "move":
            x, y = int(words[1]), int(words[2])
            conn.send(pointer, 1, struct.pack("<IIIII", now_ms(), x, y, width, height))
            conn.send(pointer, 4, b"")  # frame
        elif words[0] == "click":
            for state in (1, 0):
                conn.send(pointer, 2, struct.pack("<III", now_ms(),
                                                  BUTTONS[int(words[1])], state))
                conn.send(pointer, 4, b"")
        elif words[0] == "key":
            *held, name = words[1].split("+")
            type_key(conn, keyboard, name, held)
        conn.round_trip()
        print("ok", flush=True)


if __name__ == "__main__":
    main(sys.argv)
