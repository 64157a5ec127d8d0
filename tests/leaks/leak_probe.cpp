// Loses one block the way its argument names, so that the suite can see which leaks the
// sanitized run reports and which its suppressions hide:
//   ours     a block of our own, from new
//   surface  an SDL 1.2 surface that is never freed (on sdl12-compat SDL2 allocates it)
//   sdl2     a block from SDL2's own allocator (status 77 where SDL2 is not installed)
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// Holds the block until its last reference is dropped, so that the compiler keeps it.
void* volatile lost;

__attribute__((noinline)) void lose_a_block() {
    lost = new char[4096];
    lost = nullptr;
}

__attribute__((noinline)) void lose_a_surface() {
    lost = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 32, 32, 0, 0, 0, 0);
    lost = nullptr;
}

__attribute__((noinline)) int lose_an_sdl2_block() {
    // Loaded for good: a library unloaded before the leak check has no name in its report.
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW);
    if (!sdl2) {
        return 77;
    }
    auto sdl2_malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(sdl2, "SDL_malloc"));
    if (!sdl2_malloc) {
        return 77;
    }
    lost = sdl2_malloc(4096);
    lost = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* how = argc == 2 ? argv[1] : "";
    if (std::strcmp(how, "ours") == 0) {
        lose_a_block();
        return 0;
    }
    if (std::strcmp(how, "surface") == 0) {
        if (SDL_Init(0) != 0) {
            std::fprintf(stderr, "leak_probe: SDL_Init: %s\n", SDL_GetError());
            return 1;
        }
        lose_a_surface();
        SDL_Quit();
        return 0;
    }
    if (std::strcmp(how, "sdl2") == 0) {
        return lose_an_sdl2_block();
    }
    std::fprintf(stderr, "usage: leak_probe ours|surface|sdl2\n");
    return 2;
}
