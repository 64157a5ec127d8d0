// SDL and TrueType set-up, image loading, blits, and pixel, line, outline and bar drawing
// straight into the display surface.
#include "xgrafi.h"

#include "runtime_settings.h"

#include <SDL_image.h>
#include <stdint.h>
#include <stdio.h>

int init(int width, int height)
{
    apply_runtime_settings();
    if (SDL_Init(SDL_INIT_EVERYTHING) == -1)
        return 0;
    // Nothing here uses SDL timer callbacks, and the timer thread would wake every millisecond.
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    SCREEN_WIDTH = width;
    SCREEN_HEIGHT = height;
    screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, SDL_SWSURFACE);
    if (screen == nullptr)
        return 0;
    printf("Profundidad bit=%d  byte=%d\n", screen->format->BitsPerPixel, screen->format->BytesPerPixel);
    if (TTF_Init() == -1) {
        printf("TTF_Init: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

int load_files(const char *first, const char *second, const char *fontfile)
{
    const int FONT_POINTS = 20;
    if (first != nullptr) {
        background = load_image(first);
        if (background == nullptr)
            return 0;
    }
    if (second != nullptr) {
        dots = load_image(second);
        if (dots == nullptr)
            return 0;
    }
    if (fontfile != nullptr) {
        font = TTF_OpenFont(fontfile, FONT_POINTS);
        if (font == nullptr) {
            puts("Error cargando Font");
            return 0;
        }
    }
    return 1;
}

SDL_Surface *load_image(const char *filename)
{
    SDL_Surface *loaded = IMG_Load(filename);
    if (loaded == nullptr) {
        printf("Error al cargar %s\n", filename);
        return nullptr;
    }
    SDL_Surface *optimized = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    if (optimized != nullptr) {
        Uint32 cyan = SDL_MapRGB(optimized->format, 0, 255, 255);
        SDL_SetColorKey(optimized, SDL_SRCCOLORKEY, cyan);
    }
    return optimized;
}

void clean_up()
{
    SDL_FreeSurface(background);
    SDL_FreeSurface(dots);
    SDL_Quit();
}

void apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination)
{
    apply_surfaceB(x, y, source, destination, nullptr);
}

void apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination, SDL_Rect *clip)
{
    SDL_Rect offset;
    offset.x = (Sint16)x;
    offset.y = (Sint16)y;
    offset.w = 0;
    offset.h = 0;
    SDL_BlitSurface(source, clip, destination, &offset);
}

void setcolor(unsigned char r, unsigned char g, unsigned char b)
{
    ColorDefault.r = r;
    ColorDefault.g = g;
    ColorDefault.b = b;
}

static Uint32 map_color(SDL_Color color)
{
    return SDL_MapRGB(screen->format, color.r, color.g, color.b);
}

// Writes an already mapped value, least significant byte first. Pixels outside the surface
// are skipped, so no caller can write beyond the pixel memory.
static void write_pixel(int x, int y, Uint32 value)
{
    if (x < 0 || y < 0 || x >= screen->w || y >= screen->h)
        return;
    int bpp = screen->format->BytesPerPixel;
    if (bpp < 1 || bpp > 4)
        return;
    Uint8 *p = (Uint8 *)screen->pixels + y * screen->pitch + x * bpp;
    for (int i = 0; i < bpp; i++)
        p[i] = (Uint8)(value >> (8 * i));
}

// A full-screen mode larger than the window centres the surface in it, and only a locked
// surface's pixels point at that visible area: every primitive draws under a lock.
static bool lock_screen()
{
    return SDL_LockSurface(screen) == 0;
}

void putpixel(int x, int y, SDL_Color color)
{
    if (!lock_screen())
        return;
    write_pixel(x, y, map_color(color));
    SDL_UnlockSurface(screen);
}

void plot(int x, int y)
{
    putpixel(x, y, ColorDefault);
}

static void swap_int(int &a, int &b)
{
    int t = a;
    a = b;
    b = t;
}

// Puts the two ends of a run in order and cuts the run to 0 .. last.
static void clip_run(int &first, int &second, int last)
{
    if (first > second)
        swap_int(first, second);
    if (first < 0)
        first = 0;
    if (second > last)
        second = last;
}

static void vertical(int x, int y1, int y2, Uint32 value)
{
    clip_run(y1, y2, screen->h - 1);
    for (int y = y1; y <= y2; y++)
        write_pixel(x, y, value);
}

