// The numeric and the text-list spin boxes: stepping, the list, and their pictures.
#include "objetos.h"
#include "screen_picture.h"

#include <limits.h>

#include <string>

namespace {

// The spin box look: fill, outline, the arrow column and the text 20 pixels in.
void spin_look(Picture &p, int left, int top, int right, int bottom, Rgb fill, const char *text)
{
    // The body leaves out row bottom, which the frame then paints black. The arrows come last,
    // because the fill would cover them.
    p.body(left, top, right, bottom, fill);
    p.frame(left, top, right, bottom, BLACK);
    // Integer division rounds the half height down: rows 30 to 54 give 42, and rows 100 to 125
    // give 100 + 12 = 112.
    int mid = top + (bottom - top) / 2;
    p.line(left + 18, top, left + 18, bottom, BLACK);
    p.line(left, mid, left + 18, mid, BLACK);
    // The end points may come in either order, since Picture::line swaps them to start at the top.
    // This edge therefore runs down from the tip at left + 9.
    p.line(left, mid, left + 9, top, BLACK);
    p.line(left + 9, top, left + 18, mid, BLACK);
    p.line(left, mid, left + 9, bottom, BLACK);
    p.line(left + 9, bottom, left + 18, mid, BLACK);
    p.text(text, TEXT, left + 20, top + 2);
}

const Rgb NUMBER_FILL = {200, 150, 255};
const Rgb LIST_FILL = {150, 150, 255};

// Runs a string of steps on a spin box: '+' Increm, '-' Decrem.
template <typename Spin>
void step(Spin &spin, const char *steps)
{
    // A template lets the same step strings drive SpinBox and SpinBoxS; the type only needs Increm
    // and Decrem. Any character other than '+' counts as a step down.
    for (const char *s = steps; *s; s++) {
        if (*s == '+')
            spin.Increm();
        else
            spin.Decrem();
    }
}

TEST(SpinBox, DefaultsAndSevenArgumentConstructor)
{
    SpinBox plain(0, 0);
    EXPECT_EQ(plain.minimum, 0);
    EXPECT_EQ(plain.maximum, 10);
    EXPECT_EQ(plain.GetValue(), 0);

    SpinBox ranged(3, 4, 60, 30, 5, 9, 2);
    EXPECT_EQ(ranged.minimum, 5);
    EXPECT_EQ(ranged.maximum, 9);
    EXPECT_EQ(ranged.GetValue(), 5);
}

TEST(SpinBox, SteppingKeepsToTheBoundsOnlyOnTheWayOut)
{
    struct Row {
        int set;  // INT_MIN: leave the starting value
        const char *steps;
        int expected;
    };
    // SetValue stores a value outside the bounds as it is. A step further out lands on the bound
    // it has passed, so 25 then '+' gives 10 and -5 then '-' gives 0. A step back inwards moves by
    // one and may still be outside: 25 then '-' gives 24, and -5 then '+' gives -4.
    const Row rows[] = {
        {INT_MIN, "++++++++++++", 10}, {INT_MIN, "-", 0},   {INT_MIN, "+++--", 1},
        {25, "", 25},                  {25, "+", 10},       {25, "-", 24},
        {-5, "-", 0},                  {-5, "+", -4},       {10, "+", 10},
        {7, "++-", 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.set) + " then '" + row.steps + "'");
        SpinBox spin(0, 0);
        if (row.set != INT_MIN)
            spin.SetValue(row.set);
        step(spin, row.steps);
        EXPECT_EQ(spin.GetValue(), row.expected);
    }
    // With bounds 5 to 9, a step down from the start stays at 5, and seven steps up stop at 9
    // after the fourth.
    SpinBox ranged(0, 0, 50, 24, 5, 9, 1);
    step(ranged, "-");
    EXPECT_EQ(ranged.GetValue(), 5);
    step(ranged, "+++++++");
    EXPECT_EQ(ranged.GetValue(), 9);
}

// Both spin boxes: the fill of their kind, the outline, the arrow column and the text, and
// black as the drawing colour afterwards whatever it was before.
TEST(SpinBoxes, DrawFillArrowsAndTheirText)
{
    struct Row {
        const char *widget;
        void (*draw)();
        int left, top, right, bottom;
        int middle;  // the row of the line between the arrows
        Rgb fill;
        const char *shown;
    };
    const Row rows[] = {
        {"SpinBox set to 25",
         [] {
             SpinBox spin(40, 30);
             spin.SetValue(25);
             spin.Dibujar();
         },
         40, 30, 90, 54, 42, NUMBER_FILL, "25"},
        {"SpinBox at a negative minimum",
         [] { SpinBox(40, 30, 70, 24, -10, 10, 1).Dibujar(); },
         40, 30, 110, 54, 42, NUMBER_FILL, "-10"},
        {"SpinBoxS on its second item",
         [] {
             SpinBoxS spin(40, 30);
             spin.Append("FM");
             spin.Append("AM");
             spin.Increm();
             spin.Dibujar();
         },
         40, 30, 140, 54, 42, LIST_FILL, "AM"},
        // An odd height splits the hit area one row below the drawn middle line.
        {"SpinBoxS of odd height",
         [] {
             SpinBoxS spin(0, 100, 60, 25);
             spin.Append("x");
             spin.Dibujar();
         },
         0, 100, 60, 125, 112, LIST_FILL, "x"},
        {"SpinBoxS item of 25 characters",
         [] {
             SpinBoxS spin(10, 30, 360, 24);
             spin.Append("ABCDEFGHIJKLMNOPQRSTUVWXY");
             spin.Dibujar();
         },
         10, 30, 370, 54, 42, LIST_FILL, "ABCDEFGHIJKLMNOPQRS"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.widget);
        Picture expected = fresh_ground();
        setcolor(1, 2, 3);
        row.draw();
        spin_look(expected, row.left, row.top, row.right, row.bottom, row.fill, row.shown);
        EXPECT_TRUE(expected.matches_screen());
        EXPECT_EQ(current_colour(), BLACK);
        EXPECT_EQ(screen_pixel(row.left + 9, row.top), BLACK) << "up arrow tip";
        EXPECT_EQ(screen_pixel(row.left + 9, row.bottom), BLACK) << "down arrow tip";
        EXPECT_EQ(screen_pixel(row.left + 18, row.top + 10), BLACK) << "arrow column edge";
        EXPECT_EQ(screen_pixel(row.left + 5, row.middle), BLACK) << "middle line";
    }
}

