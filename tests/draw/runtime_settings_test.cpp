// What init asks of SDL before SDL starts: the settings for each SDL 1.2 (classic, or
// sdl12-compat over SDL2) in a given environment with and without a Wayland compositor, where
// a Wayland client looks for the compositor, and the settings init really makes on the dummy
// video driver. A value of the user's is kept, and an empty one counts as none.
#include "runtime_settings.h"
#include "xgrafi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// sdl12-compat's library file carries its own version, libSDL-1.2.so.1.2.NN; the classic
// one is libSDL-1.2.so.0.11.N.
bool loaded_sdl_is_compat()
{
    // dladdr names the shared object that holds the address of SDL_Init, so the answer comes from
    // the library really loaded and not from the headers used to build the test.
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&SDL_Init), &info) == 0 || info.dli_fname == nullptr)
        return false;
    char path[PATH_MAX];
    // The loader opens SDL through a symbolic link whose name can be the same for both libraries.
    // Resolving the link gives the real file name, the one that carries the version.
    if (realpath(info.dli_fname, path) == nullptr)
        return false;
    return std::string(path).find("libSDL-1.2.so.1.2.") != std::string::npos;
}

// A null from getenv must not reach std::string, so an absent variable reads as "(unset)". A
// variable that is set but empty still reads as "", which keeps the two states apart in a failure
// message.
std::string value(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr ? v : "(unset)";
}

using Strings = std::vector<std::string>;

// Runs runtime_settings on a made-up environment, so the real one plays no part. The pointers in
// list lead into env, which must outlive the call; the results are copied into strings before env
// goes away.
Strings decided(SdlRuntime runtime, Strings env, bool wayland)
{
    std::vector<const char *> list;
    for (const std::string &entry : env)
        list.push_back(entry.c_str());
    // The list ends with a null pointer, as environ does; no length is passed.
    list.push_back(nullptr);
    const char *settings[RUNTIME_SETTINGS_MAX];
    int count = runtime_settings(runtime, list.data(), wayland, settings);
    return Strings(settings, settings + count);
}

// What sdl12-compat gets whatever the video driver, as long as the user has set none of the four.
// The order counts, because the tests compare whole vectors.
const Strings LIGHT = {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0",
                       "SDL_AUDIODRIVER=dummy", "SDL_AUTO_UPDATE_JOYSTICKS=0"};

