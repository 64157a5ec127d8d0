// Discovery's line assembly, run against a pty that this test serves as the radio board.
//
// The search probes fixed device names, so it must never see the machine's own ports: when
// started normally this program hands a fresh pty master down to itself through
// tools/portns.py, which runs it again in a private /dev where the pty's slave is the only
// port name. Inside, every test first checks that the other names are really gone.
#include "port.h"
#include "pty_board.h"
#include "radio.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *BOARD_FD_VARIABLE = "LINK_TEST_BOARD_FD";
// The only port name inside the private /dev; the names before it in the list are absent,
// so the search reaches it at once, and its index is not 0.
const char *BOARD_PORT = "/dev/ttyACM1";
const int BOARD_INDEX = 3;
const char *PROBE = "\n\nRADIO1=\n";
const int PROBE_WAIT_MS = 5000;

// The board's master, handed down by the outer run, adopted once per process.
PtyBoard *board()
{
    static std::unique_ptr<PtyBoard> adopted;
    if (!adopted) {
        const char *fd = getenv(BOARD_FD_VARIABLE);
        if (fd == nullptr)
            return nullptr;
        adopted.reset(new PtyBoard(atoi(fd)));
    }
    return adopted.get();
}

// True only inside the private /dev: the board's name is its pty and no other name exists.
testing::AssertionResult only_the_board_is_there(const PtyBoard &pty)
{
    struct stat own;
    if (fstat(pty.slave(), &own) != 0)
        return testing::AssertionFailure() << "cannot stat the board's pty";
    for (int i = 0; i < myport_count; i++) {
        struct stat st;
        if (strcmp(myport[i], BOARD_PORT) == 0) {
            if (stat(myport[i], &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != own.st_rdev)
                return testing::AssertionFailure() << myport[i] << " is not the board's pty";
        } else if (lstat(myport[i], &st) == 0 || errno != ENOENT) {
            return testing::AssertionFailure() << myport[i] << " exists: not a private /dev";
        }
    }
    return testing::AssertionSuccess();
}

struct Step {
    int delay_ms;
    std::string bytes;
};

// Plays the board: waits for the probe, then sends its steps. Keeps what the panel sent.
class Answer {
public:
    Answer(PtyBoard &pty, std::vector<Step> steps)
        : pty_(pty), steps_(std::move(steps)), thread_([this] { run(); })
    {
    }
    ~Answer() { thread_.join(); }
    const std::string &heard() const { return heard_; }

private:
    PtyBoard &pty_;
    std::vector<Step> steps_;
    std::string heard_;
    std::thread thread_;

    void run()
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(PROBE_WAIT_MS);
        while (heard_.find("RADIO1=\n") == std::string::npos) {
            if (std::chrono::steady_clock::now() > give_up)
                return;
            heard_ += pty_.receive(64, 50);
        }
        for (const Step &step : steps_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.delay_ms));
            ssize_t written = write(pty_.master(), step.bytes.data(), step.bytes.size());
            (void)written;  // a short write shows up as a missed answer
        }
    }
};

