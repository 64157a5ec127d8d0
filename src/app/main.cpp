// The control panel for the FM radio board: start-up, the main loop, the panel's widgets,
// the full repaint and the click handling, and the program's shared globals.
#include "panel.h"
#include "port.h"
#include "radio.h"
#include "xgrafi.h"

#include <SDL.h>
#include <stdio.h>

// Shared drawing state.
SDL_Surface *screen = nullptr;
TTF_Font *font = nullptr;
SDL_Color textColor = {25, 25, 25, 0};
SDL_Surface *background = nullptr;
SDL_Surface *dots = nullptr;
int SCREEN_WIDTH = 800;
int SCREEN_HEIGHT = 600;
int SCREEN_BPP = 32;
SDL_Color ColorDefault = {0, 0, 0, 0};

SDL_Event event;

// The panel's widgets, created once at start-up and never freed.
Boton *Bexit, *Bvolmas, *Bvolmenos, *Bsintoniamas, *Bsintoniamenos, *Bbuscarmas, *Bbuscarmenos;
TextoE *Efrecuencia, *Ecanal, *Edevice;
TextoS *Shercios, *Scanal, *Snombre;

// The font file that the build copies next to the program (setam.ttf; seta.ttf on Windows),
// loaded from the working directory.
static const char *FONT_FILE = QUIVALDOR_FONT;

static const int WINDOW_WIDTH = 388;
static const int WINDOW_HEIGHT = 138;
static const int CHANNEL_MIN = 0;
static const int CHANNEL_MAX = 210;

void CreatePanel()
{
    Bexit = new Boton(284, 104, 89, 24, "EXIT");
    Bvolmas = new Boton(284, 72, 89, 24, "vol>");
    Bvolmenos = new Boton(192, 72, 89, 24, "<vol");
    Bsintoniamas = new Boton(100, 104, 89, 24, ">");
    Bsintoniamenos = new Boton(8, 104, 89, 24, "<");
    Bbuscarmenos = new Boton(8, 72, 89, 24, "<<");
    Bbuscarmas = new Boton(100, 72, 89, 24, ">>");
    Efrecuencia = new TextoE(8, 6, 85, 24, "Frecu");
    Ecanal = new TextoE(8, 40, 85, 24, "Canal");
    Edevice = new TextoE(192, 40, 175, 24, "no Device");
    Shercios = new TextoS(100, 8, "MHz");
    Scanal = new TextoS(100, 40, "Canal");
    Snombre = new TextoS(192, 5, "Quivaldor_SDLv");
}

void Repaint()
{
    if (screen == nullptr)
        return;  // no video mode could be had; the loop is on its way out
    SDL_WM_SetCaption("Quivaldor_sdl", nullptr);
    apply_surface(0, 0, background, screen);
    Objetos *in_order[] = {Bexit,        Bvolmas,     Bvolmenos, Bsintoniamas,
                           Bsintoniamenos, Bbuscarmas, Bbuscarmenos, Efrecuencia,
                           Ecanal,       Edevice,     Shercios,  Scanal};
    for (Objetos *widget : in_order)
        widget->Dibujar();
    setcolor(253, 251, 7);
    Snombre->DibujarColor();
    SDL_Flip(screen);
}

// Sends the channel command for the current channel number.
static void send_channel()
{
    snprintf(VARI, sizeof VARI, "ncanal=%d\n", canal);
    PrintSerial(VARI);
}

// Performs the action of one button and shows it pressed; false when nothing was hit.
static bool press_button(int x, int y, bool &quit)
{
    if (Bexit->get(x, y)) {
        quit = true;
        return true;
    }
    Boton *pressed = nullptr;
    if (Bvolmas->get(x, y)) {
        PrintSerial("volume+\n");
        pressed = Bvolmas;
    } else if (Bvolmenos->get(x, y)) {
        PrintSerial("volume-\n");
        pressed = Bvolmenos;
    } else if (Bsintoniamas->get(x, y)) {
        if (canal < CHANNEL_MAX)
            canal++;
        send_channel();
        pressed = Bsintoniamas;
    } else if (Bsintoniamenos->get(x, y)) {
        if (canal > CHANNEL_MIN)
            canal--;
        send_channel();
        pressed = Bsintoniamenos;
    } else if (Bbuscarmas->get(x, y)) {
        PrintSerial("buscar+\n");
        pressed = Bbuscarmas;
    } else if (Bbuscarmenos->get(x, y)) {
        PrintSerial("buscar-\n");
        pressed = Bbuscarmenos;
    } else {
        return false;
    }
    if (screen != nullptr)
        pressed->DibujarDown();
    return true;
}

