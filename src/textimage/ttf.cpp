// Our TrueType text layer for the Windows build: the SDL_ttf calls the panel makes, on top
// of FreeType. Metrics, sizes and the one-colour rendering follow SDL_ttf 2.0's rules, so a
// text comes out with the same size and the same pixels as in the Linux build.
#include <SDL_ttf.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdlib.h>
#include <string.h>

namespace {

const int CHARACTERS = 256;  // texts are Latin-1: one byte, one character

// One character's box in whole pixels and its bitmap, one byte a pixel, 0 or 1.
struct Glyph {
    bool loaded;
    FT_UInt index;
    int minx, maxx, miny, maxy;
    int yoffset;  // rows from the top of the text to the bitmap's first row
    int advance;
    int width, rows, pitch;
    unsigned char *pixels;
};

FT_Library library = nullptr;
int init_count = 0;

// 26.6 fixed point to whole pixels.
int ceil_pixels(FT_Pos value)
{
    return (int)(((value + 63) & -64) / 64);
}

int floor_pixels(FT_Pos value)
{
    return (int)((value & -64) / 64);
}

}  // namespace

struct _TTF_Font {
    FT_Face face;
    int ascent;
    int descent;
    int height;
    int lineskip;
    bool kerning;
    Glyph glyphs[CHARACTERS];
};

namespace {

// Spreads FreeType's packed one-bit rows into one byte a pixel.
bool unpack_mono(const FT_Bitmap &source, Glyph &glyph)
{
    glyph.width = (int)source.width;
    glyph.rows = (int)source.rows;
    glyph.pitch = source.pitch * 8;
    if (glyph.rows == 0 || glyph.pitch <= 0)
        return true;
    glyph.pixels = (unsigned char *)calloc((size_t)glyph.pitch * glyph.rows, 1);
    if (glyph.pixels == nullptr)
        return false;
    for (int row = 0; row < glyph.rows; row++) {
        const unsigned char *from = source.buffer + row * source.pitch;
        unsigned char *to = glyph.pixels + row * glyph.pitch;
        for (int col = 0; col < glyph.width; col++)
            to[col] = (from[col / 8] >> (7 - col % 8)) & 1;
    }
    return true;
}

// The character's metrics and bitmap, loaded on first use.
Glyph *find_glyph(TTF_Font *font, unsigned char ch)
{
    Glyph &glyph = font->glyphs[ch];
    if (glyph.loaded)
        return &glyph;
    FT_Face face = font->face;
    glyph.index = FT_Get_Char_Index(face, ch);
    if (FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT) != 0) {
        TTF_SetError("Couldn't load glyph");
        return nullptr;
    }
    const FT_Glyph_Metrics &metrics = face->glyph->metrics;
    glyph.minx = floor_pixels(metrics.horiBearingX);
    glyph.maxx = glyph.minx + ceil_pixels(metrics.width);
    glyph.maxy = floor_pixels(metrics.horiBearingY);
    glyph.miny = glyph.maxy - ceil_pixels(metrics.height);
    glyph.yoffset = font->ascent - glyph.maxy;
    glyph.advance = ceil_pixels(metrics.horiAdvance);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0 ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO ||
        !unpack_mono(face->glyph->bitmap, glyph)) {
        TTF_SetError("Couldn't render glyph");
        return nullptr;
    }
    glyph.loaded = true;
    return &glyph;
}

