// Prints the resident memory of the real panel before and after many full repaints and
// pressed looks, on the dummy video driver. The figures should stay flat: every draw renders
// its text anew and frees it after the blit.
// Usage: repaint_memory [repaints]   (run where the build put the font, e.g. the build directory)
#include "panel.h"
#include "radio.h"
#include "xgrafi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// VmRSS of this process in KiB, or -1 when /proc cannot tell.
static long resident_kib()
{
    FILE *status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status) != nullptr)
        if (strncmp(line, "VmRSS:", 6) == 0)
            kib = strtol(line + 6, nullptr, 10);
    fclose(status);
    return kib;
}

// One pass as the running program makes it: new field values, a press, the release's repaint.
static void one_pass(int i)
{
    canal = i % 211;
    frecuencia = 875 + i % 205;
    UpdateFields();
    bool quit = false;
    ClickPanel(144, 84, quit);
    Repaint();
}

int main(int argc, char *argv[])
{
    const int WARM_UP = 200;
    const int CHECKPOINTS = 4;
    long repaints = argc > 1 ? strtol(argv[1], nullptr, 10) : 20000;
    if (repaints < CHECKPOINTS)
        repaints = CHECKPOINTS;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!init(388, 138) || !load_files(nullptr, nullptr, QUIVALDOR_FONT)) {
        fprintf(stderr,
                "repaint_memory: no window or no " QUIVALDOR_FONT " in the working directory\n");
        return 1;
    }
    CreatePanel();
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 66, 115, 74));
    for (int i = 0; i < WARM_UP; i++)
        one_pass(i);
    long start = resident_kib();
    printf("repaints %8d  resident %7ld KiB (after warm-up)\n", 0, start);
    long done = 0;
    long last = start;
    for (int c = 1; c <= CHECKPOINTS; c++) {
        long until = repaints * c / CHECKPOINTS;
        for (; done < until; done++)
            one_pass((int)done);
        last = resident_kib();
        printf("repaints %8ld  resident %7ld KiB\n", done, last);
    }
    printf("growth over %ld repaints: %ld KiB (%.3f bytes per repaint)\n", done, last - start,
           (double)(last - start) * 1024.0 / (double)done);
    clean_up();
    return 0;
}
