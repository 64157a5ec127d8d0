// Stands in front of SDL's own SDL_Flip for the code linked into the test binary, counts the
// call and passes it on.
#include "flip_counter.h"

#include <SDL.h>
#include <dlfcn.h>

int flip_count = 0;

extern "C" int SDL_Flip(SDL_Surface *surface)
{
    using Flip = int (*)(SDL_Surface *);
    static Flip real = reinterpret_cast<Flip>(dlsym(RTLD_NEXT, "SDL_Flip"));
    flip_count++;
    return real != nullptr ? real(surface) : -1;
}
