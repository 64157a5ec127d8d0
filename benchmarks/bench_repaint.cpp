// Benchmark: the time of a full Repaint beside the same pixels drawn with SDL's own calls
// (the thirteen text renders and blits, every fill and outline as SDL_FillRect, one flip).
// SDL's dummy video driver, so that only the drawing is measured. Prints a row of a
// Markdown table on standard error.
#include "panel.h"
#include "xgrafi.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

static double now_us()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct Rect {
    int left, top, right, bottom;
};

// The rectangles that the panel's buttons and fields fill and outline.
static const Rect BUTTONS[] = {{284, 104, 373, 128}, {284, 72, 373, 96}, {192, 72, 281, 96},
                               {100, 104, 189, 128}, {8, 104, 97, 128},  {100, 72, 189, 96},
                               {8, 72, 97, 96}};
static const Rect FIELDS[] = {{8, 6, 93, 30}, {8, 40, 93, 64}, {192, 40, 367, 64}};

static void fill(int left, int top, int right, int bottom, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Rect area = {(Sint16)left, (Sint16)top, (Uint16)(right - left + 1), (Uint16)(bottom - top + 1)};
    SDL_FillRect(screen, &area, SDL_MapRGB(screen->format, r, g, b));
}

static void outline(int left, int top, int right, int bottom, Uint8 r, Uint8 g, Uint8 b)
{
    fill(left, top, right, top, r, g, b);
    fill(right, top, right, bottom, r, g, b);
    fill(left, bottom, right, bottom, r, g, b);
    fill(left, top, left, bottom, r, g, b);
}

static void text(const char *label, SDL_Color color, int x, int y)
{
    SDL_Surface *rendered = TTF_RenderText_Solid(font, label, color);
    if (rendered == nullptr)
        return;
    apply_surface(x, y, rendered, screen);
    SDL_FreeSurface(rendered);
}

// The same pixels as Repaint, drawn with SDL's fills and the same text renders.
static void reference_repaint()
{
    for (const Rect &b : BUTTONS) {
        fill(b.left, b.top, b.right, b.bottom - 1, 230, 230, 230);
        outline(b.left + 2, b.top + 2, b.right - 2, b.bottom - 2, 150, 150, 150);
        outline(b.left + 1, b.top + 1, b.right - 1, b.bottom - 1, 100, 100, 100);
        outline(b.left, b.top, b.right, b.bottom, 0, 0, 0);
    }
    for (const Rect &f : FIELDS) {
        fill(f.left, f.top, f.right, f.bottom - 1, 200, 200, 255);
        outline(f.left, f.top, f.right, f.bottom, 0, 0, 0);
    }
    const char *captions[] = {"EXIT", "vol>", "<vol", ">", "<", ">>", "<<"};
    for (int i = 0; i < 7; i++)
        text(captions[i], textColor, BUTTONS[i].left + 30, BUTTONS[i].top + 2);
    text(Efrecuencia->label, textColor, 10, 8);
    text(Ecanal->label, textColor, 10, 42);
    text(Edevice->label, textColor, 194, 42);
    text("MHz", textColor, 100, 8);
    text("Canal", textColor, 100, 40);
    SDL_Color yellow = {253, 251, 7, 0};
    text("Quivaldor_SDLv", yellow, 192, 5);
    SDL_Flip(screen);
}

// The thirteen text renders and blits alone.
static void texts_only()
{
    const char *labels[] = {"EXIT", "vol>", "<vol", ">", "<", ">>", "<<", Efrecuencia->label,
                            Ecanal->label, Edevice->label, "MHz", "Canal", "Quivaldor_SDLv"};
    for (const char *label : labels)
        text(label, textColor, 100, 40);
}

// Mean time of one call over a batch of calls.
static double per_call_us(void (*draw)(), int calls)
{
    double start = now_us();
    for (int i = 0; i < calls; i++)
        draw();
    return (now_us() - start) / calls;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main()
{
    const int ROUNDS = 21;
    const int CALLS = 200;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    if (!init(388, 138) || !load_files(nullptr, nullptr, QUIVALDOR_FONT))
        return 1;
    CreatePanel();
    Edevice->Value("/dev/ttyUSB0");
    Ecanal->Value(160);
    Efrecuencia->Value(103.5f);
    Repaint();

    // Rounds alternate between the three, and the medians are compared.
    std::vector<double> repaint, reference, texts;
    for (int round = 0; round < ROUNDS; round++) {
        repaint.push_back(per_call_us(Repaint, CALLS));
        reference.push_back(per_call_us(reference_repaint, CALLS));
        texts.push_back(per_call_us(texts_only, CALLS));
    }
    double r = median(repaint), ref = median(reference), t = median(texts);

    FILE *out = stderr;
    fprintf(out, "| Repaint, one full panel (dummy video) | %.1f us | reference %.1f us "
                 "(13 text renders %.1f us) | <= 2x reference | %.2fx %s |\n",
            r, ref, t, r / ref, r <= 2 * ref ? "met" : "MISSED");
    return 0;
}
