// The widgets as the Windows build draws them, under Wine on SDL's dummy video driver with
// the build's font from the working directory.
#include "objetos.h"
#include "panel_colours.h"
#include "xgrafi.h"

#include <gtest/gtest.h>

namespace {

Rgb pixel(int x, int y)
{
    // The pitch counts bytes but the pointer steps in 32-bit pixels, hence the division by 4; this
    // needs a display surface with 4 bytes per pixel.
    Uint32 value = ((Uint32 *)screen->pixels)[y * screen->pitch / 4 + x];
    Rgb c;
    SDL_GetRGB(value, screen->format, &c.r, &c.g, &c.b);
    return c;
}

class WindowsWidgets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(init(388, 138), 1);
        ASSERT_EQ(load_files(nullptr, nullptr, QUIVALDOR_FONT), 1);
    }

    void SetUp() override
    {
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, PANEL_GREEN.r, PANEL_GREEN.g, PANEL_GREEN.b));
    }
};

TEST_F(WindowsWidgets, ACheckedBoxHasABlackMark)
{
    Chequeo check(10, 10, "Mono", true);
    // A colour other than black, so that the ColorDefault checks below pass only if drawing itself
    // sets black.
    setcolor(253, 251, 7);
    check.Dibujar();
    EXPECT_EQ(pixel(14, 14), BLACK);
    EXPECT_EQ(pixel(18, 18), BLACK);
    // The two points above lie on the diagonal from the corner; this one is 12 across but 11 down,
    // so (22, 22) keeps the face colour.
    EXPECT_EQ(pixel(22, 21), BLACK);
    EXPECT_EQ(pixel(22, 22), FACE);
    EXPECT_EQ(pixel(12, 12), FACE);
    EXPECT_EQ(ColorDefault.r, 0);
    EXPECT_EQ(ColorDefault.g, 0);
    EXPECT_EQ(ColorDefault.b, 0);
}

TEST_F(WindowsWidgets, AnUncheckedBoxHasNoMark)
{
    Chequeo check(10, 10, "Mono");
    check.Dibujar();
    EXPECT_EQ(pixel(18, 18), FACE);
    EXPECT_EQ(pixel(10, 10), BLACK);
}

TEST_F(WindowsWidgets, AFieldShowsItsTextThroughTheTextLayer)
{
    TextoE field(8, 6, 85, 24, "103.50");
    field.Dibujar();
    int ink = 0;
    // From (8, 6) with 85 by 24, this covers columns 9 to 92 and rows 7 to 29, inside the field's
    // edges.
    for (int y = 7; y < 30; y++)
        for (int x = 9; x < 93; x++)
            ink += pixel(x, y) == TEXT;
    EXPECT_GT(ink, 20);
}

}  // namespace