// The extra settings go after the light ones, the order in which runtime_settings must return
// them.
Strings light_and(Strings more)
{
    Strings all = LIGHT;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// One row of the decision table. An empty expected list means that init would have nothing to set.
struct Case {
    const char *what;
    SdlRuntime runtime;
    Strings env;
    bool wayland;
    Strings expected;
};

TEST(RuntimeSettings, DecidedByRuntimeUserSettingsAndWayland)
{
    // The scaling pair goes with the Wayland driver, whether the user or the program picked it.
    // When the program picks it, the driver setting comes before the pair, so a compat run in a
    // Wayland session with nothing set by the user yields 4 + 1 + 2 = 7 settings.
    const Strings sharp = {"SDL12COMPAT_HIGHDPI=1", "SDL12COMPAT_SCALE_METHOD=nearest"};
    const Strings native = light_and({"SDL_VIDEODRIVER=wayland", sharp[0], sharp[1]});
    // For a driver list the first name decides, in upper or lower case: "Wayland,x11" gets the
    // scaling pair and "x11,wayland" does not. Names must match whole, so "waylandish" is another
    // driver, and SDL_VIDEODRIVERS is another variable that leaves the driver unset.
    const Case cases[] = {
        {"classic, plain X", SDL_CLASSIC, {}, false, {}},
        {"classic, Wayland session", SDL_CLASSIC, {}, true, {"SDL_VIDEO_X11_VIDMODE=0"}},
        {"classic, user wants mode changes", SDL_CLASSIC, {"SDL_VIDEO_X11_VIDMODE=1"}, true, {}},
        {"classic, empty value", SDL_CLASSIC, {"SDL_VIDEO_X11_VIDMODE="}, true,
         {"SDL_VIDEO_X11_VIDMODE=0"}},
        {"classic, Wayland driver asked for", SDL_CLASSIC, {"SDL_VIDEODRIVER=wayland"}, false, {}},
        {"compat, plain X", SDL_COMPAT, {"DISPLAY=:0"}, false, LIGHT},
        {"compat, Wayland session", SDL_COMPAT, {"DISPLAY=:0"}, true, native},
        {"compat, empty driver", SDL_COMPAT, {"SDL_VIDEODRIVER="}, true, native},
        {"compat, user chose X11", SDL_COMPAT, {"SDL_VIDEODRIVER=x11"}, true, LIGHT},
        {"compat, user chose Wayland", SDL_COMPAT, {"SDL_VIDEODRIVER=wayland"}, false,
         light_and(sharp)},
        {"compat, user's list, Wayland first", SDL_COMPAT, {"SDL_VIDEODRIVER=Wayland,x11"}, true,
         light_and(sharp)},
        {"compat, user's list, X11 first", SDL_COMPAT, {"SDL_VIDEODRIVER=x11,wayland"}, true,
         LIGHT},
        {"compat, a driver named alike", SDL_COMPAT, {"SDL_VIDEODRIVER=waylandish"}, true, LIGHT},
        {"compat, user's own scaling", SDL_COMPAT,
         {"SDL12COMPAT_HIGHDPI=0", "SDL12COMPAT_SCALE_METHOD=linear"}, true,
         light_and({"SDL_VIDEODRIVER=wayland"})},
        {"compat, user's own renderer and sound", SDL_COMPAT,
         {"SDL_RENDER_DRIVER=opengl", "SDL_AUDIODRIVER=pipewire"}, false,
         {"SDL_FRAMEBUFFER_ACCELERATION=0", "SDL_AUTO_UPDATE_JOYSTICKS=0"}},
        {"compat, a name that only starts alike", SDL_COMPAT, {"SDL_VIDEODRIVERS=x11"}, true,
         native},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decided(c.runtime, c.env, c.wayland), c.expected) << c.what;
}

TEST(RuntimeSettings, WaylandSocketPathAsAClientFindsIt)
{
    struct PathCase {
        Strings env;
        const char *expected;  // null: no socket to look for
    };
    // With "/run/user/1000/" in front, this name makes a path of 315 characters, far beyond the
    // 108-byte buffer below. The call must then report no path rather than a shortened one.
    const std::string long_name(300, 'w');
    // An absolute WAYLAND_DISPLAY is the whole path and needs no runtime directory; a relative one
    // is joined to XDG_RUNTIME_DIR. Unset, it falls back to wayland-0, but set and empty it gives
    // no path at all.
    const PathCase cases[] = {
        {{"XDG_RUNTIME_DIR=/run/user/1000"}, "/run/user/1000/wayland-0"},
        {{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-1"}, "/run/user/1000/wayland-1"},
        {{"WAYLAND_DISPLAY=/tmp/session/display"}, "/tmp/session/display"},
        {{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=/tmp/w"}, "/tmp/w"},
        {{}, nullptr},
        {{"WAYLAND_DISPLAY=wayland-0"}, nullptr},
        {{"XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY=wayland-0"}, nullptr},
        {{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY="}, nullptr},
        {{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=" + long_name}, nullptr},
    };
    for (const PathCase &c : cases) {
        std::vector<const char *> env;
        for (const std::string &entry : c.env)
            env.push_back(entry.c_str());
        env.push_back(nullptr);
        char path[108];
        bool found = wayland_socket_path(env.data(), path, sizeof path);
        // The last entry labels the row. The empty environment needs its own label, since back()
        // on an empty vector is undefined.
        std::string where = c.env.empty() ? "(empty environment)" : c.env.back();
        if (c.expected == nullptr) {
            EXPECT_FALSE(found) << where;
        } else {
            // The buffer starts uninitialised, so the path may be compared only after a success; a
            // failure here ends the test.
            ASSERT_TRUE(found) << where;
            EXPECT_STREQ(path, c.expected) << where;
        }
    }
}

// A runtime directory of its own with a Unix socket in it, listening or left behind.
class RuntimeSettingsSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/runtime_settings_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // This is the name looked for when WAYLAND_DISPLAY is unset, so pointing XDG_RUNTIME_DIR
        // at dir is enough to find the socket.
        socket_path = dir + "/wayland-0";
    }
    void TearDown() override
    {
        if (fd != -1)
            close(fd);
        // Closing a Unix socket leaves its file behind, and rmdir removes none but an empty
        // directory, so the file has to go first.
        unlink(socket_path.c_str());
        rmdir(dir.c_str());
    }
    // The path must be free: bind fails when the file already exists, even if its socket has been
    // closed.
    void bind_socket(bool listening)
    {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_NE(fd, -1);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        ASSERT_EQ(bind(fd, (struct sockaddr *)&address, sizeof address), 0);
        // Without listen the file exists but a connection is refused, just as with a socket left
        // by a compositor that has ended.
        if (listening) {
            ASSERT_EQ(listen(fd, 4), 0);
        }
    }
    std::string dir;
    std::string socket_path;
    int fd = -1;
};

TEST_F(RuntimeSettingsSocket, OnlyAListeningSocketAnswers)
{
    EXPECT_FALSE(socket_answers(socket_path.c_str())) << "no file";
    bind_socket(false);
    EXPECT_FALSE(socket_answers(socket_path.c_str())) << "bound, nobody listening";
    // The first socket and its file must both go before the second bind_socket, which overwrites
    // fd and needs the name free. The -1 tells TearDown that nothing is open.
    close(fd);
    fd = -1;
    unlink(socket_path.c_str());
    bind_socket(true);
    // No accept is needed: the kernel completes the connection in the listen queue.
    EXPECT_TRUE(socket_answers(socket_path.c_str())) << "listening";
    EXPECT_FALSE(socket_answers(dir.c_str())) << "a folder";
}

TEST(RuntimeSettings, MadeOnSdl12CompatOnlyAndOnlyWhereUnset)
{
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    // With neither variable set there is no socket path to try, so the result does not depend on
    // the desktop the tests run under.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    // The user's own choices, which the program's would contradict or repeat.
    setenv("SDL_AUTO_UPDATE_JOYSTICKS", "1", 1);
    // Both values differ from the "0" and "dummy" the program would choose, so an overwritten one
    // would show.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    ASSERT_EQ(init(388, 138), 1);
    // The same test serves either library: sdl12-compat gets the two unset values filled in, and
    // classic SDL gets none of them.
    if (loaded_sdl_is_compat()) {
        EXPECT_EQ(value("SDL_RENDER_DRIVER"), "software");
        EXPECT_EQ(value("SDL_FRAMEBUFFER_ACCELERATION"), "0");
    } else {
        EXPECT_EQ(value("SDL_RENDER_DRIVER"), "(unset)");
        EXPECT_EQ(value("SDL_FRAMEBUFFER_ACCELERATION"), "(unset)");
    }
    EXPECT_EQ(value("SDL_AUTO_UPDATE_JOYSTICKS"), "1");
    EXPECT_EQ(value("SDL_AUDIODRIVER"), "disk");
    EXPECT_EQ(value("SDL_VIDEO_X11_VIDMODE"), "(unset)") << "no Wayland compositor here";
    clean_up();
}

// init under a compositor's socket, with the dummy video driver the tests run on: classic SDL
// keeps the desktop's video mode; sdl12-compat keeps the user's driver and so scales nothing.
TEST_F(RuntimeSettingsSocket, MadeUnderAWaylandCompositor)
{
    // The socket has to be listening before init runs, because init looks for the compositor then.
    bind_socket(true);
    // The driver must come from the environment the tests are started with; the compat
    // expectations below rest on it as the user's choice.
    ASSERT_EQ(value("SDL_VIDEODRIVER"), "dummy");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEO_X11_VIDMODE");
    unsetenv("SDL12COMPAT_HIGHDPI");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ASSERT_EQ(init(388, 138), 1);
    if (loaded_sdl_is_compat()) {
        EXPECT_EQ(value("SDL_VIDEO_X11_VIDMODE"), "(unset)");
        EXPECT_EQ(value("SDL12COMPAT_HIGHDPI"), "(unset)");
    } else {
        EXPECT_EQ(value("SDL_VIDEO_X11_VIDMODE"), "0");
    }
    EXPECT_EQ(value("SDL_VIDEODRIVER"), "dummy");
    clean_up();
    // The environment belongs to the whole process, and TearDown is about to delete this
    // directory, so later tests must not inherit its path.
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("SDL_VIDEO_X11_VIDMODE");
}

}  // namespace
