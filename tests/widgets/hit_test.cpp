// The rectangles the widgets' constructors store, and the hit tests of every clickable widget
// on and around their edges: a point on an edge is outside; a spin box answers 1 on its upper
// arrow and 2 on its lower one.
#include "objetos.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Rect {
    int left, top, right, bottom;
};

template <typename Widget>
Rect rect_of(const Widget &w)
{
    return {w.left, w.top, w.right, w.bottom};
}

std::string point(int x, int y)
{
    return std::to_string(x) + "," + std::to_string(y);
}

// Constructors given a size store right = left + width and bottom = top + height; the shapes
// keep the corners they are given, in their order.
TEST(Rectangles, ConstructorsStoreTheRectangleThatDrawingAndHitTestsUse)
{
    struct Row {
        const char *widget;
        Rect stored;
        Rect expected;
    };
    const Row rows[] = {
        {"TextoE(8, 6, 85, 24)", rect_of(TextoE(8, 6, 85, 24, "Frecu")), {8, 6, 93, 30}},
        {"TextoE(0, 0)", rect_of(TextoE(0, 0, "x")), {0, 0, 100, 24}},
        {"Boton(284, 104, 89, 24)", rect_of(Boton(284, 104, 89, 24, "EXIT")), {284, 104, 373, 128}},
        {"Boton(5, 7)", rect_of(Boton(5, 7, "b")), {5, 7, 105, 31}},
        {"Chequeo(10, 10)", rect_of(Chequeo(10, 10, "Mono")), {10, 10, 26, 26}},
        {"Chequeo(3, 4, checked)", rect_of(Chequeo(3, 4, "Mono", true)), {3, 4, 19, 20}},
        {"CBoton(50, 60)", rect_of(CBoton(50, 60, "Mute")), {50, 60, 150, 84}},
        {"CBoton(1, 2, on)", rect_of(CBoton(1, 2, "Mute", true)), {1, 2, 101, 26}},
        {"SpinBox(0, 0)", rect_of(SpinBox(0, 0)), {0, 0, 50, 24}},
        {"SpinBox(3, 4, 60, 30, ...)", rect_of(SpinBox(3, 4, 60, 30, 5, 9, 2)), {3, 4, 63, 34}},
        {"SpinBoxS(40, 30)", rect_of(SpinBoxS(40, 30)), {40, 30, 140, 54}},
        {"SpinBoxS(1, 2, 30, 40)", rect_of(SpinBoxS(1, 2, 30, 40)), {1, 2, 31, 42}},
        {"Linea", rect_of(Linea(300, 10, 307, 13)), {300, 10, 307, 13}},
        {"Cuadrado, corners reversed", rect_of(Cuadrado(80, 60, 60, 50)), {80, 60, 60, 50}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.widget);
        EXPECT_EQ(row.stored.left, row.expected.left);
        EXPECT_EQ(row.stored.top, row.expected.top);
        EXPECT_EQ(row.stored.right, row.expected.right);
        EXPECT_EQ(row.stored.bottom, row.expected.bottom);
    }
    TextoS label(100, 8, "MHz");
    EXPECT_EQ(label.left, 100);
    EXPECT_EQ(label.top, 8);
}

// Each edge of the rectangle is outside and the first pixel in from it inside, at the middle
// of the edge and at the corners.
TEST(HitTests, RectangularWidgetsAreHitStrictlyInside)
{
    Boton exit_button(284, 104, 89, 24, "EXIT");
    Boton plain(0, 0, "b");
    Chequeo check(10, 10, "Mono");
    CBoton toggle(50, 60, "Mute");
    struct Row {
        const char *widget;
        std::function<bool(int, int)> get;
        Rect hit;
    };
    const Row rows[] = {
        {"Boton", [&](int x, int y) { return exit_button.get(x, y); }, {284, 104, 373, 128}},
        {"Boton 100 x 24", [&](int x, int y) { return plain.get(x, y); }, {0, 0, 100, 24}},
        {"Chequeo", [&](int x, int y) { return check.get(x, y); }, {10, 10, 26, 26}},
        {"CBoton", [&](int x, int y) { return toggle.get(x, y); }, {50, 60, 150, 84}},
    };
    for (const Row &row : rows) {
        const Rect &r = row.hit;
        int mx = (r.left + r.right) / 2;
        int my = (r.top + r.bottom) / 2;
        struct Probe {
            int x, y;
            bool inside;
        };
        const Probe probes[] = {
            {r.left, my, false},         {r.left + 1, my, true},      {r.right - 1, my, true},
            {r.right, my, false},        {mx, r.top, false},          {mx, r.top + 1, true},
            {mx, r.bottom - 1, true},    {mx, r.bottom, false},       {r.left, r.top, false},
            {r.left + 1, r.top + 1, true}, {r.right - 1, r.bottom - 1, true},
            {r.right, r.bottom, false},  {r.left + 1, r.bottom, false}, {r.right, r.top + 1, false},
            {r.right + 30, my, false},   {mx, r.top - 30, false},
        };
        for (const Probe &p : probes) {
            SCOPED_TRACE(std::string(row.widget) + " at " + point(p.x, p.y));
            EXPECT_EQ(row.get(p.x, p.y), p.inside);
        }
    }
    EXPECT_FALSE(check.get(35, 15)) << "the label beside the box is not part of the hit area";
}

// A spin box's arrows: rows above the split answer 1, rows below it 2; the split row, the
// column edges and the text area answer 0.
TEST(HitTests, SpinBoxArrows)
{
    SpinBox spin(0, 0);
    SpinBoxS list(0, 0, 100, 25);
    SpinBox moved(100, 50, 40, 30, 0, 10, 1);
    struct Probe {
        int x, y, expected;
    };
    struct Row {
        const char *widget;
        std::function<int(int, int)> get;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        {"SpinBox height 24",
         [&](int x, int y) { return spin.get(x, y); },
         {{10, 5, 1}, {10, 18, 2}, {10, 12, 0}, {19, 5, 1}, {20, 5, 0}, {0, 5, 0}, {10, 0, 0},
          {10, 24, 0}, {1, 1, 1}, {19, 23, 2}, {10, 11, 1}, {10, 13, 2}, {30, 5, 0}}},
        {"SpinBoxS height 25",
         [&](int x, int y) { return list.get(x, y); },
         {{10, 1, 1}, {10, 12, 1}, {10, 13, 0}, {10, 14, 2}, {10, 24, 2}, {10, 25, 0}, {10, 0, 0},
          {20, 14, 0}}},
        {"SpinBox at 100, 50",
         [&](int x, int y) { return moved.get(x, y); },
         {{101, 51, 1}, {119, 64, 1}, {110, 65, 0}, {110, 66, 2}, {119, 79, 2}, {120, 60, 0},
          {100, 60, 0}, {110, 80, 0}, {10, 5, 0}}},
    };
    for (const Row &row : rows) {
        for (const Probe &p : row.probes) {
            SCOPED_TRACE(std::string(row.widget) + " at " + point(p.x, p.y));
            EXPECT_EQ(row.get(p.x, p.y), p.expected);
        }
    }
}

}  // namespace
