// Marked runtime spot: what the program asks of SDL through the environment, decided from the
// SDL 1.2 it runs on, the user's own settings, the displays that answer and the scales of the
// Wayland compositor's outputs, and made before SDL_Init.
#include "runtime_settings.h"

#include "display_probe.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#ifndef _WIN32
#include <unistd.h>  // environ; Windows has it in stdlib.h
#endif

namespace {

struct Setting {
    const char *name;
    const char *assignment;
};

// sdl12-compat: left to itself SDL2 draws the window through an OpenGL renderer (mesa's
// llvmpipe where there is no GPU: some 100 MB and 30 threads) and, asked for its software
// renderer, still hands the window's pixels to an OpenGL texture; it connects to the sound
// server and checks for joysticks on every pass. The panel needs none of that.
const Setting LIGHT[] = {
    {"SDL_RENDER_DRIVER", "SDL_RENDER_DRIVER=software"},
    {"SDL_FRAMEBUFFER_ACCELERATION", "SDL_FRAMEBUFFER_ACCELERATION=0"},
    {"SDL_AUDIODRIVER", "SDL_AUDIODRIVER=dummy"},
    {"SDL_AUTO_UPDATE_JOYSTICKS", "SDL_AUTO_UPDATE_JOYSTICKS=0"},
};

// sdl12-compat in a Wayland session: SDL2 takes X11 whenever DISPLAY is set, or Wayland where
// the compositor has what SDL2 prefers; the program names the driver it has chosen. Through
// Xwayland a scaled output shows the window at a fraction of its size; SDL2's own Wayland
// driver knows the output's scale, but draws through OpenGL and GTK (some 110 MB, against
// some 14 MB through Xwayland).
const Setting WAYLAND_DRIVER = {"SDL_VIDEODRIVER", "SDL_VIDEODRIVER=wayland"};
const Setting X11_DRIVER = {"SDL_VIDEODRIVER", "SDL_VIDEODRIVER=x11"};

// sdl12-compat on Wayland: without its HiDPI mode the compositor scales the window up and
// blurs it; with it the panel is drawn at the output's scale, each pixel an exact block.
const Setting SHARP_SCALE[] = {
    {"SDL12COMPAT_HIGHDPI", "SDL12COMPAT_HIGHDPI=1"},
    {"SDL12COMPAT_SCALE_METHOD", "SDL12COMPAT_SCALE_METHOD=nearest"},
};

// Classic SDL 1.2 under Xwayland: full screen would switch the X server to the smallest video
// mode that holds the window, a mode Xwayland only emulates and compositors show stretched
// over the whole output, or blank. Without the mode change SDL keeps the desktop's mode and
// shows the panel unscaled at the centre of a black full screen, as on a plain X server.
const Setting NO_MODE_CHANGE = {"SDL_VIDEO_X11_VIDMODE", "SDL_VIDEO_X11_VIDMODE=0"};

const char *lookup(const char *const *env, const char *name)
{
    size_t length = strlen(name);
    for (; *env != nullptr; env++)
        if (strncmp(*env, name, length) == 0 && (*env)[length] == '=')
            return *env + length + 1;
    return nullptr;
}

// SDL reads an empty value as no choice, and so does the program.
bool user_set(const char *const *env, const char *name)
{
    const char *value = lookup(env, name);
    return value != nullptr && *value != '\0';
}

void add(const Setting &setting, const char *const *env, const char *settings[], int &count)
{
    if (!user_set(env, setting.name) && count < RUNTIME_SETTINGS_MAX)
        settings[count++] = setting.assignment;
}

// The user chose a list of drivers that starts with Wayland; SDL2 reads it in any case.
bool user_wayland_first(const char *const *env)
{
    const char *driver = lookup(env, WAYLAND_DRIVER.name);
    return strncasecmp(driver, "wayland", 7) == 0 && (driver[7] == '\0' || driver[7] == ',');
}

SdlRuntime linked_runtime()
{
    // sdl12-compat reports a patch level of 50 or more; classic SDL 1.2 ends at 15.
    const SDL_version *linked = SDL_Linked_Version();
    if (linked->major == 1 && linked->minor == 2 && linked->patch >= 50)
        return SDL_COMPAT;
    return SDL_CLASSIC;
}

// As the launcher's check waits for a display; the compositor's answer to the two round
// trips takes under a millisecond, and one that stays silent delays the start by this much.
const int X_TIMEOUT_MS = 1000;
const int SCALE_TIMEOUT_MS = 1000;

}  // namespace

