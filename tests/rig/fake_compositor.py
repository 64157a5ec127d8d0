"""A Wayland compositor's socket that answers a client's two round trips for the outputs'
scales as a compositor does, or in one of the ways a broken one might:

  python3 fake_compositor.py SOCKET OUTPUTS HOW

OUTPUTS is the outputs' scales, comma-separated ("-" for none); SCALE@VERSION gives one
output an older wl_output version, SCALE*COUNT repeats one. HOW is plain, bytewise (every
byte sent on its own), silent (it never answers), closes (at once), short-message (a header
that says 4 bytes), long-string (a global whose interface runs past its message) or error
(a protocol error in place of the outputs). It prints "ready" once it listens, serves one
client and ends. tests/display_cases.txt holds the cases that the program's and the
launcher's tests run against it.
"""

import socket
import struct
import sys
import time

REGISTRY, FIRST_OUTPUT = 2, 4


def parse_outputs(text):
    """[(scale, version)] from OUTPUTS."""
    outputs = []
    for part in [] if text == "-" else text.split(","):
        part, _, count = part.partition("*")
        scale, _, version = part.partition("@")
        outputs += [(int(scale), int(version or 4))] * int(count or 1)
    return outputs


def message(obj, opcode, body=b""):
    return struct.pack("=II", obj, ((8 + len(body)) << 16) | opcode) + body


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def global_event(name, interface, version):
    return message(REGISTRY, 0, struct.pack("=I", name) + string(interface) +
                   struct.pack("=I", version))


class Client:
    def __init__(self, conn):
        self.conn, self.buffer = conn, b""

    def request(self):
        """The next request as (object, opcode, body), or None once the client has gone."""
        while len(self.buffer) < 8 or len(self.buffer) < self.size():
            got = self.conn.recv(4096)
            if not got:
                return None
            self.buffer += got
        size = self.size()
        obj, word = struct.unpack_from("=II", self.buffer)
        body, self.buffer = self.buffer[8:size], self.buffer[size:]
        return obj, word & 0xffff, body

    def size(self):
        return struct.unpack_from("=I", self.buffer, 4)[0] >> 16

    def send(self, data, bytewise):
        if not bytewise:
            self.conn.sendall(data)
            return
        for at in range(len(data)):
            self.conn.sendall(data[at:at + 1])
            time.sleep(0.0005)

    def until_sync(self, bound):
        """Reads requests up to a sync; the bound outputs into bound. The sync's callback."""
        while True:
            request = self.request()
            if request is None:
                return None
            obj, opcode, body = request
            if obj == 1 and opcode == 0:
                return struct.unpack("=I", body)[0]
            if obj == REGISTRY and opcode == 0:
                name, length = struct.unpack_from("=II", body)
                padded = (length + 3) & ~3
                version, new_id = struct.unpack_from("=II", body, 8 + padded)
                bound.append((name, version, new_id))


def error_event(obj, code, text):
    return message(1, 0, struct.pack("=II", obj, code) + string(text))


def serve(listener, outputs, how):
    """Serves the first client that asks; one that connects and closes without a word (a
    check that somebody listens) is passed over."""
    while True:
        conn, _ = listener.accept()
        with conn:
            if how == "closes":
                return
            if answer(Client(conn), outputs, how):
                return


def answer(client, outputs, how):
    """Answers the client's round trips as HOW says; False when it sent nothing."""
    callback = client.until_sync([])
    if callback is None:
        return False
    if how == "silent":
        client.until_sync([])
        return True
    events = global_event(1, "wl_compositor", 6)
    # An event for an object the client never made, which it has to pass over.
    events += message(99, 0, struct.pack("=I", 0))
    for number, (_, version) in enumerate(outputs):
        events += global_event(10 + number, "wl_output", version)
    if how == "short-message":
        events += struct.pack("=II", REGISTRY, 4 << 16)
    if how == "long-string":
        events += message(REGISTRY, 0, struct.pack("=II", 20, 1000) + b"wl_output\0\0\0" +
                          struct.pack("=I", 4))
    if how == "error":
        events += error_event(1, 1, "invalid method")
    events += message(callback, 0, struct.pack("=I", 0))
    client.send(events, how == "bytewise")
    bound = []
    callback = client.until_sync(bound)
    if callback is None:
        return True
    events = b""
    for name, version, new_id in bound:
        scale, advertised = outputs[name - 10]
        if version > advertised or version == 0:
            events += error_event(REGISTRY, 0, "wrong version")
            continue
        events += message(new_id, 0, struct.pack("=iiiiii", 0, 0, 300, 200, 0, 0) +
                          string("Maker") + string("Model") + struct.pack("=i", 0))
        events += message(new_id, 1, struct.pack("=Iiii", 3, 1920, 1080, 60000))
        if version >= 2:
            events += message(new_id, 3, struct.pack("=i", scale))
            events += message(new_id, 2)
    events += message(callback, 0, struct.pack("=I", 0))
    client.send(events, how == "bytewise")
    client.until_sync([])
    return True


def listen(path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)
    return listener


def main():
    path, outputs, how = sys.argv[1:4]
    with listen(path) as listener:
        print("ready", flush=True)
        serve(listener, parse_outputs(outputs), how)


if __name__ == "__main__":
    main()
