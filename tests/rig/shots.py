"""Pictures: a Shot is RGB pixels, made from the pixels of a part of an X drawable, read
with the X server's own GetImage request (the rig's one way to see an X screen), from a
compositor's own picture of its output (the one way to see a Wayland window), or from
32-bit pixels as a compositor hands them out; python3-pil reads and writes their files."""

import io

from PIL import Image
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


def from_32_bits(width, height, data, order="BGRX", stride=0):
    """A Shot of 32-bit pixels, row after row: order names their bytes as they lie in
    memory (BGRX blue first, RGBX red first, the fourth byte unused), stride a row's
    length in bytes where rows are padded (0: not padded)."""
    image = Image.frombytes("RGB", (width, height), bytes(data), "raw", order, stride)
    return Shot(width, height, image.tobytes())


def grab(drawable, box):
    """The box (left, top, right, bottom, in the drawable's pixels) as a Shot. The rig's X
    servers have 24-bit colour in 32-bit pixels, blue first."""
    left, top, right, bottom = box
    width, height = right - left + 1, bottom - top + 1
    data = drawable.get_image(left, top, width, height, X.ZPixmap, 0xffffffff).data
    assert len(data) == 4 * width * height, "not 32 bits a pixel: %d bytes" % len(data)
    return from_32_bits(width, height, data)


def from_ppm(data):
    """A Shot of an 8-bit binary PPM's bytes (a compositor's picture of its output)."""
    with Image.open(io.BytesIO(data)) as image:
        assert (image.format, image.mode) == ("PPM", "RGB"), (image.format, image.mode)
        return Shot(image.width, image.height, image.tobytes())


def write_png(shot, path):
    """Writes the Shot as an 8-bit RGB PNG."""
    Image.frombytes("RGB", (shot.width, shot.height), shot.pixels).save(path, "PNG")