struct SearchCase {
    const char *name;
    std::vector<Step> steps;
    bool found;
    std::string vari;  // the last line taken in
    int left_over;     // bytes of an unfinished line on return
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string times(int count, char byte)
{
    return std::string((size_t)count, byte);
}

const char *NO_LINE = "no line yet";

const SearchCase SEARCH_CASES[] = {
    // Only the line feed is cut: a carriage return stays in the line.
    {"AnswerWithCrLf", {{0, "OK\r\n"}}, true, "OK\r", 0},
    {"AnswerWithBareLf", {{0, "OK\n"}}, true, "OK", 0},
    // Reports during the search are dropped unparsed.
    {"ReportsBeforeTheAnswer",
     {{0, "Canal=12\r\nFrecuencia=900\r\n\r\n\n"}, {0, "OK\r\n"}},
     true, "OK\r", 0},
    {"AnswerByteByByteOverListeningCycles",
     {{0, "O"}, {250, "K"}, {250, "\r"}, {250, "\n"}},
     true, "OK\r", 0},
    {"LongLineBeforeTheAnswer", {{0, times(300, 'x') + "\n"}, {0, "OK\r\n"}}, true, "OK\r", 0},
    // Past 99 bytes the rest of a line is dropped, so an "OK" there starts no line.
    {"OkInTheTailOfALongLine", {{0, times(100, 'x') + "OK\r\n"}}, false, times(99, 'x'), 0},
    {"OkWithoutItsLineFeed", {{0, "OK"}}, false, NO_LINE, 2},
};

class Search : public testing::TestWithParam<SearchCase> {};

TEST_P(Search, TakesTheAnswerLineOnly)
{
    const SearchCase &c = GetParam();
    PtyBoard *pty = board();
    ASSERT_NE(pty, nullptr) << "not started through the private /dev";
    ASSERT_TRUE(pty->ok());
    ASSERT_TRUE(only_the_board_is_there(*pty));
    pty->receive(4096, 0);

    canal = 0;
    frecuencia = 1035;
    // Left over from before: the search starts each port's listening with an empty line.
    memset(Binput, 'z', sizeof Binput);
    ContadorI = 42;
    snprintf(VARI, sizeof VARI, "%s", NO_LINE);

    testing::internal::CaptureStdout();
    int result;
    {
        Answer answer(*pty, c.steps);
        result = SearchPort();
        fflush(stdout);
        // The board stops on its own once its steps are sent.
    }
    std::string printed = testing::internal::GetCapturedStdout();

    std::string opened = std::string("Search serial\nYES-- ") + BOARD_PORT + " \n";
    if (c.found) {
        EXPECT_EQ(result, BOARD_INDEX);
        EXPECT_EQ(printed, opened + "Radio found at " + BOARD_PORT + "\n");
        EXPECT_STREQ(MODEMDEVICE, BOARD_PORT);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(printed, opened + "Radio no found \n");
    }
    EXPECT_FALSE(PortIsOpen());
    EXPECT_EQ(std::string(VARI), c.vari);
    EXPECT_EQ(ContadorI, c.left_over);
    EXPECT_EQ(canal, 0);
    EXPECT_EQ(frecuencia, 1035);
}

INSTANTIATE_TEST_SUITE_P(Answers, Search, testing::ValuesIn(SEARCH_CASES),
                         [](const testing::TestParamInfo<SearchCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(SearchProbe, SendsTheProbeOnceItHasWaited)
{
    PtyBoard *pty = board();
    ASSERT_NE(pty, nullptr) << "not started through the private /dev";
    ASSERT_TRUE(pty->ok());
    ASSERT_TRUE(only_the_board_is_there(*pty));
    pty->receive(4096, 0);

    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    std::string heard;
    {
        Answer answer(*pty, {{0, "OK\r\n"}});
        EXPECT_EQ(SearchPort(), BOARD_INDEX);
        heard = answer.heard();
    }
    auto took = std::chrono::steady_clock::now() - start;
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(heard, PROBE);
    // The answer counts from the first listening cycle on, 1400 ms after the open.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
}

// Runs this program again in a private /dev whose only port is a new pty's slave, with the
// pty's master left open for the inner run to play the board on.
int run_in_private_dev(const std::vector<char *> &args)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("pty");
        return 1;
    }
    std::string map = std::string(BOARD_PORT) + "=" + ptsname(master);
    std::string fd = std::to_string(master);
    setenv(BOARD_FD_VARIABLE, fd.c_str(), 1);
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        perror("/proc/self/exe");
        return 1;
    }
    self[length] = '\0';
    std::vector<const char *> command = {LINK_TEST_PYTHON, LINK_TEST_PORTNS, "--map",
                                         map.c_str(), "--", self};
    for (size_t i = 1; i < args.size(); i++)
        command.push_back(args[i]);
    command.push_back(nullptr);
    fflush(stdout);
    execv(LINK_TEST_PYTHON, const_cast<char *const *>(command.data()));
    perror(LINK_TEST_PYTHON);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    testing::InitGoogleTest(&argc, argv);
    if (getenv(BOARD_FD_VARIABLE) == nullptr && !GTEST_FLAG_GET(list_tests))
        return run_in_private_dev(args);
    return RUN_ALL_TESTS();
}
