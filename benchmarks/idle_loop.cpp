// Benchmark helper: the smallest SDL program with the panel's loop, for the idle figures.
// SDL starts with every subsystem as the panel does; with "notimer" the timer subsystem is
// shut down again at once, with "timer" its thread keeps running. Then a 388 x 138 window
// and SDL_Delay(20) with an event poll until the window is closed or the process killed.
// With "sleep" it starts nothing and only sleeps 20 ms at a time: what waking up 50 times
// a second costs on this machine, the floor of any program with the panel's pace.
#include <SDL.h>
#include <string.h>

#include <chrono>
#include <thread>

int main(int argc, char *argv[])
{
    const char *variant = argc > 1 ? argv[1] : "notimer";
    if (strcmp(variant, "sleep") == 0)
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool keep_timer = strcmp(variant, "timer") == 0;
    if (SDL_Init(SDL_INIT_EVERYTHING) == -1)
        return 1;
    if (!keep_timer)
        SDL_QuitSubSystem(SDL_INIT_TIMER);
    if (SDL_SetVideoMode(388, 138, 32, SDL_SWSURFACE) == nullptr)
        return 1;
    SDL_WM_SetCaption(keep_timer ? "idle_loop timer" : "idle_loop notimer", nullptr);
    SDL_Event event;
    bool quit = false;
    while (!quit) {
        SDL_Delay(20);
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT)
                quit = true;
    }
    SDL_Quit();
    return 0;
}