// Writes count pixels of BPP bytes each from p on, least significant byte first.
template <int BPP>
static void write_run(Uint8 *p, int count, Uint32 value)
{
    for (int n = 0; n < count; n++, p += BPP)
        for (int i = 0; i < BPP; i++)
            p[i] = (Uint8)(value >> (8 * i));
}

// A row of pixels from x1 to x2, both within the surface's columns: the row is checked and
// the address worked out once for the whole run rather than once per pixel.
static void write_row(int y, int x1, int x2, Uint32 value)
{
    if (y < 0 || y >= screen->h || x1 > x2)
        return;
    int bpp = screen->format->BytesPerPixel;
    Uint8 *p = (Uint8 *)screen->pixels + y * screen->pitch + x1 * bpp;
    int count = x2 - x1 + 1;
    switch (bpp) {
    case 1: write_run<1>(p, count, value); break;
    case 2: write_run<2>(p, count, value); break;
    case 3: write_run<3>(p, count, value); break;
    case 4: write_run<4>(p, count, value); break;
    default: break;
    }
}

static void horizontal(int y, int x1, int x2, Uint32 value)
{
    clip_run(x1, x2, screen->w - 1);
    write_row(y, x1, x2, value);
}

// Bresenham from the top end down; the spans and the error are 16-bit, exact for spans up
// to 32768 pixels.
static void slanted(int x1, int y1, int x2, int y2, Uint32 value)
{
    if (y1 > y2) {
        swap_int(x1, x2);
        swap_int(y1, y2);
    }
    // Unsigned differences: the same low 16 bits, and no overflow for ends far apart.
    uint16_t dx = (uint16_t)(x2 > x1 ? (unsigned)x2 - (unsigned)x1 : (unsigned)x1 - (unsigned)x2);
    uint16_t dy = (uint16_t)((unsigned)y2 - (unsigned)y1);
    int sx = x2 > x1 ? 1 : -1;
    int x = x1;
    int y = y1;
    uint16_t e = 0;
    write_pixel(x, y, value);
    if (dx > dy) {
        for (uint16_t i = 0; i < dx; i++) {
            x += sx;
            e = (uint16_t)(e + dy);
            if (e >= dx) {
                e = (uint16_t)(e - dx);
                y += 1;
            }
            write_pixel(x, y, value);
        }
    } else {
        for (uint16_t i = 0; i < dy; i++) {
            y += 1;
            e = (uint16_t)(e + dx);
            if (e >= dy) {
                e = (uint16_t)(e - dy);
                x += sx;
            }
            write_pixel(x, y, value);
        }
    }
}

// The colour is mapped once per line rather than once per pixel; the pixels are the same.
static void line_mapped(int x1, int y1, int x2, int y2, Uint32 value)
{
    if (x1 == x2)
        vertical(x1, y1, y2, value);
    else if (y1 == y2)
        horizontal(y1, x1, x2, value);
    else
        slanted(x1, y1, x2, y2, value);
}

void line(int x1, int y1, int x2, int y2)
{
    if (!lock_screen())
        return;
    line_mapped(x1, y1, x2, y2, map_color(ColorDefault));
    SDL_UnlockSurface(screen);
}

void box(int x1, int y1, int x2, int y2)
{
    if (x1 < 0)
        x1 = 0;
    if (y1 < 0)
        y1 = 0;
    if (x2 < 0)
        x2 = 0;
    if (y2 < 0)
        y2 = 0;
    if (!lock_screen())
        return;
    Uint32 value = map_color(ColorDefault);
    line_mapped(x1, y1, x2, y1, value);
    line_mapped(x2, y1, x2, y2, value);
    line_mapped(x2, y2, x1, y2, value);
    line_mapped(x1, y2, x1, y1, value);
    SDL_UnlockSurface(screen);
}

static int clip_coordinate(int v, int limit)
{
    if (v < 0)
        return 0;
    if (v >= limit)
        return limit - 1;
    return v;
}

void bar(int x1, int y1, int x2, int y2)
{
    if (x1 > x2)
        swap_int(x1, x2);
    if (y1 > y2)
        swap_int(y1, y2);
    x1 = clip_coordinate(x1, screen->w);
    x2 = clip_coordinate(x2, screen->w);
    y1 = clip_coordinate(y1, screen->h);
    y2 = clip_coordinate(y2, screen->h);
    if (!lock_screen())
        return;
    Uint32 value = map_color(ColorDefault);
    for (int y = y1; y < y2; y++)
        line_mapped(x1, y, x2, y, value);
    SDL_UnlockSurface(screen);
}
