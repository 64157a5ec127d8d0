// Drawing, text and hit tests of the widget family.
#include "objetos.h"

#include "xgrafi.h"

#include <stdio.h>

// Labels keep their first 19 characters and are always terminated.
static void set_label(char *label, const char *texto)
{
    // The text goes in as an argument of "%s" and not as the format, so a percent sign in a
    // caption is copied literally.
    snprintf(label, LABEL_SIZE, "%s", texto);
}

// Renders a text, blits it with its top-left corner at (x, y) and frees it again: no widget
// holds rendered text between draws.
static void draw_text(const char *text, SDL_Color color, int x, int y)
{
    SDL_Surface *rendered = TTF_RenderText_Solid(font, text, color);
    // Rendering can fail and give null. The text is then left out, and whatever box the widget has
    // already drawn stays as it is.
    if (rendered == nullptr)
        return;
    apply_surface(x, y, rendered, screen);
    SDL_FreeSurface(rendered);
}

// A caption centred horizontally in [left, right], 2 pixels below the top edge. When the
// caption cannot be measured it starts at the left edge.
static void draw_caption(const char *label, int left, int top, int right)
{
    // Rendering and measuring are separate calls that can fail separately: a failed measurement
    // still draws the caption, at the left edge, while a failed rendering draws nothing.
    SDL_Surface *rendered = TTF_RenderText_Solid(font, label, textColor);
    int w = 0;
    int h = 0;
    int offset = 0;
    if (TTF_SizeText(font, label, &w, &h) != 0) {
        printf("Error tamaño texto");
    } else {
        // For a box from 10 to 110 and a caption 41 pixels wide, this gives 50 - 20 = 30, so the
        // text starts at x = 40. A caption 120 pixels wide would give -10; the clamp to 0 keeps it
        // from starting left of the box, and it runs over on the right instead.
        offset = (right - left) / 2 - w / 2;
        if (offset < 0)
            offset = 0;
    }
    if (rendered == nullptr)
        return;
    apply_surface(left + offset, top + 2, rendered, screen);
    SDL_FreeSurface(rendered);
}

// The edges themselves do not count: between left 10 and right 110, x hits from 11 to 109. Two
// widgets that share an edge therefore never both claim a click on it.
static bool strictly_inside(int x, int y, int left, int top, int right, int bottom)
{
    return left < x && x < right && top < y && y < bottom;
}

// A filled rectangle with a black outline; the drawing colour is black afterwards.
static void draw_framed(Uint8 r, Uint8 g, Uint8 b, int left, int top, int right, int bottom)
{
    setcolor(r, g, b);
    bar(left, top, right, bottom);
    setcolor(0, 0, 0);
    box(left, top, right, bottom);
}

// The raised look shared by Boton and the true state of CBoton.
static void draw_raised(int left, int top, int right, int bottom)
{
    // The fill comes first because it would cover the frames. bar leaves out its bottom row, which
    // the outermost box then paints. The colour is shared drawing state, so it is set before each
    // shape, and black is what remains set afterwards.
    setcolor(230, 230, 230);
    bar(left, top, right, bottom);
    setcolor(150, 150, 150);
    box(left + 2, top + 2, right - 2, bottom - 2);
    setcolor(100, 100, 100);
    box(left + 1, top + 1, right - 1, bottom - 1);
    setcolor(0, 0, 0);
    box(left, top, right, bottom);
}

TextoE::TextoE(int x, int y, const char *texto) : TextoE(x, y, 100, 24, texto) {}

// w and h are distances between the edges, and box draws both edges, so a width of 100 covers 101
// columns.
TextoE::TextoE(int x, int y, int w, int h, const char *texto)
    : left(x), top(y), right(x + w), bottom(y + h)
{
    set_label(label, texto);
}

void TextoE::Value(int n)
{
    // Even the longest 32-bit value, -2147483648, takes 11 characters and fits uncut.
    snprintf(label, LABEL_SIZE, "%d", n);
}

void TextoE::Value(float f)
{
    // The value is rounded to two decimals, so 1.5 is shown as 1.50. Only the text is kept, not
    // the number.
    snprintf(label, LABEL_SIZE, "%.2f", (double)f);
}

void TextoE::Value(const char *texto)
{
    set_label(label, texto);
}

