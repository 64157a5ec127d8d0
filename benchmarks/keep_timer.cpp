// Benchmark helper, preloaded into the panel for its "before" idle figure: lets the program
// start exactly as it does, but ignores its request to shut SDL's timer subsystem down, so
// that the timer thread keeps running as it did before the program asked.
#include <SDL.h>
#include <dlfcn.h>

extern "C" void SDL_QuitSubSystem(Uint32 flags)
{
    using QuitSubSystem = void (*)(Uint32);
    static QuitSubSystem real = (QuitSubSystem)dlsym(RTLD_NEXT, "SDL_QuitSubSystem");
    if (flags == SDL_INIT_TIMER)
        return;
    real(flags);
}
