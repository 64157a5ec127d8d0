// Push buttons, check boxes, two-state buttons and the outline shapes, pixel by pixel.
#include "flip_counter.h"
#include "objetos.h"
#include "screen_picture.h"

#include <string>

namespace {

// Draws widgets on the screen and checks the result against single pixels, a snapshot of an
// earlier draw, or a Picture on which the expected shapes are built up by hand. Tests start from a
// plain ground, through paint_screen or fresh_ground, because a draw only adds to what the screen
// already shows. The drawing colour is shared by all draws and outlives them, so some tests check
// it as well. The helpers below find where a caption's ink starts and pick captions of an exact
// width.
const Rgb RED = {255, 0, 0};

// The column where a caption's leftmost lit pixel is, or -1 when none is lit in the area.
int first_lit_column(int x1, int y1, int x2, int y2)
{
    // Columns form the outer loop, so the first hit is the leftmost one. Both ends are inclusive,
    // and only a pixel of exactly TEXT counts, which keeps black outlines out of the search.
    for (int x = x1; x <= x2; x++)
        for (int y = y1; y <= y2; y++)
            if (screen_pixel(x, y) == TEXT)
                return x;
    return -1;
}

// Column of the first lit pixel inside a caption rendered at x = 0.
int rendered_ink_start(const char *label)
{
    // A glyph's ink may start to the right of the position its text is drawn at. Measuring that
    // gap in a separate Picture lets the caption test add it to the expected start.
    Picture alone;
    alone.fill(GROUND);
    alone.text(label, TEXT, 0, 0);
    for (int x = 0; x < screen->w; x++)
        for (int y = 0; y < screen->h; y++)
            if (alone.at(x, y) == TEXT)
                return x;
    return -1;
}

// A caption of the font whose width is the given one, from a list of simple candidates.
std::string caption_of_width(int wanted)
{
    // Narrow and wide letters are mixed to reach many widths. A candidate is one letter followed
    // by n - 1 copies of another, so n = 3 with "i" and "l" gives "ill"; shorter captions are
    // tried first.
    const char *letters = "ilIjtfr1.:|-<>vxnoaeWMABCDEHKNOQRSUVXYZ";
    for (int n = 1; n <= 8; n++) {
        for (const char *c = letters; *c; c++) {
            for (const char *d = letters; *d; d++) {
                std::string s(1, *c);
                for (int i = 1; i < n; i++)
                    s += *d;
                if (text_width(s.c_str()) == wanted)
                    return s;
            }
        }
    }
    // Empty means that the font has no match, so callers must check for it before they use the
    // caption.
    return "";
}

// The normal look's rings from the outside in, at the top-left and bottom-right corners.
TEST(Boton, NormalLookRingsFromTheOutsideIn)
{
    Boton button(284, 104, 89, 24, "EXIT");
    paint_screen(GROUND);
    button.Dibujar();
    // The far corner is 284 + 89 = 373 and 104 + 24 = 128, and it belongs to the outline. The
    // point 374,129 must still show the ground, so nothing is drawn beyond it.
    const struct {
        int x, y;
        Rgb colour;
    } rings[] = {
        {284, 104, BLACK}, {285, 105, OUTER_FRAME}, {286, 106, INNER_FRAME}, {287, 107, FACE},
        {373, 128, BLACK}, {372, 127, OUTER_FRAME}, {371, 126, INNER_FRAME}, {374, 129, GROUND},
    };
    for (const auto &ring : rings)
        EXPECT_EQ(screen_pixel(ring.x, ring.y), ring.colour) << ring.x << "," << ring.y;
}

TEST(Boton, DibujarDownThenDibujarLeavesExactlyTheNormalLook)
{
    Boton button(192, 72, 89, 24, "<vol");
    paint_screen(GROUND);
    button.Dibujar();
    Picture normal = Picture::of_screen();
    // Without this repaint the pressed look would be drawn over the normal one, and pixels that
    // neither later draw touches would match anyway.
    paint_screen(GROUND);
    button.DibujarDown();
    button.Dibujar();
    EXPECT_TRUE(normal.matches_screen());
}

// The caption starts at left + (right - left) / 2 - w / 2 with w from TTF_SizeText, at least
// at left, and its top is 2 pixels below the top edge.
TEST(Boton, CaptionStartsWhereItsMeasuredWidthCentresIt)
{
    // One odd and one even width pin down the integer halves: 31 / 2 and 30 / 2 are both 15, so
    // the offset is 44 - 15 = 29 in a button 89 wide and 50 - 15 = 35 in one 100 wide.
    std::string odd = caption_of_width(31);
    std::string even = caption_of_width(30);
    ASSERT_FALSE(odd.empty()) << "no 31-pixel caption among the candidates";
    ASSERT_FALSE(even.empty()) << "no 30-pixel caption among the candidates";
    std::string wide = "WWWWWWWWWWWWWWWWWWW";
    // Over 100 pixels, half the caption is at least 50, so 44 - 50 = -6 or less would start it
    // left of the 89-wide button; the expected offset is then 0.
    ASSERT_GT(text_width(wide.c_str()), 100);
    struct Row {
        std::string label;
        int width;
        int offset;
    };
    const Row rows[] = {
        {odd, 89, 29},   {even, 89, 29},  {odd, 100, 35}, {even, 100, 35},
        {wide, 89, 0},   {wide, 100, 0},  {"EXIT", 89, 44 - text_width("EXIT") / 2},
        {"<", 89, 44 - text_width("<") / 2}, {">>", 100, 50 - text_width(">>") / 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("'" + row.label + "' (" + std::to_string(text_width(row.label.c_str())) +
                     " px) in a button " + std::to_string(row.width) + " wide");
        Boton button(40, 50, row.width, 24, row.label.c_str());
        Picture expected = fresh_ground();
        button.Dibujar();
        // The empty caption leaves the lettering out here, so that the text's place comes from the
        // row's own offset.
        expected.raised(40, 50, 40 + row.width, 74, "");
        expected.text(row.label.c_str(), TEXT, 40 + row.offset, 52);
        EXPECT_TRUE(expected.matches_screen());
        // The search starts at column 0 and not at the button, so ink that strays out to the left
        // is found too.
        int ink = first_lit_column(0, 50, screen->w - 1, 74);
        EXPECT_EQ(ink, 40 + row.offset + rendered_ink_start(row.label.c_str()));
    }
}

// The mark's bar, like every bar, reaches its right column but stops above its bottom row.
TEST(Chequeo, MarkEdges)
{
    // The mark is inset by 4 pixels in the 16-pixel box: from 10 + 4 = 14 to 26 - 4 = 22.
    Chequeo check(10, 10, "Mono", true);
    paint_screen(GROUND);
    check.Dibujar();
    EXPECT_EQ(screen_pixel(14, 14), RED);
    EXPECT_EQ(screen_pixel(22, 21), RED);
    EXPECT_EQ(screen_pixel(22, 22), FACE);
}

TEST(Chequeo, SetChangesTheStateAndShowsOnlyAtTheNextDibujar)
{
    Chequeo check(10, 10, "Mono");
    paint_screen(GROUND);
    check.Dibujar();
    Picture unchecked = Picture::of_screen();
    check.set(true);
    EXPECT_TRUE(check.value());
    EXPECT_TRUE(unchecked.matches_screen());
    check.Dibujar();
    EXPECT_EQ(screen_pixel(18, 18), RED);
    check.set(false);
    EXPECT_FALSE(check.value());
    // There is no repaint before this draw: it has to cover the red mark by itself.
    check.Dibujar();
    EXPECT_TRUE(unchecked.matches_screen());
}

TEST(CBoton, TrueStateDrawsPixelForPixelLikeABoton)
{
    paint_screen(GROUND);
    Boton button(50, 60, "Mute");
    button.Dibujar();
    Picture boton = Picture::of_screen();

    paint_screen(GROUND);
    CBoton on(50, 60, "Mute", true);
    EXPECT_TRUE(on.value());
    on.Dibujar();
    EXPECT_TRUE(boton.matches_screen());
    EXPECT_EQ(current_colour(), BLACK);

    paint_screen(GROUND);
    // The same state reached through set() must look no different from one given to the
    // constructor.
    CBoton toggled(50, 60, "Mute");
    toggled.set(true);
    toggled.Dibujar();
    EXPECT_TRUE(boton.matches_screen());
}

// The shapes never set a colour: they draw in the one the previous draw left.
TEST(Shapes, LineaAndCuadradoDrawInTheCurrentColour)
{
    struct Row {
        const char *before;
        // Puts on the expected picture whatever it draws on the screen, so that the comparison at
        // the end covers the shapes and the earlier draw together.
        void (*draw_before)(Picture &expected);
        Rgb colour;
    };
    const Row rows[] = {
        {"setcolor", [](Picture &) { setcolor(12, 200, 34); }, Rgb{12, 200, 34}},
        {"a text field's draw",
         [](Picture &expected) {
             setcolor(12, 200, 34);
             TextoE(200, 100, 50, 20, "").Dibujar();
             expected.body(200, 100, 250, 120, FIELD_FACE);
             expected.frame(200, 100, 250, 120, BLACK);
         },
         BLACK},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("after ") + row.before);
        Linea diagonal(300, 10, 307, 13);
        Linea across(10, 80, 150, 80);
        Cuadrado square(20, 20, 40, 30);
        // The corners are stored as given, right before left and bottom before top; the frame
        // expected below is the same one with its corners in order, 60,50 to 80,60.
        Cuadrado reversed(80, 60, 60, 50);
        Picture expected = fresh_ground();
        row.draw_before(expected);
        diagonal.Dibujar();
        across.Dibujar();
        square.Dibujar();
        reversed.Dibujar();
        expected.line(300, 10, 307, 13, row.colour);
        expected.line(10, 80, 150, 80, row.colour);
        expected.frame(20, 20, 40, 30, row.colour);
        expected.frame(60, 50, 80, 60, row.colour);
        EXPECT_TRUE(expected.matches_screen());
        // The shapes must also leave the colour as they found it, for whatever is drawn next.
        EXPECT_EQ(current_colour(), row.colour);
    }
}

TEST(Widgets, NoWidgetFlipsTheScreen)
{
    TextoE field(8, 6, 85, 24, "Frecu");
    TextoS label(100, 8, "MHz");
    Boton button(8, 72, 89, 24, "<<");
    Chequeo check(200, 10, "Mono", true);
    CBoton on(200, 40, "On", true);
    CBoton off(200, 70, "Off");
    SpinBox spin(10, 100);
    SpinBoxS list(100, 100);
    list.Append("FM");
    Linea diagonal(0, 0, 50, 20);
    Cuadrado square(300, 100, 380, 130);
    Objetos *all[] = {&field, &label, &button, &check, &on, &off, &spin, &list, &diagonal, &square};
    // The counter runs on through the whole test binary, so only the difference across the draws
    // counts.
    int flips = flip_count;
    for (Objetos *widget : all)
        widget->Dibujar();
    // These two draws are not reached through Dibujar, so they are called on their own.
    label.DibujarColor();
    button.DibujarDown();
    EXPECT_EQ(flip_count, flips);
}

}  // namespace
