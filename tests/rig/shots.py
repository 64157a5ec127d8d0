"""Screenshots: the pixels of a part of an X drawable as RGB, read with the X server's own
GetImage request (the rig's one way to see an X screen), a compositor's own picture of its
output as PPM (the one way to see a Wayland window), and a PNG of them."""

import struct
import zlib

from Xlib import X


class Shot:
    """An RGB picture, width by height, three bytes a pixel, row after row."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def region(self, box):
        left, top, right, bottom = box
        rows = [self.pixels[3 * (y * self.width + left):
                            3 * (y * self.width + right + 1)]
                for y in range(top, bottom + 1)]
        return b"".join(rows)


def lit_box(shot):
    """(left, top, right, bottom) of every pixel that is not black, or None."""
    rows = [shot.region((0, y, shot.width - 1, y))
            for y in range(shot.height)]
    lit = [y for y, row in enumerate(rows) if row.strip(b"\0")]
    if not lit:
        return None
    lefts = [(len(rows[y]) - len(rows[y].lstrip(b"\0"))) // 3 for y in lit]
    rights = [(len(rows[y].rstrip(b"\0")) - 1) // 3 for y in lit]
    return min(lefts), lit[0], max(rights), lit[-1]


def grab(drawable, box):
    """The box (left, top, right, bottom, in the drawable's pixels) as a Shot. The rig's X
    servers have 24-bit colour in 32-bit pixels, blue first."""
    left, top, right, bottom = box
    width, height = right - left + 1, bottom - top + 1
    data = drawable.get_image(left, top, width, height, X.ZPixmap, 0xffffffff).data
    assert len(data) == 4 * width * height, "not 32 bits a pixel: %d bytes" % len(data)
    pixels = bytearray(3 * width * height)
    pixels[0::3] = data[2::4]
    pixels[1::3] = data[1::4]
    pixels[2::3] = data[0::4]
    return Shot(width, height, bytes(pixels))


def parse_ppm(data):
    """Width, height and pixels of an 8-bit binary PPM."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + 3 * width * height]


def screen_shot(display, timeout=10):
    """The whole screen of the X server of display as a Shot."""
    from xwindow import connection
    with connection(display) as conn:
        screen = conn.screen()
        return grab(screen.root, (0, 0, screen.width_in_pixels - 1,
                                  screen.height_in_pixels - 1))


def write_png(shot, path):
    """Writes the Shot as an 8-bit RGB PNG."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    row = 3 * shot.width
    raw = b"".join(b"\0" + shot.pixels[y * row:(y + 1) * row] for y in range(shot.height))
    header = struct.pack(">IIBBBBB", shot.width, shot.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
