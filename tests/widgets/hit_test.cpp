// The hit tests of every clickable widget on and around their edges: a point on an edge is
// outside; a spin box answers 1 on its upper arrow and 2 on its lower one.
#include "objetos.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Asks widgets whether a point hits them, using a table of points placed on and next to their
// edges. Each row pairs a widget's get, wrapped in a lambda, with a position and the expected
// answer, and a single loop runs the whole table. Storing the answer as an int lets the yes-or-no
// widgets share the table with the spin boxes, which also tell their two arrows apart. Nothing is
// drawn, so the results depend only on the rectangles given to the constructors.
struct Hit {
    const char *widget;
    std::function<int(int, int)> get;
    int x, y;
    int expected;
};

TEST(HitTests, EdgesAreOutside)
{
    Boton exit_button(284, 104, 89, 24, "EXIT");
    Boton plain(0, 0, "b");
    Chequeo check(10, 10, "Mono");
    CBoton toggle(50, 60, "Mute");
    SpinBox spin(0, 0);
    // The odd height checks how the arrows share the rows: with height 25 the upper one answers on
    // rows 1 to 12, row 13 belongs to neither, and the lower one answers from 14 to 24. With
    // height 24 the dividing row is 12.
    SpinBoxS list(0, 0, 100, 25);
    // A box away from the origin shows that points are screen positions: (10, 5) hits the box at
    // 0, 0 but misses this one, whose dividing row is 50 + 15 = 65.
    SpinBox moved(100, 50, 40, 30, 0, 10, 1);
    // The lambdas hold references to the widgets above, so those must live until the loop has
    // finished.
    auto boton = [&](int x, int y) { return (int)exit_button.get(x, y); };
    auto boton3 = [&](int x, int y) { return (int)plain.get(x, y); };
    auto chequeo = [&](int x, int y) { return (int)check.get(x, y); };
    auto cboton = [&](int x, int y) { return (int)toggle.get(x, y); };
    auto spinbox = [&](int x, int y) { return spin.get(x, y); };
    auto spinlist = [&](int x, int y) { return list.get(x, y); };
    auto spinmoved = [&](int x, int y) { return moved.get(x, y); };
    // Points come mostly in pairs across an edge: for the button from 284 to 373, x = 284 and 373
    // miss while 285 and 372 hit. Rows on a check box's label and a spin box's text area expect 0,
    // since only the box and the arrows react.
    const Hit hits[] = {
        {"Boton", boton, 284, 110, 0}, {"Boton", boton, 285, 110, 1},
        {"Boton", boton, 372, 110, 1}, {"Boton", boton, 373, 110, 0},
        {"Boton", boton, 300, 104, 0}, {"Boton", boton, 300, 105, 1},
        {"Boton", boton, 300, 127, 1}, {"Boton", boton, 300, 128, 0},
        {"Boton", boton, 285, 105, 1}, {"Boton", boton, 372, 127, 1},
        {"Boton", boton, 284, 104, 0}, {"Boton", boton, 373, 128, 0},
        {"Boton", boton, 400, 110, 0}, {"Boton", boton, 300, 20, 0},
        {"Boton 100 x 24", boton3, 99, 23, 1}, {"Boton 100 x 24", boton3, 100, 12, 0},
        {"Boton 100 x 24", boton3, 50, 24, 0}, {"Boton 100 x 24", boton3, 1, 1, 1},
        {"Chequeo", chequeo, 11, 11, 1}, {"Chequeo", chequeo, 25, 25, 1},
        {"Chequeo", chequeo, 10, 15, 0}, {"Chequeo", chequeo, 26, 15, 0},
        {"Chequeo", chequeo, 15, 10, 0}, {"Chequeo", chequeo, 15, 26, 0},
        {"Chequeo label", chequeo, 35, 15, 0},
        {"CBoton", cboton, 51, 61, 1}, {"CBoton", cboton, 149, 83, 1},
        {"CBoton", cboton, 50, 70, 0}, {"CBoton", cboton, 150, 70, 0},
        {"CBoton", cboton, 100, 60, 0}, {"CBoton", cboton, 100, 84, 0},
        {"SpinBox", spinbox, 10, 5, 1}, {"SpinBox", spinbox, 10, 18, 2},
        {"SpinBox", spinbox, 10, 12, 0}, {"SpinBox", spinbox, 19, 5, 1},
        {"SpinBox", spinbox, 20, 5, 0}, {"SpinBox", spinbox, 0, 5, 0},
        {"SpinBox", spinbox, 10, 0, 0}, {"SpinBox", spinbox, 10, 24, 0},
        {"SpinBox", spinbox, 1, 1, 1}, {"SpinBox", spinbox, 19, 23, 2},
        {"SpinBox", spinbox, 10, 11, 1}, {"SpinBox", spinbox, 10, 13, 2},
        {"SpinBox text area", spinbox, 30, 5, 0},
        {"SpinBoxS height 25", spinlist, 10, 1, 1}, {"SpinBoxS height 25", spinlist, 10, 12, 1},
        {"SpinBoxS height 25", spinlist, 10, 13, 0}, {"SpinBoxS height 25", spinlist, 10, 14, 2},
        {"SpinBoxS height 25", spinlist, 10, 24, 2}, {"SpinBoxS height 25", spinlist, 10, 25, 0},
        {"SpinBoxS height 25", spinlist, 10, 0, 0}, {"SpinBoxS height 25", spinlist, 20, 14, 0},
        {"SpinBox at 100, 50", spinmoved, 101, 51, 1}, {"SpinBox at 100, 50", spinmoved, 119, 64, 1},
        {"SpinBox at 100, 50", spinmoved, 110, 65, 0}, {"SpinBox at 100, 50", spinmoved, 110, 66, 2},
        {"SpinBox at 100, 50", spinmoved, 119, 79, 2}, {"SpinBox at 100, 50", spinmoved, 120, 60, 0},
        {"SpinBox at 100, 50", spinmoved, 100, 60, 0}, {"SpinBox at 100, 50", spinmoved, 110, 80, 0},
        {"SpinBox at 100, 50", spinmoved, 10, 5, 0},
    };
    for (const Hit &hit : hits) {
        // The trace names the widget and the point, because the failing line is the same for every
        // row.
        SCOPED_TRACE(std::string(hit.widget) + " at " + std::to_string(hit.x) + "," +
                     std::to_string(hit.y));
        EXPECT_EQ(hit.get(hit.x, hit.y), hit.expected);
    }
}

}  // namespace
