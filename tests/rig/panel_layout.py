"""The panel as the rig sees it: its window's caption and colours, the lines it prints from
its start to the end of its search, and where its buttons and fields are in window pixels."""

CAPTION = "Quivaldor_sdl"
BACKGROUND = (66, 115, 74)
DEPTH_LINE = "Profundidad bit=32  byte=4"
NOT_FOUND = "No RADIO -1"
PROBE = b"\n\nRADIO1=\n"


def found_line(port):
    """The line that says on which port the radio answered."""
    return "Radio found at %s" % port


FOUND = found_line("/dev/ttyUSB0")


def startup_lines(opened=(), found=None):
    """What the program prints from its start to the end of its search: the depth line,
    the search, a line for each port it opened, then the port that answered and its reopen,
    or that none did."""
    lines = [DEPTH_LINE, "Search serial"] + ["YES-- %s " % name for name in opened]
    if found is None:
        return lines + ["Radio no found ", NOT_FOUND]
    return lines + [found_line(found), "YES-- %s " % found]


# The panel's layout in window pixels, as the program places its widgets: each button's
# top left corner; every button is BUTTON_SIZE wide and high.
BUTTON_CORNERS = {
    "EXIT": (284, 104), "vol>": (284, 72), "<vol": (192, 72),
    ">": (100, 104), "<": (8, 104), ">>": (100, 72), "<<": (8, 72),
}
BUTTON_SIZE = (89, 24)
# Each button as (left, top, right, bottom), outline included, and its centre.
BUTTON_BOXES = {name: (x, y, x + BUTTON_SIZE[0], y + BUTTON_SIZE[1])
                for name, (x, y) in BUTTON_CORNERS.items()}
BUTTONS = {name: ((left + right) // 2, (top + bottom) // 2)
           for name, (left, top, right, bottom) in BUTTON_BOXES.items()}
# Value fields as (left, top, right, bottom), outline included.
FIELDS = {
    "frecuencia": (8, 6, 93, 30), "canal": (8, 40, 93, 64),
    "device": (192, 40, 367, 64),
}


def inset(box, by):
    """The box with by pixels taken off each side: a field's inside without its outline."""
    left, top, right, bottom = box
    return left + by, top + by, right - by, bottom - by