// Pixels that the pair's kerning moves the second character.
int kerning(TTF_Font *font, FT_UInt previous, FT_UInt index)
{
    if (!font->kerning || previous == 0 || index == 0)
        return 0;
    FT_Vector delta;
    if (FT_Get_Kerning(font->face, previous, index, FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return (int)(delta.x >> 6);
}

void copy_glyph(SDL_Surface *text, const Glyph &glyph, int x)
{
    int width = glyph.width;
    if (width > glyph.maxx - glyph.minx)
        width = glyph.maxx - glyph.minx;
    for (int row = 0; row < glyph.rows; row++) {
        int y = row + glyph.yoffset;
        if (y < 0 || y >= text->h)
            continue;
        Uint8 *to = (Uint8 *)text->pixels + y * text->pitch;
        const unsigned char *from = glyph.pixels + row * glyph.pitch;
        for (int col = 0; col < width; col++) {
            int at = x + glyph.minx + col;
            if (at >= 0 && at < text->pitch)
                to[at] |= from[col];
        }
    }
}

void free_glyphs(TTF_Font *font)
{
    for (Glyph &glyph : font->glyphs)
        free(glyph.pixels);
}

}  // namespace

int TTF_Init(void)
{
    if (init_count == 0 && FT_Init_FreeType(&library) != 0) {
        TTF_SetError("Couldn't init FreeType engine");
        return -1;
    }
    init_count++;
    return 0;
}

int TTF_WasInit(void)
{
    return init_count;
}

void TTF_Quit(void)
{
    if (init_count > 0 && --init_count == 0) {
        FT_Done_FreeType(library);
        library = nullptr;
    }
}

TTF_Font *TTF_OpenFont(const char *file, int ptsize)
{
    if (init_count == 0) {
        TTF_SetError("Library not initialized");
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, file, 0, &face) != 0) {
        TTF_SetError("Couldn't open font file");
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, ptsize * 64, 0, 0) != 0) {
        TTF_SetError("Couldn't set font size");
        FT_Done_Face(face);
        return nullptr;
    }
    TTF_Font *font = (TTF_Font *)calloc(1, sizeof(TTF_Font));
    if (font == nullptr) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Fixed scale = face->size->metrics.y_scale;
    font->face = face;
    font->ascent = ceil_pixels(FT_MulFix(face->ascender, scale));
    font->descent = ceil_pixels(FT_MulFix(face->descender, scale));
    font->height = font->ascent - font->descent + 1;  // the baseline row counts too
    font->lineskip = ceil_pixels(FT_MulFix(face->height, scale));
    font->kerning = FT_HAS_KERNING(face);
    return font;
}

void TTF_CloseFont(TTF_Font *font)
{
    if (font == nullptr)
        return;
    free_glyphs(font);
    FT_Done_Face(font->face);
    free(font);
}

int TTF_FontHeight(const TTF_Font *font)
{
    return font->height;
}

int TTF_FontAscent(const TTF_Font *font)
{
    return font->ascent;
}

int TTF_FontDescent(const TTF_Font *font)
{
    return font->descent;
}

int TTF_FontLineSkip(const TTF_Font *font)
{
    return font->lineskip;
}

// The width runs from the leftmost ink to the furthest of ink and advance; the height is
// always the font's.
int TTF_SizeText(TTF_Font *font, const char *text, int *w, int *h)
{
    if (font == nullptr || text == nullptr) {
        TTF_SetError("Passed a NULL pointer");
        return -1;
    }
    int minx = 0;
    int maxx = 0;
    int x = 0;
    FT_UInt previous = 0;
    for (const char *at = text; *at != '\0'; at++) {
        const Glyph *glyph = find_glyph(font, (unsigned char)*at);
        if (glyph == nullptr)
            return -1;
        x += kerning(font, previous, glyph->index);
        if (x + glyph->minx < minx)
            minx = x + glyph->minx;
        int right = x + (glyph->advance > glyph->maxx ? glyph->advance : glyph->maxx);
        if (right > maxx)
            maxx = right;
        x += glyph->advance;
        previous = glyph->index;
    }
    if (w != nullptr)
        *w = maxx - minx;
    if (h != nullptr)
        *h = font->height;
    return 0;
}

// An 8-bit surface: index 0 is the colour key, index 1 the text colour.
SDL_Surface *TTF_RenderText_Solid(TTF_Font *font, const char *text, SDL_Color fg)
{
    int width = 0;
    int height = 0;
    if (TTF_SizeText(font, text, &width, &height) != 0)
        return nullptr;
    if (width == 0) {
        TTF_SetError("Text has zero width");
        return nullptr;
    }
    SDL_Surface *surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 8, 0, 0, 0, 0);
    if (surface == nullptr)
        return nullptr;
    memset(surface->pixels, 0, (size_t)surface->pitch * surface->h);
    SDL_Color *colors = surface->format->palette->colors;
    colors[0].r = (Uint8)(255 - fg.r);
    colors[0].g = (Uint8)(255 - fg.g);
    colors[0].b = (Uint8)(255 - fg.b);
    colors[1].r = fg.r;
    colors[1].g = fg.g;
    colors[1].b = fg.b;
    SDL_SetColorKey(surface, SDL_SRCCOLORKEY, 0);
    int x = 0;
    FT_UInt previous = 0;
    for (const char *at = text; *at != '\0'; at++) {
        const Glyph *glyph = find_glyph(font, (unsigned char)*at);
        if (glyph == nullptr) {
            SDL_FreeSurface(surface);
            return nullptr;
        }
        x += kerning(font, previous, glyph->index);
        // A first character that reaches left of its origin is moved right into view.
        if (at == text && glyph->minx < 0)
            x -= glyph->minx;
        copy_glyph(surface, *glyph, x);
        x += glyph->advance;
        previous = glyph->index;
    }
    return surface;
}