void TextoE::Dibujar()
{
    draw_framed(200, 200, 255, left, top, right, bottom);
    draw_text(label, textColor, left + 2, top + 2);
}

TextoS::TextoS(int x, int y, const char *texto) : left(x), top(y)
{
    set_label(label, texto);
}

// Nothing is filled beneath the text, so a caller that changes the label has to repaint the
// background first.
void TextoS::Dibujar()
{
    draw_text(label, textColor, left, top);
}

void TextoS::DibujarColor()
{
    draw_text(label, ColorDefault, left, top);
}

Boton::Boton(int x, int y, int w, int h, const char *texto)
    : left(x), top(y), right(x + w), bottom(y + h)
{
    set_label(label, texto);
}

Boton::Boton(int x, int y, const char *texto) : Boton(x, y, 100, 24, texto) {}

void Boton::Dibujar()
{
    draw_raised(left, top, right, bottom);
    draw_caption(label, left, top, right);
}

void Boton::DibujarDown()
{
    draw_framed(128, 128, 128, left, top, right, bottom);
    draw_caption(label, left, top, right);
}

bool Boton::get(int x, int y)
{
    return strictly_inside(x, y, left, top, right, bottom);
}

template <int WIDTH, int HEIGHT>
Conmutador<WIDTH, HEIGHT>::Conmutador(int x, int y, const char *texto, bool on)
    : left(x), top(y), right(x + WIDTH), bottom(y + HEIGHT), state(on)
{
    set_label(label, texto);
}

template <int WIDTH, int HEIGHT>
bool Conmutador<WIDTH, HEIGHT>::get(int x, int y)
{
    return strictly_inside(x, y, left, top, right, bottom);
}

template <int WIDTH, int HEIGHT>
void Conmutador<WIDTH, HEIGHT>::set(bool on)
{
    state = on;
}

template <int WIDTH, int HEIGHT>
bool Conmutador<WIDTH, HEIGHT>::value()
{
    return state;
}

template <>
void Chequeo::Dibujar()
{
    draw_framed(230, 230, 230, left, top, right, bottom);
    if (state) {
#ifndef _WIN32
        // The Linux build marks in red; the Windows build keeps the outline's black.
        setcolor(255, 0, 0);
#endif
        bar(left + 4, top + 4, right - 4, bottom - 4);
    }
    draw_text(label, textColor, right + 4, top);
}

template class Conmutador<16, 16>;

// The ends are kept in the order given, so left may be greater than right. line draws the same
// pixels from either end.
Linea::Linea(int x1, int y1, int x2, int y2) : left(x1), top(y1), right(x2), bottom(y2) {}

void Linea::Dibujar()
{
    line(left, top, right, bottom);
}

Cuadrado::Cuadrado(int x1, int y1, int x2, int y2) : left(x1), top(y1), right(x2), bottom(y2) {}

void Cuadrado::Dibujar()
{
    box(left, top, right, bottom);
}

#ifndef _WIN32
template <>
void CBoton::Dibujar()
{
    if (state) {
        draw_raised(left, top, right, bottom);
    } else {
        draw_framed(150, 150, 150, left, top, right, bottom);
        setcolor(250, 250, 250);
        box(left + 1, top + 1, right - 1, bottom - 1);
        setcolor(200, 200, 200);
        box(left + 2, top + 2, right - 2, bottom - 2);
    }
    draw_caption(label, left, top, right);
}

template class Conmutador<100, 24>;

const int ARROW_COLUMN = 18;  // drawn width of the arrow column
const int ARROW_HIT = 20;     // the hit area reaches one column further

// Fill, black outline, the arrow column and the text of both spin boxes.
static void draw_spin(int left, int top, int right, int bottom, SDL_Color fill, const char *text)
{
    draw_framed(fill.r, fill.g, fill.b, left, top, right, bottom);
    int mid = top + (bottom - top) / 2;
    int tip = left + ARROW_COLUMN / 2;
    line(left + ARROW_COLUMN, top, left + ARROW_COLUMN, bottom);
    line(left, mid, left + ARROW_COLUMN, mid);
    line(left, mid, tip, top);
    line(tip, top, left + ARROW_COLUMN, mid);
    line(left, mid, tip, bottom);
    line(tip, bottom, left + ARROW_COLUMN, mid);
    draw_text(text, textColor, left + ARROW_HIT, top + 2);
}

