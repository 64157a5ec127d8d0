// Boxed text fields and plain labels: rectangles, label copies and their bound, the value
// formats, and what each draw puts on the screen.
#include "objetos.h"
#include "screen_picture.h"

#include <string.h>

#include <string>

namespace {

// Checks the text a widget stores apart from the pixels it draws: the label is read directly after
// a constructor or Value, while the screen is compared with a snapshot or an expected Picture
// after a draw. Value changes only the stored text, so a new value needs a Dibujar to show. The
// two constants are a text that is too long and the 19 characters of it that a label keeps.
const char *TWENTY_FIVE = "ABCDEFGHIJKLMNOPQRSTUVWXY";
const char *FIRST_NINETEEN = "ABCDEFGHIJKLMNOPQRS";

struct Format {
    const char *name;
    void (*set)(TextoE &);
    const char *shown;
};

TEST(TextoE, ValueFormats)
{
    // Floats show two decimals. The float nearest to 1e20 is 100000002004087734272, which with
    // ".00" takes 24 characters, so the cut falls inside its digits and the decimals are lost.
    const Format formats[] = {
        {"int 1035", [](TextoE &f) { f.Value(1035); }, "1035"},
        {"int -7", [](TextoE &f) { f.Value(-7); }, "-7"},
        {"int 0", [](TextoE &f) { f.Value(0); }, "0"},
        {"float 103.5", [](TextoE &f) { f.Value(103.5f); }, "103.50"},
        {"float 88.0", [](TextoE &f) { f.Value(88.0f); }, "88.00"},
        {"float from 1035 / 10.0", [](TextoE &f) { f.Value((float)(1035 / 10.0)); }, "103.50"},
        {"float 1e20 keeps 19 characters", [](TextoE &f) { f.Value(1e20f); },
         "1000000020040877342"},
        {"text", [](TextoE &f) { f.Value("/dev/ttyUSB0"); }, "/dev/ttyUSB0"},
        {"empty text", [](TextoE &f) { f.Value(""); }, ""},
        {"text of 25 characters", [](TextoE &f) { f.Value(TWENTY_FIVE); }, FIRST_NINETEEN},
    };
    for (const Format &format : formats) {
        SCOPED_TRACE(format.name);
        TextoE field(8, 6, 85, 24, "Frecu");
        format.set(field);
        EXPECT_STREQ(field.label, format.shown);
    }
}

TEST(TextoE, ValueDrawsNothingUntilTheNextDibujar)
{
    TextoE field(8, 40, 85, 24, "Canal");
    paint_screen(GROUND);
    field.Dibujar();
    Picture before = Picture::of_screen();
    field.Value(12);
    field.Value(103.5f);
    field.Value("Frecuencia");
    EXPECT_TRUE(before.matches_screen());
}

TEST(TextoE, ANewValueReplacesTheOldTextWithoutTraces)
{
    // The old text is wider than the new one, so its last digits would stay visible if the draw
    // did not fill the field first.
    TextoE field(8, 40, 85, 24, "888888");
    Picture expected = fresh_ground();
    field.Dibujar();
    field.Value(1);
    field.Dibujar();
    expected.field(8, 40, 93, 64, "1");
    EXPECT_TRUE(expected.matches_screen());
}

// Every widget with a label keeps a copy of at most 19 characters, always terminated.
TEST(Labels, KeepTheFirstNineteenCharactersOfACopy)
{
    // The source is a writable array so that it can be overwritten once the widgets are built.
    char source[32];
    strcpy(source, TWENTY_FIVE);
    TextoE field5(0, 0, 85, 24, source);
    TextoE field3(0, 0, source);
    TextoS label(0, 0, source);
    Boton button5(0, 0, 89, 24, source);
    Boton button3(0, 0, source);
    Chequeo check(0, 0, source);
    Chequeo check4(0, 0, source, true);
    CBoton toggle(0, 0, source);
    CBoton toggle4(0, 0, source, true);
    // Exactly the 25 letters are overwritten, and the terminator behind them stays.
    memset(source, 'z', 25);  // the widgets must not follow the caller's text
    const char *labels[] = {field5.label, field3.label,  label.label,  button5.label, button3.label,
                            check.label,  check4.label,  toggle.label, toggle4.label};
    for (const char *l : labels) {
        EXPECT_STREQ(l, FIRST_NINETEEN);
        // Index 19 is the place right after the last character kept, so the terminator sits there
        // even when the text was cut.
        EXPECT_EQ(l[19], '\0');
    }
    // A text of exactly 19 characters is the longest that fits and must lose nothing.
    TextoE exact(0, 0, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ(exact.label, FIRST_NINETEEN);
}

TEST(TextoS, DibujarColorUsesTheCurrentDrawingColour)
{
    TextoS name(192, 5, "Quivaldor_SDLv");
    Picture expected = fresh_ground();
    setcolor(253, 251, 7);
    name.DibujarColor();
    expected.text("Quivaldor_SDLv", Rgb{253, 251, 7}, 192, 5);
    EXPECT_TRUE(expected.matches_screen());

    // A field's draw leaves the drawing colour black, so the same label then comes out black.
    TextoE field(8, 80, 85, 24, "");
    // A new ground removes the coloured copy of the label, which would otherwise lie under the
    // black one.
    expected = fresh_ground();
    field.Dibujar();
    name.DibujarColor();
    expected.body(8, 80, 93, 104, Rgb{200, 200, 255});
    expected.frame(8, 80, 93, 104, BLACK);
    expected.text("Quivaldor_SDLv", BLACK, 192, 5);
    EXPECT_TRUE(expected.matches_screen());
}

}  // namespace
