// What each widget's draw puts on the screen, pixel by pixel, and the drawing colour it
// leaves; before each draw the colour is set to one that no look uses.
#include "objetos.h"
#include "screen_picture.h"

namespace {

// Runs one table of looks through a single loop: each row draws a widget on the screen, builds the
// same look on a Picture from plain shapes, and names the drawing colour that must remain. That
// colour is the last one the widget set, or STRAY when it set none, so a draw that changes the
// colour without need is noticed. Rows share the screen and the colour, and both are reset before
// each draw.
const Rgb LIGHT = {230, 230, 230};
const Rgb RED = {255, 0, 0};
const Rgb STRAY = {1, 2, 3};

TEST(Looks, EachWidgetDrawsItsLookAndLeavesItsColour)
{
    struct Row {
        const char *look;
        // Plain function pointers take only lambdas without captures, so each row builds its own
        // widget and shares nothing with the others.
        void (*draw)();
        void (*expect)(Picture &expected);
        Rgb colour_after;
    };
    const Row rows[] = {
        {"TextoE: fill, frame and the text two pixels in",
         [] { TextoE(8, 6, 85, 24, "Frecu").Dibujar(); },
         [](Picture &p) { p.field(8, 6, 93, 30, "Frecu"); }, BLACK},
        {"TextoE with an empty label: fill and frame only",
         [] { TextoE(30, 20, 60, 24, "").Dibujar(); },
         [](Picture &p) {
             p.body(30, 20, 90, 44, FIELD_FACE);
             p.frame(30, 20, 90, 44, BLACK);
         },
         BLACK},
        {"TextoS: only its letters, at its corner",
         [] { TextoS(100, 40, "Canal").Dibujar(); },
         [](Picture &p) { p.text("Canal", TEXT, 100, 40); }, STRAY},
        {"TextoS with a long text: cut to 19 characters",
         [] { TextoS(2, 60, "ABCDEFGHIJKLMNOPQRSTUVWXY").Dibujar(); },
         [](Picture &p) { p.text("ABCDEFGHIJKLMNOPQRS", TEXT, 2, 60); }, STRAY},
        {"TextoS with an empty label: nothing",
         [] {
             TextoS empty(50, 50, "");
             empty.Dibujar();
             empty.DibujarColor();
         },
         [](Picture &) {}, STRAY},
        {"Boton: fill, two inner frames, outline and the centred caption",
         [] { Boton(284, 104, 89, 24, "EXIT").Dibujar(); },
         [](Picture &p) { p.raised(284, 104, 373, 128, "EXIT"); }, BLACK},
        {"Boton pressed: mid grey fill, outline and the caption in place",
         [] { Boton(100, 72, 89, 24, ">>").DibujarDown(); },
         [](Picture &p) { p.pressed(100, 72, 189, 96, ">>"); }, BLACK},
        {"Chequeo unchecked: fill, outline and the label to the right",
         [] {
             Chequeo check(10, 10, "Mono");
             EXPECT_FALSE(check.value());
             check.Dibujar();
         },
         [](Picture &p) {
             p.body(10, 10, 26, 26, LIGHT);
             p.frame(10, 10, 26, 26, BLACK);
             // The label starts 4 pixels right of the box: 10 + 16 + 4 = 30.
             p.text("Mono", TEXT, 30, 10);
         },
         BLACK},
        {"Chequeo checked: a red mark",
         [] {
             Chequeo check(10, 10, "Mono", true);
             EXPECT_TRUE(check.value());
             check.Dibujar();
         },
         [](Picture &p) {
             p.body(10, 10, 26, 26, LIGHT);
             p.frame(10, 10, 26, 26, BLACK);
             // The mark is drawn after the outline, which is why this row ends with red and the
             // unchecked one with black. The label's text does not alter the drawing colour.
             p.body(14, 14, 22, 22, RED);
             p.text("Mono", TEXT, 30, 10);
         },
         RED},
        {"CBoton false: the sunken look",
         [] {
             CBoton off(50, 60, "Mute");
             EXPECT_FALSE(off.value());
             off.Dibujar();
         },
         [](Picture &p) {
             p.body(50, 60, 150, 84, Rgb{150, 150, 150});
             p.frame(50, 60, 150, 84, BLACK);
             p.frame(51, 61, 149, 83, Rgb{250, 250, 250});
             // The frames go inwards one pixel at a time, and the innermost is drawn last, so its
             // grey is the colour left behind.
             p.frame(52, 62, 148, 82, Rgb{200, 200, 200});
             p.caption("Mute", 50, 60, 150);
         },
         Rgb{200, 200, 200}},
        {"Objetos: nothing",
         [] {
             Objetos base;
             // The call goes through a base pointer, as for any widget in a list; the base class
             // can be created and its Dibujar does nothing.
             Objetos *widget = &base;
             widget->Dibujar();
         },
         [](Picture &) {}, STRAY},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.look);
        Picture expected = fresh_ground();
        // The colour is set last before the draw, so that preparing the ground cannot affect what
        // the widget finds.
        setcolor(STRAY.r, STRAY.g, STRAY.b);
        row.draw();
        row.expect(expected);
        EXPECT_TRUE(expected.matches_screen());
        // The colour is read after the expected picture is built and compared, so the Picture's
        // methods must leave the drawing colour alone.
        EXPECT_EQ(current_colour(), row.colour_after);
    }
}

}  // namespace
