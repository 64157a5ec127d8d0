// Marked runtime spot: what the program asks of SDL through the environment, decided from the
// SDL 1.2 it runs on, the user's own settings and the Wayland socket, and made before SDL_Init.
#include "runtime_settings.h"

#include <SDL.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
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

// sdl12-compat: SDL2 takes X11 whenever DISPLAY is set, which in a Wayland session is
// Xwayland, where a scaled output shows the window at a fraction of its size. SDL2's own
// Wayland driver knows the output's scale.
const Setting WAYLAND_DRIVER = {"SDL_VIDEODRIVER", "SDL_VIDEODRIVER=wayland"};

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

// The video driver sdl12-compat will use is Wayland: the user's choice, or the program's
// where the user made none and a compositor answers.
bool compat_on_wayland(const char *const *env, bool wayland, const char *settings[], int &count)
{
    if (!user_set(env, WAYLAND_DRIVER.name)) {
        if (!wayland)
            return false;
        add(WAYLAND_DRIVER, env, settings, count);
        return true;
    }
    // SDL2 takes a list of drivers to try in turn, in any case.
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

}  // namespace

int runtime_settings(SdlRuntime runtime, const char *const *env, bool wayland,
                     const char *settings[RUNTIME_SETTINGS_MAX])
{
    int count = 0;
    if (runtime == SDL_CLASSIC) {
        if (wayland)
            add(NO_MODE_CHANGE, env, settings, count);
        return count;
    }
    for (const Setting &setting : LIGHT)
        add(setting, env, settings, count);
    if (compat_on_wayland(env, wayland, settings, count))
        for (const Setting &setting : SHARP_SCALE)
            add(setting, env, settings, count);
    return count;
}

bool wayland_socket_path(const char *const *env, char *path, size_t size)
{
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
        if (dir == nullptr || *dir == '\0')
            return false;
        length = snprintf(path, size, "%s/%s", dir, name);
    }
    return length > 0 && (size_t)length < size;
}

// Marked platform spot: Windows has no Wayland.
bool socket_answers(const char *path)
{
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path)
        return false;
    strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return false;
    // A full backlog (EAGAIN) still means that somebody listens.
    bool answers = connect(fd, (struct sockaddr *)&address, sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return answers;
#endif
}

void apply_runtime_settings()
{
    const char *const *env = environ;
    char path[256];
    bool wayland = wayland_socket_path(env, path, sizeof path) && socket_answers(path);
    const char *settings[RUNTIME_SETTINGS_MAX];
    int count = runtime_settings(linked_runtime(), env, wayland, settings);
    for (int i = 0; i < count; i++)
        SDL_putenv(const_cast<char *>(settings[i]));
}