TEST(SpinBoxS, NewListHasNoItemsAndDrawsNothing)
{
    SpinBoxS spin(40, 30);
    EXPECT_EQ(spin.GetValue(), 0);
    for (const char *item : spin.items)
        EXPECT_EQ(item, nullptr);
    Picture expected = fresh_ground();
    spin.Dibujar();
    EXPECT_TRUE(expected.matches_screen());
    step(spin, "++-+");
    EXPECT_EQ(spin.GetValue(), 0);
}

// There are sixteen names, one more than the list's 15 slots, so that the tests can try to append
// to a full list.
const char *const NAMES[] = {"uno",  "dos",   "tres",   "cuatro", "cinco", "seis",
                             "siete", "ocho", "nueve",  "diez",   "once",  "doce",
                             "trece", "catorce", "quince", "dieciseis"};

TEST(SpinBoxS, StepsWithinItsItems)
{
    struct Row {
        int items;
        int set;  // INT_MIN: leave the starting index
        const char *steps;
        int expected;
    };
    // An index past the items but inside the slots is not pulled back at once: with 3 items, 7
    // stays at 7 on '+' and goes to 6 on '-'. With 16 names appended only 15 are kept, so stepping
    // up ends at 14. INT_MIN + 1 stands in for the lowest index, because INT_MIN itself means that
    // nothing is set.
    const Row rows[] = {
        {3, INT_MIN, "", 0},     {3, INT_MIN, "++", 2},  {3, INT_MIN, "+++", 2},
        {3, 2, "---", 0},        {3, 2, "----", 0},      {16, INT_MIN, "++++++++++++++++", 14},
        {15, 14, "+", 14},       {3, 7, "+", 7},         {3, 7, "-", 6},
        // An index outside the list's 15 slots comes back to the nearest end of the list.
        {3, 20, "+", 2},         {3, 20, "-", 2},        {3, 15, "+", 2},
        {3, -1, "-", 0},         {3, -4, "+", 0},        {3, INT_MAX, "-", 2},
        {3, INT_MIN + 1, "+", 0}, {0, 30, "+", 0},       {0, -2, "-", 0},
        {15, 15, "-", 14},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.items) + " items, index " + std::to_string(row.set) +
                     ", steps '" + row.steps + "'");
        SpinBoxS spin(0, 0);
        for (int i = 0; i < row.items; i++)
            spin.Append(NAMES[i]);
        if (row.set != INT_MIN)
            spin.SetValue(row.set);
        step(spin, row.steps);
        EXPECT_EQ(spin.GetValue(), row.expected);
    }
}

// The spin box with room after it for pointers that are no item of its list.
struct SpinWithNeighbours {
    // Members are laid out in the order of their declaration, so a write running past the end of
    // the spin box would reach the pointers in after. The tests fill these before use.
    SpinBoxS spin{40, 30};
    const char *after[SPIN_ITEMS];
};

TEST(SpinBoxS, AppendOnAFullListChangesNothing)
{
    SpinWithNeighbours s;
    for (const char *&a : s.after)
        a = "outside";
    for (const char *name : NAMES)
        s.spin.Append(name);
    // EXPECT_EQ on two char pointers compares addresses, so this also shows that each slot holds
    // the caller's own pointer. The sixteenth name has no slot and is dropped.
    for (int i = 0; i < SPIN_ITEMS; i++)
        EXPECT_EQ(s.spin.items[i], NAMES[i]) << "slot " << i;
    for (const char *a : s.after)
        EXPECT_STREQ(a, "outside");
}

TEST(SpinBoxS, KeepsTheCallersPointers)
{
    SpinBoxS spin(40, 30);
    char first[] = "FM";
    spin.Append(first);
    spin.Append("AM");
    EXPECT_EQ(spin.items[0], first);
}

// An index outside the list draws nothing and looks at nothing beyond the 15 slots: the
// pointers right after the widget would draw "outside" if they were read.
TEST(SpinBoxS, IndexOutsideTheListDrawsNothing)
{
    SpinWithNeighbours s;
    for (const char *&a : s.after)
        a = "outside";
    s.spin.Append("uno");
    s.spin.Append("dos");
    // With two items, 2, 7 and 14 are empty slots, 15 is the first index past the slots, and the
    // negative ones lie before the first slot.
    const int indexes[] = {2, 7, 14, 15, 16, 29, -1, -2, -15, 1000, INT_MAX, INT_MIN};
    for (int index : indexes) {
        SCOPED_TRACE(index);
        s.spin.SetValue(index);
        Picture expected = fresh_ground();
        s.spin.Dibujar();
        EXPECT_TRUE(expected.matches_screen());
        // Drawing leaves an index outside the list unchanged; it is stepping that brings it back.
        EXPECT_EQ(s.spin.GetValue(), index);
    }
}

}  // namespace