// 1 on the upper arrow, 2 on the lower one, 0 elsewhere; every edge is outside.
static int spin_hit(int left, int top, int bottom, int x, int y)
{
    // The half height is taken from the bottom, so an odd height rounds the other way than the
    // line in draw_spin: for 25 rows the split is row 13. The upper arrow then takes rows 1 to 12
    // and the lower one rows 14 to 24.
    int split = bottom - (bottom - top) / 2;
    if (!(left < x && x < left + ARROW_HIT))
        return 0;
    if (top < y && y < split)
        return 1;
    if (split < y && y < bottom)
        return 2;
    return 0;
}

SpinBox::SpinBox(int x, int y) : SpinBox(x, y, 50, 24, 0, 10, 1) {}

SpinBox::SpinBox(int x, int y, int w, int h, int min, int max, int stepping)
    : left(x), top(y), right(x + w), bottom(y + h), maximum(max), minimum(min), step(stepping),
      current(min)
{
}

// No range check is made here: in a box from 0 to 10, a value of 50 is drawn as 50, and an Increm
// right after it gives 10.
void SpinBox::SetValue(int v)
{
    current = v;
}

int SpinBox::GetValue()
{
    return current;
}

void SpinBox::Increm()
{
    current++;
    if (current > maximum)
        current = maximum;
}

void SpinBox::Decrem()
{
    current--;
    if (current < minimum)
        current = minimum;
}

int SpinBox::get(int x, int y)
{
    return spin_hit(left, top, bottom, x, y);
}

void SpinBox::Dibujar()
{
    char text[LABEL_SIZE];
    snprintf(text, sizeof text, "%d", current);
    SDL_Color fill = {200, 150, 255, 0};
    draw_spin(left, top, right, bottom, fill, text);
}

SpinBoxS::SpinBoxS(int x, int y) : SpinBoxS(x, y, 100, 24) {}

// items() sets every slot to null. count() depends on this, since it finds the end of the list by
// the first null slot.
SpinBoxS::SpinBoxS(int x, int y, int w, int h)
    : left(x), top(y), right(x + w), bottom(y + h), current(0), items()
{
}

int SpinBoxS::count()
{
    int n = 0;
    // The bound is tested before the slot is read, because a full list has no null at its end.
    while (n < SPIN_ITEMS && items[n] != nullptr)
        n++;
    return n;
}

// Only the pointer is stored, so the text must stay valid as long as the box may draw it. A text
// beyond the last slot is dropped without notice.
void SpinBoxS::Append(const char *texto)
{
    int n = count();
    if (n < SPIN_ITEMS)
        items[n] = texto;
}

void SpinBoxS::SetValue(int index)
{
    current = index;
}

int SpinBoxS::GetValue()
{
    return current;
}

// An index set outside the slots is brought back to the nearest end of the list.
static bool pull_into_list(int &current, int items)
{
    if (current >= 0 && current < SPIN_ITEMS)
        return false;
    int last = items > 0 ? items - 1 : 0;
    // With three texts, 20 becomes 2 and -4 becomes 0. An empty list gives 0.
    current = current < 0 ? 0 : last;
    return true;
}

void SpinBoxS::Increm()
{
    int n = count();
    // Pulling the index back uses up the call: from -4 the first Increm gives 0, the next one 1.
    if (pull_into_list(current, n))
        return;
    if (current < n - 1)
        current++;
}

void SpinBoxS::Decrem()
{
    if (pull_into_list(current, count()))
        return;
    if (current > 0)
        current--;
}

int SpinBoxS::get(int x, int y)
{
    return spin_hit(left, top, bottom, x, y);
}

void SpinBoxS::Dibujar()
{
    // The range is tested before the slot is read. With no text at the index nothing is drawn, not
    // even the frame, so an empty list leaves the screen untouched.
    if (current < 0 || current >= SPIN_ITEMS || items[current] == nullptr)
        return;
    char text[LABEL_SIZE];
    set_label(text, items[current]);
    SDL_Color fill = {150, 150, 255, 0};
    draw_spin(left, top, right, bottom, fill, text);
}
#endif
