"""A client of a D-Bus session bus in the bus's own wire protocol, as far as the rig needs
it: method calls with their replies, and the signals it asked for. mutter ties a screen
cast or remote desktop session to the bus connection that made it, so the rig keeps one
connection for as long as it uses them, which a command-line client cannot do.

Values go out as the method's signature says: a variant is (signature, value), a
dictionary a Python dict. They come back as Python values: variants unwrapped, structs as
tuples, arrays as lists, dictionaries as dicts.
"""

import os
import socket
import struct
import time

BUS = "org.freedesktop.DBus"
PROPERTIES = "org.freedesktop.DBus.Properties"
METHOD_CALL, METHOD_RETURN, ERROR, SIGNAL = 1, 2, 3, 4
# Header fields: their codes and the types of their values.
FIELDS = {1: "o", 2: "s", 3: "s", 4: "s", 5: "u", 6: "s", 7: "s", 8: "g", 9: "u"}
PATH, INTERFACE, MEMBER, ERROR_NAME, REPLY_SERIAL, DESTINATION, SENDER, SIGNATURE = \
    range(1, 9)
FIXED = {"y": "<B", "b": "<I", "n": "<h", "q": "<H", "i": "<i", "u": "<I", "x": "<q",
         "t": "<Q", "d": "<d", "h": "<I"}
