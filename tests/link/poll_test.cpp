// The report poll on a real pty: its 26-call cadence, how it assembles the radio's bytes into
// lines across polls, and the field refresh and repaint that follow every complete line.
#include "panel.h"
#include "port.h"
#include "pty_board.h"
#include "radio.h"
#include "xgrafi.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// What one screen flip showed: the line just handled and the two value fields.
struct Shown {
    // The poll, counted from 0, during which the flip came. current_poll rises only after a poll's
    // 26 calls, so a line finished by the second send carries 1.
    int poll;
    std::string line;
    std::string canal;
    std::string frecuencia;
};

// EXPECT_EQ on two vectors of Shown uses this operator for each pair and PrintTo below for a
// mismatch; argument lookup finds both because they share the namespace of Shown.
bool operator==(const Shown &a, const Shown &b)
{
    return a.poll == b.poll && a.line == b.line && a.canal == b.canal &&
           a.frecuencia == b.frecuencia;
}

void PrintTo(const Shown &s, std::ostream *os)
{
    *os << "{poll " << s.poll << ", line \"" << s.line << "\", Ecanal \"" << s.canal
        << "\", Efrecuencia \"" << s.frecuencia << "\"}";
}

std::vector<Shown> flips;
int current_poll = 0;

}  // namespace

// The panel's repaint ends in a flip: every flip is noted with what the fields hold, then
// passed on to SDL.
extern "C" int __real_SDL_Flip(SDL_Surface *surface);
// The linker's wrap option routes calls of SDL_Flip here and binds __real_SDL_Flip to the
// library's own function; C linkage keeps both names unmangled so that the linker can match them.
extern "C" int __wrap_SDL_Flip(SDL_Surface *surface)
{
    if (Ecanal != nullptr && Efrecuencia != nullptr)
        flips.push_back({current_poll, VARI, Ecanal->label, Efrecuencia->label});
    return __real_SDL_Flip(surface);
}

namespace {

// With tiempo1 set to 25, calls 1 to 25 of MiTimer read nothing and call 26 polls; the next poll
// again takes 26 calls.
const int CALLS_PER_POLL = 26;

class Panel : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(init(388, 138), 1);
        ASSERT_EQ(load_files(nullptr, nullptr, QUIVALDOR_FONT), 1);
        CreatePanel();
    }
};

// Registered during static initialisation, so gtest runs SetUp once before the first test; gtest
// owns the object and deletes it.
testing::Environment *const panel = testing::AddGlobalTestEnvironment(new Panel);

class PollOnPty : public testing::Test {
protected:
    PtyBoard board;

    void SetUp() override
    {
        ASSERT_TRUE(board.ok());
        MODEMDEVICE = board.slave_name();
        testing::internal::CaptureStdout();
        int opened = IniRs232();
        // Without the flush the start-up line could stay in the buffer and turn up in later
        // output. The capture ends before the assertion, so a failed open cannot leave stdout
        // redirected.
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, 0);
        // The radio module keeps its state in globals, so each test puts them back: no half-read
        // line counted in Binput, and a full 26-call period ahead.
        canal = 0;
        frecuencia = 1035;
        ContadorI = 0;
        tiempo1 = 25;
        memset(Binput, 0, sizeof Binput);
        memset(VARI, 0, sizeof VARI);
        // Fields that still show this were not refreshed.
        Ecanal->Value("stale");
        Efrecuencia->Value("stale");
        flips.clear();
        current_poll = 0;
    }

    void TearDown() override { CloseRs232(); }

    // Runs the tick through one whole poll period, ending with the call that polls.
    void poll()
    {
        for (int call = 0; call < CALLS_PER_POLL; call++)
            MiTimer();
        current_poll++;
    }
};

struct PollCase {
    const char *name;
    std::vector<std::string> polls;  // what the radio sent before each poll
    std::vector<Shown> shown;        // every flip, in order
    int canal;
    int frecuencia;
    int left_over;                   // bytes of an unfinished line kept for the next poll
};