void ClickPanel(int x, int y, bool &quit)
{
    if (press_button(x, y, quit) && screen != nullptr)
        SDL_Flip(screen);
}

void UpdateFields()
{
    Ecanal->Value(canal);
    Efrecuencia->Value((float)(frecuencia / 10.0));
}

// Paints the background colour over the whole window: false when the first flip fails.
static bool paint_background()
{
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 66, 115, 74));
    return SDL_Flip(screen) != -1;
}

// Reopens the port on which the radio answered and shows it in the value fields. When the
// reopen fails (the board went away, or another program took the port in the meantime) the
// device field keeps "no Device", and a port left open but unconfigured is closed, so the
// panel never claims a port that it cannot use.
static void connect_radio(int found)
{
    if (found == -1) {
        printf("No RADIO %d\n", found);
        return;
    }
    MODEMDEVICE = myport[found];
    if (PortIsOpen())
        CloseRs232();
    if (IniRs232() == 0) {
        Edevice->Value(MODEMDEVICE);
    } else {
        CloseRs232();
        printf("Radio port %s could not be reopened\n", MODEMDEVICE);
    }
    UpdateFields();
}

// Re-creates the video mode; when it is refused, falls back to the windowed mode. False
// when no mode can be had at all.
static bool set_mode(Uint32 flags)
{
    SDL_Surface *mode = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, flags);
    if (mode == nullptr && flags != 0)
        mode = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, 0);
    screen = mode;
    if (mode == nullptr) {
        printf("No video mode %dx%d: %s\n", SCREEN_WIDTH, SCREEN_HEIGHT, SDL_GetError());
        return false;
    }
    return true;
}

// Marked platform spot: F1 toggles full-screen on Linux and always asks for it on Windows.
static bool full_screen()
{
#ifdef _WIN32
    return set_mode(SDL_FULLSCREEN);
#else
    SDL_WM_ToggleFullScreen(screen);
    return true;
#endif
}

static void handle_key(SDLKey key, bool &quit)
{
    bool have_mode = true;
    switch (key) {
    case SDLK_ESCAPE:
        quit = true;
        return;
    case SDLK_r:
        break;
    case SDLK_F1:
        have_mode = full_screen();
        break;
    case SDLK_F2:
        have_mode = set_mode(0);
        break;
    default:
        return;
    }
    if (have_mode)
        Repaint();
    else
        quit = true;
}

// Shows again what the screen holds where the window was exposed. Classic SDL 1.2 redraws
// an exposed window by itself; sdl12-compat leaves it to the program, and a desktop that
// shows the window only after the panel has drawn (kwin 6 grows its frame from 1 x 1 pixel
// once the window is mapped) would otherwise show it black until the next repaint.
static void present_again()
{
    if (screen != nullptr)
        SDL_Flip(screen);
}

static void handle_event(bool &quit)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        handle_key(event.key.keysym.sym, quit);
        break;
    case SDL_MOUSEBUTTONDOWN:
        ClickPanel(event.button.x, event.button.y, quit);
        break;
    case SDL_MOUSEBUTTONUP:
        Repaint();
        break;
    case SDL_QUIT:
        quit = true;
        break;
    case SDL_VIDEOEXPOSE:
        present_again();
        break;
    default:
        break;
    }
}

static void main_loop()
{
    const int PASS_MS = 20;
    bool quit = false;
    while (!quit) {
        SDL_Delay(PASS_MS);
        MiTimer();
        while (SDL_PollEvent(&event)) {
            UpdateFields();
            handle_event(quit);
        }
    }
}

static void shut_down()
{
    const int FAREWELL_MS = 500;
    PrintSerial("volume=0\n");
    clean_up();
    SDL_Delay(FAREWELL_MS);
}

int main(int argc, char *argv[])
{
    (void)argc;
    (void)argv;
    // Diagnostics show up line by line, also when standard output is a pipe or a file. A
    // size of 0 is refused by the Windows C runtime, hence BUFSIZ.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (!init(WINDOW_WIDTH, WINDOW_HEIGHT))
        return 1;
    if (!paint_background())
        return 3;
    if (!load_files(nullptr, nullptr, FONT_FILE))
        return 2;
    CreatePanel();
    Repaint();
    connect_radio(SearchPort());
    Repaint();
    main_loop();
    shut_down();
    return 0;
}