DisplayPath display_path(SdlRuntime runtime, const char *const *env, const DisplayFacts &facts)
{
    if (user_set(env, WAYLAND_DRIVER.name))
        return PATH_USER;
    if (runtime == SDL_COMPAT && facts.wayland && (facts.scale != 1 || !facts.x))
        return PATH_WAYLAND;
    return facts.x ? PATH_X11 : PATH_NONE;
}

int runtime_settings(SdlRuntime runtime, const char *const *env, const DisplayFacts &facts,
                     const char *settings[RUNTIME_SETTINGS_MAX])
{
    int count = 0;
    if (runtime == SDL_CLASSIC) {
        if (facts.wayland)
            add(NO_MODE_CHANGE, env, settings, count);
        return count;
    }
    for (const Setting &setting : LIGHT)
        add(setting, env, settings, count);
    DisplayPath path = display_path(runtime, env, facts);
    if (path == PATH_X11)
        add(X11_DRIVER, env, settings, count);
    if (path == PATH_WAYLAND)
        add(WAYLAND_DRIVER, env, settings, count);
    if (path == PATH_WAYLAND || (path == PATH_USER && user_wayland_first(env)))
        for (const Setting &setting : SHARP_SCALE)
            add(setting, env, settings, count);
    return count;
}

bool wayland_socket_path(const char *const *env, char *path, size_t size)
{
    // An empty WAYLAND_DISPLAY names the runtime folder itself, where nothing listens.
    const char *name = lookup(env, "WAYLAND_DISPLAY");
    if (name == nullptr)
        name = "wayland-0";
    if (*name == '\0')
        return false;
    int length;
    if (*name == '/') {
        length = snprintf(path, size, "%s", name);
    } else {
        const char *dir = lookup(env, "XDG_RUNTIME_DIR");
        if (dir == nullptr || *dir != '/')
            return false;
        length = snprintf(path, size, "%s/%s", dir, name);
    }
    return length > 0 && (size_t)length < size;
}

bool parse_display(const char *name, char *host, size_t size, int *number)
{
    const char *slash = strrchr(name, '/');
    const char *rest = slash != nullptr ? slash + 1 : name;
    const char *colon = strrchr(rest, ':');
    if (colon == nullptr)
        return false;
    const char *digits = colon + 1;
    size_t count = strspn(digits, "0123456789");
    if (count == 0 || count > 9 || (digits[count] != '\0' && digits[count] != '.'))
        return false;
    size_t host_length = colon - rest;
    if (host_length > 0 && rest[host_length - 1] == ':')
        return false;
    const char *start = rest;
    bool unix_protocol = slash != nullptr && slash - name == 4 && strncmp(name, "unix", 4) == 0;
    if (unix_protocol || (host_length == 4 && strncmp(rest, "unix", 4) == 0))
        host_length = 0;
    if (host_length >= 2 && rest[0] == '[' && rest[host_length - 1] == ']') {
        start++;
        host_length -= 2;
    }
    if (host_length >= size)
        return false;
    memcpy(host, start, host_length);
    host[host_length] = '\0';
    *number = atoi(digits);
    return true;
}

void apply_runtime_settings()
{
    const char *const *env = environ;
    char path[WAYLAND_PATH_MAX];
    DisplayFacts facts = {false, false, 0};
    facts.wayland = wayland_socket_path(env, path, sizeof path) && socket_answers(path);
    SdlRuntime runtime = linked_runtime();
    // Only what the choice needs is asked: sdl12-compat's, where the user made none.
    if (runtime == SDL_COMPAT && !user_set(env, WAYLAND_DRIVER.name)) {
        facts.x = x_display_answers(lookup(env, "DISPLAY"), X_TIMEOUT_MS);
        if (facts.wayland && facts.x)
            facts.scale = output_scale(path, SCALE_TIMEOUT_MS);
    }
    const char *settings[RUNTIME_SETTINGS_MAX];
    int count = runtime_settings(runtime, env, facts, settings);
    for (int i = 0; i < count; i++)
        SDL_putenv(const_cast<char *>(settings[i]));
}