void PrintTo(const PollCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string times(int count, char byte)
{
    return std::string((size_t)count, byte);
}

// Each byte of the text on its own poll.
std::vector<std::string> byte_by_byte(const std::string &text)
{
    // "Frecuencia=950\r\n" has 16 bytes, so it becomes 16 polls and its line feed arrives in poll
    // 15.
    std::vector<std::string> polls;
    for (char byte : text)
        polls.push_back(std::string(1, byte));
    return polls;
}

// The longest line that is kept. It must stay above POLL_CASES: both are built at start-up in the
// order of their definitions, and the table copies this string.
const std::string A99 = times(99, 'a');

// Every case starts from canal 0 and frecuencia 1035, so a value that no line has reported shows
// as "0" or "103.50". In LongLineAcrossPollsSwallowsItsTail, 60 + 60 bytes fill the 99 places and
// 21 are dropped; "Canal=8" is then still part of that line, and its line feed completes it in
// poll 2.
const PollCase POLL_CASES[] = {
    {"ChannelWithCrLf", {"Canal=12\r\n"}, {{0, "Canal=12", "12", "103.50"}}, 12, 1035, 0},
    {"ChannelWithBareLf", {"Canal=12\n"}, {{0, "Canal=12", "12", "103.50"}}, 12, 1035, 0},
    {"FrequencyWithCrLf",
     {"Frecuencia=1035\r\n"},
     {{0, "Frecuencia=1035", "0", "103.50"}},
     0, 1035, 0},
    {"LowFrequency", {"Frecuencia=875\r\n"}, {{0, "Frecuencia=875", "0", "87.50"}}, 0, 875, 0},
    {"TwoReportsInOnePoll",
     {"Canal=5\r\nFrecuencia=901\r\n"},
     {{0, "Canal=5", "5", "103.50"}, {0, "Frecuencia=901", "5", "90.10"}},
     5, 901, 0},
    {"SameReportTwiceInOnePoll",
     {"Canal=5\r\nCanal=7\r\n"},
     {{0, "Canal=5", "5", "103.50"}, {0, "Canal=7", "7", "103.50"}},
     7, 1035, 0},
    {"LineSplitAcrossPolls", {"Can", "al=42\r\n"}, {{1, "Canal=42", "42", "103.50"}}, 42, 1035, 0},
    {"LineSplitBetweenCrAndLf",
     {"Canal=42\r", "\n"},
     {{1, "Canal=42", "42", "103.50"}},
     42, 1035, 0},
    {"LineByteByByte",
     byte_by_byte("Frecuencia=950\r\n"),
     {{15, "Frecuencia=950", "0", "95.00"}},
     0, 950, 0},
    {"EmptyLinesRefreshAndRepaint",
     {"\n\r\n"},
     {{0, "", "0", "103.50"}, {0, "", "0", "103.50"}},
     0, 1035, 0},
    {"LaterOkLineIsIgnored", {"OK\r\n"}, {{0, "OK", "0", "103.50"}}, 0, 1035, 0},
    {"UnknownLineIsIgnored", {"canal=9\r\n"}, {{0, "canal=9", "0", "103.50"}}, 0, 1035, 0},
    {"UnfinishedLineWaits", {"Canal=3"}, {}, 0, 1035, 7},
    {"LinesAfterAnUnfinishedOne",
     {"Canal=3\r\nFrec", "uencia=999\r\nCa"},
     {{0, "Canal=3", "3", "103.50"}, {1, "Frecuencia=999", "3", "99.90"}},
     3, 999, 2},
    // A line keeps at most 99 bytes; the rest up to its line feed is dropped.
    {"Line99BytesKept", {A99 + "\n"}, {{0, A99, "0", "103.50"}}, 0, 1035, 0},
    {"Line100BytesCut", {A99 + "b\n"}, {{0, A99, "0", "103.50"}}, 0, 1035, 0},
    {"Line98BytesWithCrLf", {times(98, 'a') + "\r\n"}, {{0, times(98, 'a'), "0", "103.50"}}, 0,
     1035, 0},
    {"Line99BytesWithCrLfLosesTheCr", {A99 + "\r\n"}, {{0, A99, "0", "103.50"}}, 0, 1035, 0},
    {"LongLineThenReport",
     {times(500, 'a') + "\r\nCanal=8\r\n"},
     {{0, A99, "0", "103.50"}, {0, "Canal=8", "8", "103.50"}},
     8, 1035, 0},
    {"LongLineAcrossPollsSwallowsItsTail",
     {times(60, 'a'), times(60, 'a'), "Canal=8\r\n", "Canal=9\r\n"},
     {{2, A99, "0", "103.50"}, {3, "Canal=9", "9", "103.50"}},
     9, 1035, 0},
};

class PollLines : public PollOnPty, public testing::WithParamInterface<PollCase> {};

TEST_P(PollLines, EachCompleteLineIsParsedShownAndRepainted)
{
    const PollCase &c = GetParam();
    for (const std::string &bytes : c.polls) {
        // send returns true only once the bytes stand in the input queue, so the poll after it
        // cannot run ahead of them.
        ASSERT_TRUE(board.send(bytes));
        poll();
        EXPECT_EQ(board.queued(), 0) << "the poll left bytes unread";
    }
    // The whole history is compared, so a missing, extra or reordered flip fails too;
    // UnfinishedLineWaits expects none at all.
    EXPECT_EQ(flips, c.shown);
    EXPECT_EQ(canal, c.canal);
    EXPECT_EQ(frecuencia, c.frecuencia);
    EXPECT_EQ(ContadorI, c.left_over);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lines, PollLines, testing::ValuesIn(POLL_CASES),
                         [](const testing::TestParamInfo<PollCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(PollOnPty, OnlyEvery26thCallPolls)
{
    ASSERT_TRUE(board.send("Canal=12\r\n"));
    for (int call = 1; call <= 25; call++)
        MiTimer();
    EXPECT_EQ(board.queued(), 10) << "a call before the 26th read from the port";
    EXPECT_TRUE(flips.empty());
    EXPECT_EQ(canal, 0);

    MiTimer();
    EXPECT_EQ(board.queued(), 0);
    EXPECT_EQ(canal, 12);
    EXPECT_EQ(flips.size(), 1u);

    ASSERT_TRUE(board.send("Canal=13\r\n"));
    // Calls 27 to 51 are the 25 silent calls of the second period; call 52 polls.
    for (int call = 27; call <= 51; call++)
        MiTimer();
    EXPECT_EQ(board.queued(), 10) << "a call between two polls read from the port";
    EXPECT_EQ(canal, 12);

    MiTimer();
    EXPECT_EQ(board.queued(), 0);
    EXPECT_EQ(canal, 13);
    EXPECT_EQ(flips.size(), 2u);
}

TEST_F(PollOnPty, APollWithNothingSentRepaintsNothing)
{
    poll();
    EXPECT_TRUE(flips.empty());
    EXPECT_STREQ(Ecanal->label, "stale");
}

TEST_F(PollOnPty, WithNoPortOpenThePollReadsNothing)
{
    ASSERT_TRUE(board.send("Canal=12\r\n"));
    CloseRs232();
    poll();
    EXPECT_TRUE(flips.empty());
    EXPECT_EQ(canal, 0);
    // The count is taken through the board's own slave descriptor, so it still works with the port
    // closed.
    EXPECT_EQ(board.queued(), 10);
}

}  // namespace
