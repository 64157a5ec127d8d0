// A board that never stops sending (a USB serial device ignores the baud rate): the poll and
// the search take in a bounded number of bytes per drain and go back to the main loop,
// rather than reading for as long as the board keeps sending. The serial layer's entry
// points are replaced at link time by an endless source of bytes, so no device is opened.
#include "port.h"
#include "radio.h"

#include <gtest/gtest.h>

namespace {

long reads = 0;
// Far beyond any bound worth having: a drain still reading here would never stop by itself.
const long GIVE_UP = 50L * 1000 * 1000;
const long DRAIN_BYTES = 65536;

}  // namespace

// The link-time stand-ins, by their mangled names: every read gives a byte, every open works
// and no delay waits.
extern "C" int __wrap__Z12PortReadBytev()
{
    if (reads >= GIVE_UP)
        return 0;
    reads++;
    Binput2[0] = 'x';
    return 1;
}

extern "C" int __wrap__Z8IniRs232v()
{
    return 0;
}

extern "C" int __wrap__Z10CloseRs232v()
{
    return 0;
}

extern "C" void __wrap__Z7DelayMsi(int) {}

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
}
