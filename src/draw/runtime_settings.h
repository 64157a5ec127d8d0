// The settings init makes through the environment before SDL starts. Which ones depends on
// the SDL 1.2 the program runs on (classic SDL 1.2, or sdl12-compat over SDL2), on which
// displays answer and on the scales of the Wayland compositor's outputs; a variable the user
// has set is always left as it is. tests/display_cases.txt holds the display rule's cases,
// which the launcher's display check follows too.
#ifndef RUNTIME_SETTINGS_H
#define RUNTIME_SETTINGS_H

#include <stddef.h>

enum SdlRuntime { SDL_CLASSIC, SDL_COMPAT };

const int RUNTIME_SETTINGS_MAX = 8;

// A Unix socket's path with its closing NUL, as it fits in struct sockaddr_un.
const size_t WAYLAND_PATH_MAX = 108;

// What the program finds before SDL starts: whether a compositor answers at the Wayland
// socket, whether the X display in DISPLAY answers, and the largest scale among the
// compositor's outputs (1 with no outputs; 0 where it was not or could not be asked).
struct DisplayFacts {
    bool wayland;
    bool x;
    int scale;
};

// The video driver the panel runs on: the one the user chose in SDL_VIDEODRIVER, X11
// (Xwayland in a Wayland session), the compositor's own Wayland protocol, or none at all.
enum DisplayPath { PATH_USER, PATH_X11, PATH_WAYLAND, PATH_NONE };

// The path for this runtime in the environment env (a null-terminated list of "NAME=VALUE",
// as environ) with the displays found. sdl12-compat opens its own Wayland window where it
// has to be sharp (an output above scale 1, scales unknown) or where no X display answers;
// elsewhere the lighter X11 window through Xwayland, which looks the same.
DisplayPath display_path(SdlRuntime runtime, const char *const *env, const DisplayFacts &facts);

// The "NAME=VALUE" settings for this runtime in env with the displays found, in the order
// they are made. A variable with a non-empty value in env is never among them. Their number.
int runtime_settings(SdlRuntime runtime, const char *const *env, const DisplayFacts &facts,
                     const char *settings[RUNTIME_SETTINGS_MAX]);

// The socket a Wayland client of env connects to, as libwayland finds it: $WAYLAND_DISPLAY
// ("wayland-0" when unset, none when empty), under $XDG_RUNTIME_DIR (which must be an
// absolute path) unless absolute. False when env names none or it does not fit.
bool wayland_socket_path(const char *const *env, char *path, size_t size);

// The host ("" for a local display) and number of an X display name
// [PROTOCOL/][HOST]:NUMBER[.SCREEN]; false when it is no such name.
bool parse_display(const char *name, char *host, size_t size, int *number);

// Makes the settings for the SDL 1.2 the program is linked with, in its own environment.
void apply_runtime_settings();

#endif