ALIGN = {"y": 1, "b": 4, "n": 2, "q": 2, "i": 4, "u": 4, "x": 8, "t": 8, "d": 8, "h": 4,
         "s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1}


class BusError(Exception):
    """An error that the bus or a service answered a call with."""

    def __init__(self, name, message):
        Exception.__init__(self, "%s: %s" % (name, message))
        self.name = name


def first_type(signature):
    """The first complete type of the signature, and the rest."""
    if signature[0] == "a":
        inner, rest = first_type(signature[1:])
        return "a" + inner, rest
    if signature[0] in "({":
        close = ")" if signature[0] == "(" else "}"
        depth, at = 0, 0
        for at, char in enumerate(signature):
            depth += char in "({"
            depth -= char in ")}"
            if depth == 0 and char == close:
                break
        return signature[:at + 1], signature[at + 1:]
    return signature[0], signature[1:]


def types(signature):
    """The complete types of the signature, one by one."""
    found = []
    while signature:
        one, signature = first_type(signature)
        found.append(one)
    return found


class Writer:
    def __init__(self):
        self.data = bytearray()

    def pad(self, alignment):
        self.data += b"\0" * (-len(self.data) % alignment)

    def write(self, kind, value):
        code = kind[0]
        self.pad(ALIGN[code])
        if code in FIXED:
            self.data += struct.pack(FIXED[code], int(value) if code == "b" else value)
        elif code in "so":
            text = value.encode()
            self.data += struct.pack("<I", len(text)) + text + b"\0"
        elif code == "g":
            text = value.encode()
            self.data += struct.pack("<B", len(text)) + text + b"\0"
        elif code == "v":
            inner, contents = value
            self.write("g", inner)
            self.write(inner, contents)
        elif code in "({":
            fields = types(kind[1:-1])
            for field, item in zip(fields, value):
                self.write(field, item)
        else:
            element = kind[1:]
            at = len(self.data)
            self.data += b"\0\0\0\0"
            self.pad(ALIGN[element[0]])
            start = len(self.data)
            items = value.items() if element[0] == "{" else value
            for item in items:
                self.write(element, item)
            struct.pack_into("<I", self.data, at, len(self.data) - start)


class Reader:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def pad(self, alignment):
        self.at += -self.at % alignment

    def read(self, kind):
        code = kind[0]
        self.pad(ALIGN[code])
        if code in FIXED:
            value = struct.unpack_from(FIXED[code], self.data, self.at)[0]
            self.at += struct.calcsize(FIXED[code])
            return bool(value) if code == "b" else value
        if code in "sog":
            size_format = "<B" if code == "g" else "<I"
            length = struct.unpack_from(size_format, self.data, self.at)[0]
            self.at += struct.calcsize(size_format)
            text = bytes(self.data[self.at:self.at + length]).decode()
            self.at += length + 1
            return text
        if code == "v":
            return self.read(self.read("g"))
        if code in "({":
            return tuple(self.read(field) for field in types(kind[1:-1]))
        length = self.read("u")
        element = kind[1:]
        self.pad(ALIGN[element[0]])
        end = self.at + length
        items = []
        while self.at < end:
            items.append(self.read(element))
        return dict(items) if element[0] == "{" else items


def address_socket(address):
    """A socket connected to the first unix address of a bus address."""
    for entry in address.split(";"):
        method, _, params = entry.partition(":")
        keys = dict(part.split("=", 1) for part in params.split(",") if "=" in part)
        if method != "unix":
            continue
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if "path" in keys:
            sock.connect(unescape(keys["path"]))
        elif "abstract" in keys:
            sock.connect("\0" + unescape(keys["abstract"]))
        else:
            sock.close()
            continue
        return sock
    raise ValueError("no unix socket in the bus address %r" % address)


def unescape(text):
    """A bus address's value without its %XX escapes."""
    out, at = bytearray(), 0
    while at < len(text):
        if text[at] == "%":
            out.append(int(text[at + 1:at + 3], 16))
            at += 3
        else:
            out += text[at].encode()
            at += 1
    return out.decode()


class Connection:
    """One connection to the session bus, authenticated as this process's user."""

    def __init__(self, address, timeout=10):
        self.sock = address_socket(address)
        self.timeout = timeout
        self.serial = 0
        self.buffer = b""
        self.signals = []
        self.authenticate()
        self.name = self.call(BUS, "/org/freedesktop/DBus", BUS, "Hello")[0]

    def authenticate(self):
        uid = str(os.geteuid()).encode().hex().encode()
        self.sock.sendall(b"\0AUTH EXTERNAL " + uid + b"\r\n")
        answer = b""
        while not answer.endswith(b"\r\n"):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the bus closed the connection while authenticating")
            answer += chunk
        if not answer.startswith(b"OK "):
            raise ConnectionError("the bus refused the authentication: %r" % answer)
        self.sock.sendall(b"BEGIN\r\n")

    def close(self):
        self.sock.close()

    def send(self, kind, fields, signature="", args=()):
        self.serial += 1
        body = Writer()
        for one, value in zip(types(signature), args):
            body.write(one, value)
        if signature:
            fields = dict(fields)
            fields[SIGNATURE] = signature
        header = Writer()
        header.write("y", ord("l"))
        header.write("y", kind)
        header.write("y", 0)
        header.write("y", 1)
        header.write("u", len(body.data))
        header.write("u", self.serial)
        header.write("a(yv)", [(code, (FIELDS[code], value))
                               for code, value in fields.items()])
        header.pad(8)
        self.sock.sendall(bytes(header.data) + bytes(body.data))
        return self.serial

    def receive(self, deadline):
        """The next message: (kind, header fields, body values)."""
        while True:
            if len(self.buffer) >= 16:
                body_length, _, fields_length = struct.unpack_from("<III", self.buffer, 4)
                header_end = 16 + fields_length + (-(16 + fields_length) % 8)
                if len(self.buffer) >= header_end + body_length:
                    message = self.buffer[:header_end + body_length]
                    self.buffer = self.buffer[header_end + body_length:]
                    return self.parse(message, header_end)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer on the bus")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(1 << 16)
            except socket.timeout:
                continue
            if not chunk:
                raise ConnectionError("the bus closed the connection")
            self.buffer += chunk

    @staticmethod
    def parse(message, header_end):
        if message[:1] != b"l":
            raise ValueError("a big-endian message, which this client does not read")
        reader = Reader(message, 12)
        fields = dict(reader.read("a(yv)"))
        body = Reader(message, header_end)
        values = [body.read(one) for one in types(fields.get(SIGNATURE, ""))]
        return message[1], fields, values

    def call(self, destination, path, interface, member, signature="", *args):
        """The method's return values; a BusError where it answered with an error."""
        serial = self.send(METHOD_CALL, {PATH: path, INTERFACE: interface,
                                         MEMBER: member, DESTINATION: destination},
                           signature, args)
        deadline = time.monotonic() + self.timeout
        while True:
            kind, fields, values = self.receive(deadline)
            if kind == SIGNAL:
                self.signals.append((fields, values))
            elif fields.get(REPLY_SERIAL) == serial:
                if kind == ERROR:
                    raise BusError(fields.get(ERROR_NAME), values[0] if values else "")
                return values

    def get(self, destination, path, interface, name):
        return self.call(destination, path, PROPERTIES, "Get", "ss", interface, name)[0]

    def listen(self, interface, member, path):
        """Asks the bus for these signals, which wait_signal then takes."""
        rule = "type='signal',interface='%s',member='%s',path='%s'" % (
            interface, member, path)
        self.call(BUS, "/org/freedesktop/DBus", BUS, "AddMatch", "s", rule)

    def wait_signal(self, interface, member, path, timeout=None):
        """The values of the first such signal, one that came already or the next."""
        deadline = time.monotonic() + (timeout or self.timeout)

        def matches(fields):
            return (fields.get(INTERFACE), fields.get(MEMBER), fields.get(PATH)) == (
                interface, member, path)
        while True:
            for at, (fields, values) in enumerate(self.signals):
                if matches(fields):
                    del self.signals[at]
                    return values
            kind, fields, values = self.receive(deadline)
            if kind == SIGNAL:
                self.signals.append((fields, values))
