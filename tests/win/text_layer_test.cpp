// The Windows build's text layer against the real SDL_ttf on this machine: the same font at
// the panel's size must give the same sizes, the same pixels and the same colours.
#include "panel_colours.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The real library is loaded on its own, its symbols bound inside it, so that it and the
// layer linked into this test never call each other.
struct RealTtf {
    // The function pointers below lead into this library, so they are usable only while it stays
    // loaded.
    void *handle = nullptr;
    int (*Init)() = nullptr;
    TTF_Font *(*OpenFont)(const char *, int) = nullptr;
    int (*SizeText)(TTF_Font *, const char *, int *, int *) = nullptr;
    SDL_Surface *(*RenderText_Solid)(TTF_Font *, const char *, SDL_Color) = nullptr;
};

// F is deduced from the pointer being filled, so the cast takes its declared signature; nothing
// checks that against the library. A name that dlsym can't find leaves a null pointer.
template <typename F>
void bind(void *handle, F &function, const char *name)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
}

const int POINTS = 20;
const SDL_Color TEXT_COLOR = {TEXT.r, TEXT.g, TEXT.b, 0};

// The panel's captions, field texts and port names, and every printable character.
std::vector<std::string> panel_texts()
{
    std::vector<std::string> texts = {
        "EXIT", "vol>", "<vol", ">", "<", ">>", "<<", "Frecu", "Canal", "no Device", "MHz",
        "Quivaldor_SDLv", "0", "1", "161", "210", "-1", "103.50", "87.50", "108.00", "0.00",
        "com1", "com9", "\\\\.\\COM10", "\\\\.\\COM12", "AV Ty To Wa", "jjj ,_ gyp", " ",
        "  padded  "};
    std::string printable;
    // Runs from 32 to 126, so one string holds all 95 printable ASCII characters.
    for (char c = ' '; c <= '~'; c++)
        printable += c;
    texts.push_back(printable);
    return texts;
}

// Both fonts are opened once and shared by the tests. Each belongs to the library that opened it:
// real_font goes only to the functions in real, layer_font only to the directly linked TTF_
// functions.
class TextLayer : public ::testing::Test {
protected:
    static RealTtf real;
    static TTF_Font *real_font;
    static TTF_Font *layer_font;

