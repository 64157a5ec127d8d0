// What the entry point shows and sends when the port on which the board answered can or
// cannot be opened a second time. The whole program runs, its real search against a pty that
// answers the probe, on the stand-in serial layer played by this file: the first port name
// leads to the pty, every other name is absent, and the reopen behaves as each case wants.
// No serial back end is linked in, so no device can be opened.
#include "panel.h"
#include "port.h"
#include "pty_board.h"
#include "radio.h"
#include "serial_standin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

int quivaldor_main(int argc, char *argv[]);

namespace {

enum class Reopen {
    Works,       // the second open succeeds as the first did
    Refused,     // open() fails: the board went away, or another program holds the port
    SetUpFails,  // the device opens, but setting its line up fails and leaves it open
};

// The port as the test plays it: the first name leads to the board's pty, opened raw (the
// board keeps it so) with reads that never wait, as on the real back end.
class ReopenPort : public SerialStandIn {
public:
    PtyBoard *board = nullptr;
    Reopen reopen = Reopen::Works;
    int opens = 0;
    bool quit_sent = false;
    int port = -1;

    int open(const char *name) override
    {
        if (board == nullptr || strcmp(name, myport[0]) != 0)
            return -1;  // no device behind any other name
        opens++;
        if (opens == 1 || reopen == Reopen::Works)
            return open_board();
        if (reopen == Reopen::Refused)
            return -1;
        open_board();
        return -1;  // opened, but setting the line up failed
    }

    void close() override
    {
        if (port >= 0)
            ::close(port);
        port = -1;
    }

    bool is_open() override { return port >= 0; }

    void write(const char *bytes, int count) override
    {
        ssize_t written = ::write(port, bytes, (size_t)count);
        (void)written;
    }

    // Once the search is over, the first poll of the main loop asks the panel to quit, so
    // the run ends through its ordinary shutdown. The search reads only while its port is
    // open and before any reopen.
    int read(char *byte) override
    {
        if (!quit_sent && (opens >= 2 || port < 0)) {
            SDL_Event quit;
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            quit_sent = true;
        }
        if (port < 0)
            return 0;
        return (int)::read(port, byte, 1);
    }

    // The search waits for the board's answer in real time, as the program does.
    void delay(int ms) override { SDL_Delay(ms); }

private:
    int open_board()
    {
        port = ::open(board->slave_name(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return port >= 0 ? 0 : -1;
    }
};

}  // namespace

const char *const myport[] = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
const int myport_count = sizeof myport / sizeof myport[0];

namespace {

const int PROBE_WAIT_MS = 5000;

// Plays the board until the probe has come and been answered; keeps what it heard.
std::string answer_probe(PtyBoard &pty)
{
    std::string heard;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(PROBE_WAIT_MS);
    while (heard.find("RADIO1=\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > give_up)
            return heard;
        heard += pty.receive(64, 50);
    }
    pty.send("OK\r\n");
    return heard;
}

struct ReopenCase {
    const char *name;
    Reopen reopen;
    const char *device_field;
    bool reported;     // the reopen's failure is told on standard output
    bool volume_sent;  // the volume-off command reaches the board at exit
};

void PrintTo(const ReopenCase &c, std::ostream *os)
{
    *os << c.name;
}

const ReopenCase CASES[] = {
    {"Works", Reopen::Works, "/dev/ttyUSB0", false, true},
    {"Refused", Reopen::Refused, "no Device", true, false},
    {"SetUpFails", Reopen::SetUpFails, "no Device", true, false},
};

class ReopenAfterSearch : public testing::TestWithParam<ReopenCase> {};

TEST_P(ReopenAfterSearch, DeviceFieldShowsOnlyAPortInUse)
{
    const ReopenCase &c = GetParam();
    PtyBoard pty;
    ASSERT_TRUE(pty.ok());
    ReopenPort port;
    port.board = &pty;
    port.reopen = c.reopen;
    UseSerialStandIn(&port);

    testing::internal::CaptureStdout();
    std::string heard;
    int status;
    {
        std::thread player([&] { heard = answer_probe(pty); });
        char program[] = "quivaldor_sdl";
        char *argv[] = {program, nullptr};
        status = quivaldor_main(1, argv);
        player.join();
    }
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    heard += pty.receive(4096, 200);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(port.opens, 2);
    EXPECT_NE(heard.find("\n\nRADIO1=\n"), std::string::npos) << heard;
    EXPECT_NE(printed.find("Radio found at /dev/ttyUSB0\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Radio port /dev/ttyUSB0 could not be reopened\n") != std::string::npos,
              c.reported)
        << printed;
    EXPECT_STREQ(Edevice->label, c.device_field);
    EXPECT_EQ(PortIsOpen(), c.reopen == Reopen::Works);
    EXPECT_EQ(heard.find("volume=0\n") != std::string::npos, c.volume_sent) << heard;
    port.close();
    UseSerialStandIn(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Reopen, ReopenAfterSearch, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ReopenCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
