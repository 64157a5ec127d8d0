// Shared by the widget and panel tests: one SDL start per test binary on the 388 x 138
// window with the build's font, and an expected picture of the whole display surface that
// a test builds from the widgets' geometry and compares with the screen pixel by pixel.
#ifndef SCREEN_PICTURE_H
#define SCREEN_PICTURE_H

#include "panel_colours.h"
#include "xgrafi.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Starts SDL on the dummy driver with the 388 x 138 window and opens the font, as the
// program does at start-up.
class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(init(388, 138), 1);
        ASSERT_EQ(load_files(nullptr, nullptr, QUIVALDOR_FONT), 1);
    }
};

inline void paint_screen(Rgb c)
{
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, c.r, c.g, c.b));
}

inline Rgb screen_pixel(int x, int y)
{
    Uint8 *p = (Uint8 *)screen->pixels + y * screen->pitch + x * screen->format->BytesPerPixel;
    Uint32 value = 0;
    for (int i = 0; i < screen->format->BytesPerPixel; i++)
        value |= (Uint32)p[i] << (8 * i);
    Rgb c;
    SDL_GetRGB(value, screen->format, &c.r, &c.g, &c.b);
    return c;
}

inline Rgb current_colour()
{
    return Rgb{ColorDefault.r, ColorDefault.g, ColorDefault.b};
}

inline int text_width(const char *text)
{
    int w = 0, h = 0;
    if (TTF_SizeText(font, text, &w, &h) != 0)
        return -1;
    return w;
}

// The whole display surface as the test expects it.
class Picture {
public:
    Picture() : w_(screen->w), h_(screen->h), pixels_((size_t)(w_ * h_), BLACK) {}

    static Picture of_screen()
    {
        Picture p;
        for (int y = 0; y < p.h_; y++)
            for (int x = 0; x < p.w_; x++)
                p.pixels_[(size_t)(y * p.w_ + x)] = screen_pixel(x, y);
        return p;
    }

    void fill(Rgb c) { pixels_.assign(pixels_.size(), c); }

    void pixel(int x, int y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < w_ && y < h_)
            pixels_[(size_t)(y * w_ + x)] = c;
    }

    Rgb at(int x, int y) const { return pixels_[(size_t)(y * w_ + x)]; }

    // Columns x1 to x2 of rows y1 to y2 - 1: a filled widget body without its bottom row.
    void body(int x1, int y1, int x2, int y2, Rgb c)
    {
        for (int y = y1; y < y2; y++)
            for (int x = x1; x <= x2; x++)
                pixel(x, y, c);
    }

    // The one-pixel outline through columns x1 and x2 and rows y1 and y2.
    void frame(int x1, int y1, int x2, int y2, Rgb c)
    {
        for (int x = x1; x <= x2; x++) {
            pixel(x, y1, c);
            pixel(x, y2, c);
        }
        for (int y = y1; y <= y2; y++) {
            pixel(x1, y, c);
            pixel(x2, y, c);
        }
    }

    // A straight line from (x1, y1) to (x2, y2): the pixel k steps along the major axis from
    // the top end lies floor(k * minor / major) steps along the minor axis.
    void line(int x1, int y1, int x2, int y2, Rgb c)
    {
        if (y1 > y2 || (y1 == y2 && x1 > x2)) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        int dx = x2 > x1 ? x2 - x1 : x1 - x2;
        int dy = y2 - y1;
        int sx = x2 >= x1 ? 1 : -1;
        int major = dx > dy ? dx : dy;
        for (int k = 0; k <= major; k++) {
            if (dx > dy)
                pixel(x1 + sx * k, y1 + (major ? k * dy / major : 0), c);
            else
                pixel(x1 + sx * (major ? k * dx / major : 0), y1 + k, c);
        }
    }

    // The text as the font renders it, its rendered surface's top-left corner at (x, y):
    // only the glyphs' pixels change.
    void text(const char *label, Rgb c, int x, int y)
    {
        SDL_Color colour = {c.r, c.g, c.b, 0};
        SDL_Surface *rendered = TTF_RenderText_Solid(font, label, colour);
        if (rendered == nullptr)
            return;
        Uint8 transparent = (Uint8)rendered->format->colorkey;
        for (int j = 0; j < rendered->h; j++) {
            Uint8 *row = (Uint8 *)rendered->pixels + j * rendered->pitch;
            for (int i = 0; i < rendered->w; i++)
                if (row[i] != transparent)
                    pixel(x + i, y + j, c);
        }
        SDL_FreeSurface(rendered);
    }

    // A caption centred in [left, right] and 2 pixels below the top, as buttons draw it.
    void caption(const char *label, int left, int top, int right)
    {
        int offset = (right - left) / 2 - text_width(label) / 2;
        text(label, TEXT, left + (offset < 0 ? 0 : offset), top + 2);
    }

    // A push button's normal look.
    void raised(int left, int top, int right, int bottom, const char *label)
    {
        body(left, top, right, bottom, FACE);
        frame(left + 2, top + 2, right - 2, bottom - 2, INNER_FRAME);
        frame(left + 1, top + 1, right - 1, bottom - 1, OUTER_FRAME);
        frame(left, top, right, bottom, BLACK);
        caption(label, left, top, right);
    }

    // A push button's pressed look.
    void pressed(int left, int top, int right, int bottom, const char *label)
    {
        body(left, top, right, bottom, PRESSED_FACE);
        frame(left, top, right, bottom, BLACK);
        caption(label, left, top, right);
    }

    // A boxed text field.
    void field(int left, int top, int right, int bottom, const char *label)
    {
        body(left, top, right, bottom, FIELD_FACE);
        frame(left, top, right, bottom, BLACK);
        text(label, TEXT, left + 2, top + 2);
    }

    // Compares with the display surface; on a difference names the first pixels that differ.
    ::testing::AssertionResult matches_screen() const
    {
        int differences = 0;
        std::string first;
        for (int y = 0; y < h_; y++) {
            for (int x = 0; x < w_; x++) {
                Rgb want = at(x, y);
                Rgb got = screen_pixel(x, y);
                if (want == got)
                    continue;
                if (differences < 8)
                    first += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " +
                             describe(got) + " want " + describe(want) + ";";
                differences++;
            }
        }
        if (differences == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differences << " pixels differ:" << first;
    }

    static std::string describe(Rgb c)
    {
        return std::to_string(c.r) + "/" + std::to_string(c.g) + "/" + std::to_string(c.b);
    }

private:
    int w_, h_;
    std::vector<Rgb> pixels_;
};

// The ground a widget test draws its widget on: paints the screen with it and gives the
// picture of the ground alone.
const Rgb GROUND = {10, 40, 70};

inline Picture fresh_ground()
{
    paint_screen(GROUND);
    Picture expected;
    expected.fill(GROUND);
    return expected;
}

#endif
