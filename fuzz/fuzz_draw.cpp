// Fuzz target: the raster primitives and every widget's draw with arbitrary coordinates,
// colours and labels, on a small surface of 1 to 4 bytes per pixel.
#include "fuzz_script.h"

#include "objetos.h"
#include "xgrafi.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    SilenceStdout();
    Check(TTF_Init() == 0, "the TrueType engine starts");
    // Opened once and shared by all inputs, while the surface is made anew for each.
    font = TTF_OpenFont(QUIVALDOR_FUZZ_FONT, 20);
    Check(font != nullptr, "the font loads");
    return 0;
}

static SDL_Surface *make_surface(FuzzedDataProvider &input)
{
    // 15 and 16 bits both take two bytes per pixel but differ in their colour masks; the zero
    // masks below let SDL pick the layout for the depth.
    const int DEPTHS[] = {8, 15, 16, 24, 32};
    int depth = DEPTHS[input.ConsumeIntegralInRange<int>(0, 4)];
    int w = input.ConsumeIntegralInRange<int>(1, 40);
    int h = input.ConsumeIntegralInRange<int>(1, 30);
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, depth, 0, 0, 0, 0);
}

// A coordinate for a primitive: mostly near the surface, sometimes anywhere in an int.
static int coordinate(FuzzedDataProvider &input)
{
    if (input.ConsumeBool())
        return input.ConsumeIntegralInRange<int>(-64, 64);
    // Once the input has run out, ConsumeBool gives false and this gives the smallest int, so an
    // operation cut short still gets extreme coordinates.
    return input.ConsumeIntegral<int>();
}

// A widget's place and size: its constructor adds width to left and height to top, so these
// stay where the sums fit an int, far beyond any window.
static int widget_coordinate(FuzzedDataProvider &input)
{
    const int FAR = 1 << 20;
    if (input.ConsumeBool())
        return input.ConsumeIntegralInRange<int>(-64, 64);
    return input.ConsumeIntegralInRange<int>(-FAR, FAR);
}

// Each case builds its widget in its own block, so the widget is gone before the caller's text is.
// Widths and heights may be zero or negative, since they come from widget_coordinate.
static void draw_widget(int kind, int x, int y, int w, int h, const char *text, bool flag)
{
    switch (kind) {
    case 0: { TextoE field(x, y, w, h, text); field.Dibujar(); break; }
    case 1: { TextoS label(x, y, text); label.Dibujar(); label.DibujarColor(); break; }
    case 2: { Boton button(x, y, w, h, text); button.Dibujar(); button.DibujarDown(); break; }
    case 3: { Chequeo check(x, y, text, flag); check.Dibujar(); break; }
    case 4: { CBoton toggle(x, y, text, flag); toggle.Dibujar(); break; }
    // w doubles as the value, which can lie far beyond the -5 and 5 given to the constructor.
    case 5: { SpinBox spin(x, y, w, h, -5, 5, 1); spin.SetValue(w); spin.Dibujar(); break; }
    case 6: {
        SpinBoxS spin(x, y, w, h);
        spin.Append(text);
        spin.Append("two");
        spin.SetValue(flag ? 1 : 0);
        spin.Dibujar();
        break;
    }
    case 7: { Linea shape(x, y, w, h); shape.Dibujar(); break; }
    default: { Cuadrado shape(x, y, w, h); shape.Dibujar(); break; }
    }
}

// Operations 2 to 4 share the four coordinates read at the end, while 0, 1 and 5 return early
// because they take different input.
static void run_operation(FuzzedDataProvider &input)
{
    int op = input.ConsumeIntegralInRange<int>(0, 5);
    if (op == 0) {
        setcolor(input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>(),
                 input.ConsumeIntegral<uint8_t>());
        return;
    }
    if (op == 1) {
        plot(coordinate(input), coordinate(input));
        return;
    }
    if (op == 5) {
        int kind = input.ConsumeIntegralInRange<int>(0, 8);
        // Separate variables fix the order in which the input is read; the arguments of a single
        // call may be evaluated in any order, so the same input could then draw something else
        // under another compiler.
        int x = widget_coordinate(input);
        int y = widget_coordinate(input);
        int w = widget_coordinate(input);
        int h = widget_coordinate(input);
        bool flag = input.ConsumeBool();
        std::string text = input.ConsumeRandomLengthString(30);
        draw_widget(kind, x, y, w, h, text.c_str(), flag);
        return;
    }
    int x1 = coordinate(input);
    int y1 = coordinate(input);
    int x2 = coordinate(input);
    int y2 = coordinate(input);
    if (op == 2)
        line(x1, y1, x2, y2);
    else if (op == 3)
        box(x1, y1, x2, y2);
    else
        bar(x1, y1, x2, y2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int MAX_OPERATIONS = 64;
    FuzzedDataProvider input(data, size);
    screen = make_surface(input);
    if (screen == nullptr)
        return 0;
    for (int i = 0; i < MAX_OPERATIONS && input.remaining_bytes() > 0; i++)
        run_operation(input);
    SDL_FreeSurface(screen);
    // The global outlives this input, so it must not keep pointing at the freed surface.
    screen = nullptr;
    return 0;
}
