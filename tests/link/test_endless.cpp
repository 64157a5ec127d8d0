// A board that never stops sending (a USB serial device ignores the baud rate): the poll and
// the search take in a bounded number of bytes per drain and go back to the main loop,
// rather than reading for as long as the board keeps sending.
//
// The test links the radio module with this file's own serial layer and panel hooks instead
// of the real ones: an endless source of bytes, opens that always work and delays that do
// not wait. No serial back end is linked in, so no device can be opened; should the
// interface of port.h or panel.h change, the radio module's calls find no definition here
// and the test no longer links.
#include "panel.h"
#include "port.h"
#include "radio.h"

#include <gtest/gtest.h>

namespace {

long reads = 0;
// Far beyond any bound worth having: a drain still reading here would never stop by itself.
const long GIVE_UP = 50L * 1000 * 1000;
const long DRAIN_BYTES = 65536;
bool port_open = false;

}  // namespace

const char *MODEMDEVICE = nullptr;
const char *const myport[] = {"endless0", "endless1", "endless2"};
const int myport_count = sizeof myport / sizeof myport[0];

int PortReadByte()
{
    if (reads >= GIVE_UP)
        return 0;
    reads++;
    Binput2[0] = 'x';
    return 1;
}

int IniRs232()
{
    port_open = true;
    return 0;
}

int CloseRs232()
{
    port_open = false;
    return 0;
}

bool PortIsOpen()
{
    return port_open;
}

void PortWrite(const char *, int) {}

void PrintSerial(const char *) {}

void DelayMs(int) {}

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
    reads = 0;
    tiempo1 = 25;
    ContadorI = 0;
    for (int call = 1; call <= 25; call++)
        MiTimer();
    EXPECT_EQ(reads, 0);
    MiTimer();
    EXPECT_EQ(reads, DRAIN_BYTES);
    EXPECT_EQ(ContadorI, 99);  // the line is cut, never written past Binput's end
    for (int call = 1; call <= 26; call++)
        MiTimer();
    EXPECT_EQ(reads, 2 * DRAIN_BYTES);
}

TEST(EndlessBoard, TheSearchListensForItsTimeOnEveryName)
{
    reads = 0;
    testing::internal::CaptureStdout();
    int found = SearchPort();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, -1);
    EXPECT_EQ(out, "Search serial\nRadio no found \n");
    const long CYCLES = 10;
    EXPECT_EQ(reads, myport_count * CYCLES * DRAIN_BYTES);
    EXPECT_FALSE(PortIsOpen());
}
