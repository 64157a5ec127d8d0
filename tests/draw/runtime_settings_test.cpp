// What init asks of SDL2 before SDL starts when SDL 1.2 is sdl12-compat (SDL 1.2 over
// SDL2), on the dummy video driver: the settings are made where the environment has none,
// a value of the user's is kept, and on classic SDL 1.2 nothing is set.
#include "xgrafi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace {

// sdl12-compat's library file carries its own version, libSDL-1.2.so.1.2.NN; the classic
// one is libSDL-1.2.so.0.11.N.
bool loaded_sdl_is_compat()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&SDL_Init), &info) == 0 || info.dli_fname == nullptr)
        return false;
    char path[PATH_MAX];
    if (realpath(info.dli_fname, path) == nullptr)
        return false;
    return std::string(path).find("libSDL-1.2.so.1.2.") != std::string::npos;
}

std::string value(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr ? v : "(unset)";
}

TEST(RuntimeSettings, MadeOnSdl12CompatOnlyAndOnlyWhereUnset)
{
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    // The user's own choices, which the program's would contradict or repeat.
    setenv("SDL_AUTO_UPDATE_JOYSTICKS", "1", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    ASSERT_EQ(init(388, 138), 1);
    if (loaded_sdl_is_compat()) {
        EXPECT_EQ(value("SDL_RENDER_DRIVER"), "software");
        EXPECT_EQ(value("SDL_FRAMEBUFFER_ACCELERATION"), "0");
    } else {
        EXPECT_EQ(value("SDL_RENDER_DRIVER"), "(unset)");
        EXPECT_EQ(value("SDL_FRAMEBUFFER_ACCELERATION"), "(unset)");
    }
    EXPECT_EQ(value("SDL_AUTO_UPDATE_JOYSTICKS"), "1");
    EXPECT_EQ(value("SDL_AUDIODRIVER"), "disk");
    clean_up();
}

}  // namespace
