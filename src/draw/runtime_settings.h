// The settings init makes through the environment before SDL starts. Which ones depends on
// the SDL 1.2 the program runs on (classic SDL 1.2, or sdl12-compat over SDL2) and on whether
// a Wayland compositor is there; a variable the user has set is always left as it is.
#ifndef RUNTIME_SETTINGS_H
#define RUNTIME_SETTINGS_H

#include <stddef.h>

enum SdlRuntime { SDL_CLASSIC, SDL_COMPAT };

const int RUNTIME_SETTINGS_MAX = 8;

// The "NAME=VALUE" settings for this runtime in the environment env (a null-terminated list
// of "NAME=VALUE", as environ), wayland telling whether a compositor answers, in the order
// they are made. A variable with a non-empty value in env is never among them. Their number.
int runtime_settings(SdlRuntime runtime, const char *const *env, bool wayland,
                     const char *settings[RUNTIME_SETTINGS_MAX]);

// The socket a Wayland client of env connects to: $WAYLAND_DISPLAY ("wayland-0" when unset),
// under $XDG_RUNTIME_DIR unless absolute. False when env names none or it does not fit.
bool wayland_socket_path(const char *const *env, char *path, size_t size);

// True when a process listens on the Unix stream socket at path.
bool socket_answers(const char *path);

// Makes the settings for the SDL 1.2 the program is linked with, in its own environment.
void apply_runtime_settings();

#endif
