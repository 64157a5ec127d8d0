// What init asks of SDL before SDL starts: the display rule's cases, which the launcher's
// check shares (tests/display_cases.txt), the settings for each SDL 1.2 (classic, or
// sdl12-compat over SDL2) with the displays found, the probes against real sockets and a
// stand-in compositor, and the settings init really makes on the dummy video driver. A value
// of the user's is kept, and an empty one counts as none.
#include "display_probe.h"
#include "runtime_settings.h"
#include "xgrafi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stddef.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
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

// A null-terminated environment list, as environ, pointing into env.
std::vector<const char *> environment(const Strings &env)
{
    std::vector<const char *> list;
    for (const std::string &entry : env)
        list.push_back(entry.c_str());
    list.push_back(nullptr);
    return list;
}

Strings decided(SdlRuntime runtime, Strings env, DisplayFacts facts)
{
    std::vector<const char *> list = environment(env);
    const char *settings[RUNTIME_SETTINGS_MAX];
    int count = runtime_settings(runtime, list.data(), facts, settings);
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

// The displays found: X and W answer, x and w do not; the outputs' largest scale.
DisplayFacts displays(const char *which, int scale = 0)
{
    return {strchr(which, 'W') != nullptr, strchr(which, 'X') != nullptr, scale};
}

struct Case {
    const char *what;
    SdlRuntime runtime;
    Strings env;
    DisplayFacts facts;
    Strings expected;
};

TEST(RuntimeSettings, DecidedByRuntimeUserSettingsAndDisplays)
{
    const Strings sharp = {"SDL12COMPAT_HIGHDPI=1", "SDL12COMPAT_SCALE_METHOD=nearest"};
    const Strings native = light_and({"SDL_VIDEODRIVER=wayland", sharp[0], sharp[1]});
    const Strings x11 = light_and({"SDL_VIDEODRIVER=x11"});
    const Case cases[] = {
        {"classic, plain X", SDL_CLASSIC, {}, displays("Xw"), {}},
        {"classic, Wayland session", SDL_CLASSIC, {}, displays("XW"), {"SDL_VIDEO_X11_VIDMODE=0"}},
        {"classic, user wants mode changes", SDL_CLASSIC, {"SDL_VIDEO_X11_VIDMODE=1"},
         displays("XW"), {}},
        {"classic, empty value", SDL_CLASSIC, {"SDL_VIDEO_X11_VIDMODE="}, displays("XW"),
         {"SDL_VIDEO_X11_VIDMODE=0"}},
        {"classic, Wayland driver asked for", SDL_CLASSIC, {"SDL_VIDEODRIVER=wayland"},
         displays("xw"), {}},
        {"compat, plain X", SDL_COMPAT, {"DISPLAY=:0"}, displays("Xw"), x11},
        {"compat, no display", SDL_COMPAT, {}, displays("xw"), LIGHT},
        {"compat, Wayland session at scale 1", SDL_COMPAT, {}, displays("XW", 1), x11},
        {"compat, Wayland session at scale 2", SDL_COMPAT, {}, displays("XW", 2), native},
        {"compat, Wayland session without Xwayland", SDL_COMPAT, {}, displays("xW"), native},
        {"compat, empty driver", SDL_COMPAT, {"SDL_VIDEODRIVER="}, displays("XW"), native},
        {"compat, user chose X11", SDL_COMPAT, {"SDL_VIDEODRIVER=x11"}, displays("XW", 2), LIGHT},
        {"compat, user chose Wayland", SDL_COMPAT, {"SDL_VIDEODRIVER=wayland"}, displays("xw"),
         light_and(sharp)},
        {"compat, user's list, Wayland first", SDL_COMPAT, {"SDL_VIDEODRIVER=Wayland,x11"},
         displays("XW", 1), light_and(sharp)},
        {"compat, user's list, X11 first", SDL_COMPAT, {"SDL_VIDEODRIVER=x11,wayland"},
         displays("XW"), LIGHT},
        {"compat, a driver named alike", SDL_COMPAT, {"SDL_VIDEODRIVER=waylandish"},
         displays("XW"), LIGHT},
        {"compat, user's own scaling", SDL_COMPAT,
         {"SDL12COMPAT_HIGHDPI=0", "SDL12COMPAT_SCALE_METHOD=linear"}, displays("xW"),
         light_and({"SDL_VIDEODRIVER=wayland"})},
        {"compat, user's own renderer and sound", SDL_COMPAT,
         {"SDL_RENDER_DRIVER=opengl", "SDL_AUDIODRIVER=pipewire"}, displays("xw"),
         {"SDL_FRAMEBUFFER_ACCELERATION=0", "SDL_AUTO_UPDATE_JOYSTICKS=0"}},
        {"compat, a name that only starts alike", SDL_COMPAT, {"SDL_VIDEODRIVERS=x11"},
         displays("xW"), native},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decided(c.runtime, c.env, c.facts), c.expected) << c.what;
}

// The display rule's table, shared with the launcher's check: one row a line, its fields
// split at spaces, "\"\"" standing for the empty string.
struct Row {
    int line;
    std::string text;
    Strings fields;
};

std::vector<Row> rows_of(const char *kind, size_t fields)
{
    std::vector<Row> rows;
    std::ifstream file(DISPLAY_CASES);
    EXPECT_TRUE(file.good()) << DISPLAY_CASES;
    std::string text;
    for (int line = 1; std::getline(file, text); line++) {
        std::istringstream words(text);
        Row row = {line, text, {}};
        for (std::string field; words >> field;)
            row.fields.push_back(field == "\"\"" ? "" : field);
        if (row.fields.empty() || row.fields[0] != kind)
            continue;
        EXPECT_EQ(row.fields.size(), fields) << "line " << line << ": " << text;
        if (row.fields.size() == fields)
            rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty()) << "no " << kind << " lines";
    return rows;
}

// A field "-" is a variable that is not set.
void set_in(Strings &env, const char *name, const std::string &value)
{
    if (value != "-")
        env.push_back(std::string(name) + "=" + value);
}

TEST(DisplayRule, WaylandSocketAsLibwaylandFindsIt)
{
    for (const Row &row : rows_of("socket", 4)) {
        Strings env;
        set_in(env, "WAYLAND_DISPLAY", row.fields[1]);
        set_in(env, "XDG_RUNTIME_DIR", row.fields[2]);
        std::vector<const char *> list = environment(env);
        char path[WAYLAND_PATH_MAX];
        bool found = wayland_socket_path(list.data(), path, sizeof path);
        EXPECT_EQ(found ? std::string(path) : "none", row.fields[3])
            << "line " << row.line << ": " << row.text;
    }
}

TEST(DisplayRule, XDisplayNames)
{
    for (const Row &row : rows_of("display", 3)) {
        char host[256];
        int number;
        std::string parsed = "none";
        if (parse_display(row.fields[1].c_str(), host, sizeof host, &number))
            parsed = std::string(*host ? host : "-") + "," + std::to_string(number);
        EXPECT_EQ(parsed, row.fields[2]) << "line " << row.line << ": " << row.text;
    }
}

TEST(DisplayRule, PathFromTheDisplaysFound)
{
    const char *names[] = {"user", "x11", "wayland", "none"};
    for (const Row &row : rows_of("path", 7)) {
        Strings env;
        set_in(env, "SDL_VIDEODRIVER", row.fields[2]);
        std::vector<const char *> list = environment(env);
        DisplayFacts facts = {row.fields[3] == "yes", row.fields[4] == "yes",
                              atoi(row.fields[5].c_str())};
        SdlRuntime runtime = row.fields[1] == "compat" ? SDL_COMPAT : SDL_CLASSIC;
        EXPECT_EQ(names[display_path(runtime, list.data(), facts)], row.fields[6])
            << "line " << row.line << ": " << row.text;
    }
}

// One line from fd without its newline; a line may come in several writes.
static std::string read_line(int fd)
{
    const size_t MOST = 64;
    std::string line;
    char c;
    while (line.size() < MOST && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The stand-in compositor of tests/rig/fake_compositor.py, serving one client at path.
class StandIn {
public:
    StandIn(const std::string &path, const std::string &outputs, const std::string &how)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            execl(RIG_PYTHON, RIG_PYTHON, FAKE_COMPOSITOR, path.c_str(), outputs.c_str(),
                  how.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        ready = read_line(out[0]) == "ready";
        close(out[0]);
    }
    ~StandIn()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool ready = false;

private:
    pid_t pid = -1;
};

TEST(DisplayRule, OutputScaleAskedOfACompositor)
{
    char pattern[] = "/tmp/output_scale_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/wayland-0";
    for (const Row &row : rows_of("scale", 4)) {
        unlink(path.c_str());
        StandIn compositor(path, row.fields[1], row.fields[2]);
        ASSERT_TRUE(compositor.ready) << "line " << row.line << ": " << row.text;
        // A compositor that answers is waited for as long as a loaded machine may need;
        // only the silent one is meant to run out the deadline.
        int deadline_ms = row.fields[2] == "silent" ? 500 : 10000;
        EXPECT_EQ(output_scale(path.c_str(), deadline_ms), atoi(row.fields[3].c_str()))
            << "line " << row.line << ": " << row.text;
    }
    unlink(path.c_str());
    rmdir(pattern);
    EXPECT_EQ(output_scale(path.c_str(), 500), 0) << "no compositor";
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

// A listening socket bound to address; -1 where it cannot be had.
int listener(int family, const struct sockaddr *address, socklen_t size)
{
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd != -1 && (bind(fd, address, size) != 0 || listen(fd, 4) != 0)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

TEST(DisplayProbe, XDisplayAnswersOnItsAbstractSocketOrOverTcp)
{
    // A local display whose server left no file here: only its abstract socket.
    int number = 5000 + getpid() % 1000;
    std::string name = ":" + std::to_string(number);
    EXPECT_FALSE(x_display_answers(name.c_str(), 200)) << name << " before its server";
    struct sockaddr_un local = {};
    local.sun_family = AF_UNIX;
    int length = snprintf(local.sun_path + 1, sizeof local.sun_path - 1, "/tmp/.X11-unix/X%d",
                          number);
    int fd = listener(AF_UNIX, (struct sockaddr *)&local,
                      (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length));
    ASSERT_NE(fd, -1);
    EXPECT_TRUE(x_display_answers(name.c_str(), 200)) << name;
    EXPECT_TRUE(x_display_answers(("unix" + name + ".0").c_str(), 200)) << name;
    close(fd);

    // A forwarded display: TCP port 6000 + its number.
    struct sockaddr_in tcp = {};
    tcp.sin_family = AF_INET;
    tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd = listener(AF_INET, (struct sockaddr *)&tcp, sizeof tcp);
    ASSERT_NE(fd, -1);
    socklen_t size = sizeof tcp;
    ASSERT_EQ(getsockname(fd, (struct sockaddr *)&tcp, &size), 0);
    int port = ntohs(tcp.sin_port);
    if (port <= 6000) {
        close(fd);
        GTEST_SKIP() << "the kernel gave port " << port << ", below the X ports";
    }
    std::string forwarded = "127.0.0.1:" + std::to_string(port - 6000) + ".0";
    EXPECT_TRUE(x_display_answers(forwarded.c_str(), 200)) << forwarded;
    close(fd);
    EXPECT_FALSE(x_display_answers(forwarded.c_str(), 200)) << forwarded << " once closed";
    EXPECT_FALSE(x_display_answers("bogus", 200));
    EXPECT_FALSE(x_display_answers(nullptr, 200)) << "DISPLAY not set";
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