    static void SetUpTestSuite()
    {
        // RTLD_LOCAL keeps the library's symbols out of the lookup for others, and RTLD_DEEPBIND
        // makes its own TTF_ calls find its own functions before the layer's of the same name.
        // RTLD_NOW makes an unresolved function fail here rather than in a later call.
        real.handle = dlopen(REAL_SDL_TTF, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        ASSERT_NE(real.handle, nullptr) << dlerror();
        bind(real.handle, real.Init, "TTF_Init");
        bind(real.handle, real.OpenFont, "TTF_OpenFont");
        bind(real.handle, real.SizeText, "TTF_SizeText");
        bind(real.handle, real.RenderText_Solid, "TTF_RenderText_Solid");
        // Has to come before the first call through these pointers, as a missed lookup shows up
        // only as null.
        ASSERT_TRUE(real.Init && real.OpenFont && real.SizeText && real.RenderText_Solid);
        ASSERT_EQ(real.Init(), 0);
        ASSERT_EQ(TTF_Init(), 0);
        real_font = real.OpenFont(FONT_FILE, POINTS);
        layer_font = TTF_OpenFont(FONT_FILE, POINTS);
        ASSERT_NE(real_font, nullptr);
        ASSERT_NE(layer_font, nullptr);
    }
};

RealTtf TextLayer::real;
TTF_Font *TextLayer::real_font = nullptr;
TTF_Font *TextLayer::layer_font = nullptr;

TEST_F(TextLayer, MeasuresLikeTheRealLibrary)
{
    for (const std::string &text : panel_texts()) {
        // The two pairs start from different values, so a call that reports success without
        // storing a size can't pass as equal.
        int real_w = -1, real_h = -1, layer_w = -2, layer_h = -2;
        ASSERT_EQ(real.SizeText(real_font, text.c_str(), &real_w, &real_h), 0);
        ASSERT_EQ(TTF_SizeText(layer_font, text.c_str(), &layer_w, &layer_h), 0);
        EXPECT_EQ(layer_w, real_w) << '"' << text << '"';
        EXPECT_EQ(layer_h, real_h) << '"' << text << '"';
    }
}

// Counts the pixels in which the two renderings' palette indices differ.
int differing_pixels(SDL_Surface *a, SDL_Surface *b)
{
    // The loops take their bounds from the first surface alone, so the caller must have checked
    // that both sizes match. Each row is found through its own surface's pitch, because row
    // padding may differ.
    int differ = 0;
    for (int y = 0; y < a->h; y++) {
        const Uint8 *row_a = (const Uint8 *)a->pixels + y * a->pitch;
        const Uint8 *row_b = (const Uint8 *)b->pixels + y * b->pitch;
        for (int x = 0; x < a->w; x++)
            differ += row_a[x] != row_b[x];
    }
    return differ;
}

// Counts nonzero palette indices in an 8-bit surface; in solid rendering index 0 is the
// background.
int ink_pixels(SDL_Surface *s)
{
    int ink = 0;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            ink += ((const Uint8 *)s->pixels)[y * s->pitch + x] != 0;
    return ink;
}

TEST_F(TextLayer, RendersTheSamePixelsInTheSameColours)
{
    for (const std::string &text : panel_texts()) {
        SCOPED_TRACE('"' + text + '"');
        SDL_Surface *expected = real.RenderText_Solid(real_font, text.c_str(), TEXT_COLOR);
        SDL_Surface *actual = TTF_RenderText_Solid(layer_font, text.c_str(), TEXT_COLOR);
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(actual, nullptr);
        // The depth and size checks must stop the test before the pixel comparison, which reads
        // one byte per pixel and uses one surface's bounds for both.
        ASSERT_EQ(actual->format->BitsPerPixel, 8);
        ASSERT_EQ(actual->w, expected->w);
        ASSERT_EQ(actual->h, expected->h);
        EXPECT_EQ(differing_pixels(actual, expected), 0);
        // Two blank renderings would also compare as equal, so a text with a visible character
        // must leave ink. The text of a single space is exempt.
        if (text.find_first_not_of(' ') != std::string::npos) {
            EXPECT_GT(ink_pixels(actual), 0);
        }
        // Equal indices say nothing about colour, so the background entry 0 and the text entry 1
        // are compared as well.
        for (int i = 0; i < 2; i++) {
            const SDL_Color &want = expected->format->palette->colors[i];
            const SDL_Color &got = actual->format->palette->colors[i];
            EXPECT_EQ(got.r, want.r);
            EXPECT_EQ(got.g, want.g);
            EXPECT_EQ(got.b, want.b);
        }
        // The mask limits the comparison to the colour key bit; other surface flags may differ.
        EXPECT_EQ(actual->flags & SDL_SRCCOLORKEY, expected->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(actual->format->colorkey, expected->format->colorkey);
        SDL_FreeSurface(expected);
        SDL_FreeSurface(actual);
    }
}

TEST_F(TextLayer, AnEmptyTextRendersNothing)
{
    int w = -1, h = -1;
    EXPECT_EQ(TTF_SizeText(layer_font, "", &w, &h), 0);
    EXPECT_EQ(w, 0);
    // An empty text has no width but still the font's full height.
    EXPECT_EQ(h, TTF_FontHeight(layer_font));
    // Null is the expected answer here and not a fault, so code that draws a possibly empty text
    // has to check for it before using the surface.
    EXPECT_EQ(real.RenderText_Solid(real_font, "", TEXT_COLOR), nullptr);
    EXPECT_EQ(TTF_RenderText_Solid(layer_font, "", TEXT_COLOR), nullptr);
}

TEST_F(TextLayer, AMissingFontFileGivesNoFont)
{
    EXPECT_EQ(TTF_OpenFont("no-such-font.ttf", POINTS), nullptr);
}

}  // namespace
