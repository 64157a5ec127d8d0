// A board that never stops sending (a USB serial device ignores the baud rate): the poll and
// the search take in a bounded number of bytes per drain and go back to the main loop,
// rather than reading for as long as the board keeps sending.
//
// The test links the radio module with the stand-in serial layer, played here as an endless
// source of bytes, and with this file's own panel hooks. No serial back end is linked in, so
// no device can be opened; should the hooks of panel_hooks.h change, the radio module's calls
// find no definition here and the test no longer links.
#include "panel_hooks.h"
#include "port.h"
#include "radio.h"
#include "serial_standin.h"

#include <gtest/gtest.h>

namespace {

// Far beyond any bound worth having: a drain still reading here would never stop by itself.
const long GIVE_UP = 50L * 1000 * 1000;
const long DRAIN_BYTES = 65536;

// Opens always work, delays do not wait, and every read brings a byte until GIVE_UP.
class EndlessPort : public SerialStandIn {
public:
    long reads = 0;

    int read(char *byte) override
    {
        if (reads >= GIVE_UP)
            return 0;
        reads++;
        *byte = 'x';
        return 1;
    }
};

EndlessPort board;

}  // namespace

const char *const myport[] = {"endless0", "endless1", "endless2"};
const int myport_count = sizeof myport / sizeof myport[0];

// No line ever ends, so the poll never gets as far as the fields and the repaint.
void UpdateFields()
{
    ADD_FAILURE() << "a line was taken from bytes without a line feed";
}

void Repaint()
{
    ADD_FAILURE() << "a line was taken from bytes without a line feed";
}

TEST(EndlessBoard, OnePollTakesInABoundedDrain)
{
    UseSerialStandIn(&board);
    board.reads = 0;
    tiempo1 = 25;
    ContadorI = 0;
    for (int call = 1; call <= 25; call++)
        MiTimer();
    EXPECT_EQ(board.reads, 0);
    MiTimer();
    EXPECT_EQ(board.reads, DRAIN_BYTES);
    EXPECT_EQ(ContadorI, 99);  // the line is cut, never written past Binput's end
    for (int call = 1; call <= 26; call++)
        MiTimer();
    EXPECT_EQ(board.reads, 2 * DRAIN_BYTES);
}

TEST(EndlessBoard, TheSearchListensForItsTimeOnEveryName)
{
    UseSerialStandIn(&board);
    board.reads = 0;
    testing::internal::CaptureStdout();
    int found = SearchPort();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, -1);
    EXPECT_EQ(out, "Search serial\nRadio no found \n");
    const long CYCLES = 10;
    EXPECT_EQ(board.reads, myport_count * CYCLES * DRAIN_BYTES);
    EXPECT_FALSE(PortIsOpen());
}
