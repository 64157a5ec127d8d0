"""Names and values from outside (device names, environment values) as they can stand in
the one line that the launcher and the display check tell."""

import os


def shown(text):
    """A name (text or bytes) as it can stand in one line: control characters, backslashes and
    bytes that are no text are escaped."""
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch in "\n\t\r":
            out.append({"\n": "\\n", "\t": "\\t", "\r": "\\r"}[ch])
        elif code < 0x20 or 0x7f <= code < 0xa0:
            out.append("\\x%02x" % code)
        elif 0xdc80 <= code <= 0xdcff:
            out.append("\\x%02x" % (code - 0xdc00))
        else:
            out.append(ch)
    return "".join(out)
