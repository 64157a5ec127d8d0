// The colours the panel draws with, as the tests expect to find them on the screen: one
// list for the Linux and the Windows builds' tests alike.
#ifndef PANEL_COLOURS_H
#define PANEL_COLOURS_H

#include <SDL.h>

#include <ostream>

struct Rgb {
    Uint8 r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &out, const Rgb &c)
{
    return out << '(' << (int)c.r << ", " << (int)c.g << ", " << (int)c.b << ')';
}

const Rgb BLACK = {0, 0, 0};
const Rgb TEXT = {25, 25, 25};
const Rgb PANEL_GREEN = {66, 115, 74};
// The face of a push button at rest and of a check box, and the two frames inside a push
// button's black outline.
const Rgb FACE = {230, 230, 230};
const Rgb INNER_FRAME = {150, 150, 150};
const Rgb OUTER_FRAME = {100, 100, 100};
const Rgb PRESSED_FACE = {128, 128, 128};
const Rgb FIELD_FACE = {200, 200, 255};

#endif
