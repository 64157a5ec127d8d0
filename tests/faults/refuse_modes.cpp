// Preloaded into the program by the fault runs: SDL grants the first video mode, as at
// start-up, and refuses every later one, the full-screen toggle included.
#include <SDL.h>
#include <dlfcn.h>

extern "C" SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    using SetVideoMode = SDL_Surface *(*)(int, int, int, Uint32);
    static SetVideoMode real = (SetVideoMode)dlsym(RTLD_NEXT, "SDL_SetVideoMode");
    static bool granted = false;
    if (granted) {
        SDL_SetError("video mode refused by the fault run");
        return nullptr;
    }
    granted = true;
    return real(width, height, bpp, flags);
}

extern "C" int SDL_WM_ToggleFullScreen(SDL_Surface *surface)
{
    (void)surface;
    return 0;
}
