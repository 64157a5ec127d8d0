// Windows has neither Wayland nor X: nothing answers.
#include "display_probe.h"

bool socket_answers(const char *path)
{
    (void)path;
    return false;
}

bool x_display_answers(const char *name, int timeout_ms)
{
    (void)name;
    (void)timeout_ms;
    return false;
}

int output_scale(const char *path, int timeout_ms)
{
    (void)path;
    (void)timeout_ms;
    return 0;
}
