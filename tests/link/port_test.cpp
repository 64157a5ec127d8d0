// The POSIX serial layer on a real pseudo-terminal: how the port is opened and set up, what
// opening and closing print, and that sends and reads with no port open touch nothing.
#include "port.h"
#include "pty_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

// The open port's descriptor, -1 while none is open.
extern int fdrs232;

namespace {

class PortOnPty : public testing::Test {
protected:
    PtyBoard board;

    void SetUp() override
    {
        ASSERT_TRUE(board.ok());
        MODEMDEVICE = board.slave_name();
    }

    void TearDown() override { CloseRs232(); }

    // Opens the port with its start-up line kept out of the test's output.
    void open_port()
    {
        testing::internal::CaptureStdout();
        int result = IniRs232();
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0);
    }
};

TEST_F(PortOnPty, OpenPrintsTheNameAndLeavesTheDescriptorNonBlocking)
{
    testing::internal::CaptureStdout();
    int result = IniRs232();
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, std::string("YES-- ") + board.slave_name() + " \n");
    ASSERT_TRUE(PortIsOpen());
    int flags = fcntl(fdrs232, F_GETFL);
    ASSERT_NE(flags, -1);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(flags & O_NONBLOCK);
}

// Whatever the line was set to before, the open leaves exactly a raw 9600 8N1 line without
// flow control whose reads return at once.
TEST_F(PortOnPty, OpenSetsARaw9600LineWhateverItWasBefore)
{
    struct termios before;
    ASSERT_EQ(tcgetattr(board.slave(), &before), 0);
    before.c_iflag = ICRNL | IXON | IXOFF | IUTF8 | INPCK | ISTRIP;
    before.c_oflag = OPOST | ONLCR;
    before.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    before.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL | CREAD;
    before.c_cc[VMIN] = 1;
    before.c_cc[VTIME] = 5;
    cfsetispeed(&before, B38400);
    cfsetospeed(&before, B38400);
    ASSERT_EQ(tcsetattr(board.slave(), TCSANOW, &before), 0);

    open_port();

    struct termios now;
    ASSERT_EQ(tcgetattr(board.master(), &now), 0);
    EXPECT_EQ(now.c_cflag, (tcflag_t)(B9600 | CS8 | CLOCAL | CREAD));
    EXPECT_EQ(cfgetispeed(&now), (speed_t)B9600);
    EXPECT_EQ(cfgetospeed(&now), (speed_t)B9600);
    EXPECT_EQ(now.c_iflag, (tcflag_t)IGNPAR);
    EXPECT_EQ(now.c_oflag, (tcflag_t)0);
    EXPECT_EQ(now.c_lflag, (tcflag_t)0);
    EXPECT_EQ(now.c_cc[VMIN], 0);
    EXPECT_EQ(now.c_cc[VTIME], 0);
}

// A session leader without a terminal takes the first terminal it opens as its controlling
// one, unless the open says otherwise.
TEST_F(PortOnPty, OpenDoesNotMakeThePortTheControllingTerminal)
{
    fflush(stdout);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        setsid();
        if (freopen("/dev/null", "w", stdout) == nullptr || IniRs232() != 0)
            _exit(2);
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(tty < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the port became the controlling terminal, "
                                         "2: the port did not open";
}

TEST_F(PortOnPty, BytesWaitingBeforeTheOpenAreThrownAway)
{
    ASSERT_TRUE(board.send("Canal=5\r\n"));
    open_port();
    EXPECT_EQ(board.queued(), 0);
    char byte = 0;
    EXPECT_LE(PortReadByte(&byte), 0);

    ASSERT_TRUE(board.send("K"));
    ASSERT_GT(PortReadByte(&byte), 0);
    EXPECT_EQ(byte, 'K');
}

// No byte is changed on the way in: no line end translation, no flow control or signal
// characters, no line editing, and nothing is held back until a line ends.
TEST_F(PortOnPty, ReadsGiveEveryByteAsSentThenNothingAtOnce)
{
    open_port();
    const std::string sent("\r\n\x03\x04\x11\x13\x7f\x15\xff\0A", 11);
    ASSERT_TRUE(board.send(sent));
    std::string got;
    char byte;
    while (got.size() < sent.size() + 1 && PortReadByte(&byte) > 0)
        got += byte;
    EXPECT_EQ(got, sent);
    EXPECT_LE(PortReadByte(&byte), 0);
}

// Each text goes out byte for byte, with no line end added or translated; an empty text
// writes nothing at all.
TEST_F(PortOnPty, PrintSerialWritesTheTextAsItIs)
{
    open_port();
    testing::internal::CaptureStdout();
    PrintSerial("");
    PrintSerial("ncanal=12\n");
    PrintSerial("");
    PrintSerial("\r\n\t");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string sent = "ncanal=12\n\r\n\t";
    EXPECT_EQ(board.receive(sent.size(), 2000), sent);
    EXPECT_EQ(board.receive(1, 100), "");
}

TEST_F(PortOnPty, ANameWithNoDeviceGivesMinusOneSilently)
{
    MODEMDEVICE = "/nonexistent/ttyUSB0";
    testing::internal::CaptureStdout();
    int result = IniRs232();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(PortIsOpen());
}

// A file that opens but is no terminal fails at the input flush and stays open.
TEST_F(PortOnPty, ANameThatIsNoTerminalFailsAtTheFlush)
{
    char path[] = "/tmp/notattyXXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    close(file);
    MODEMDEVICE = path;
    testing::internal::CaptureStdout();
    int result = IniRs232();
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    unlink(path);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, "Error RS 1\n");
    EXPECT_TRUE(PortIsOpen());
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_FALSE(PortIsOpen());
}

// After a close the old descriptor number is soon reused by someone else: a second close,
// a send and a read must all leave it alone.
TEST_F(PortOnPty, WithThePortClosedNothingTouchesTheOldDescriptor)
{
    open_port();
    int old = fdrs232;
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_FALSE(PortIsOpen());

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(dup2(pipe_ends[1], old), old);
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_NE(fcntl(old, F_GETFD), -1) << "the second close closed a descriptor it did not own";
    PrintSerial("volume+\n");
    close(pipe_ends[1]);
    close(old);
    char left[16];
    EXPECT_EQ(read(pipe_ends[0], left, sizeof left), 0) << "a send reached the old descriptor";
    close(pipe_ends[0]);

    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], "Q", 1), 1);
    ASSERT_EQ(dup2(pipe_ends[0], old), old);
    char byte = 0;
    EXPECT_LE(PortReadByte(&byte), 0);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(read(old, left, 1), 1) << "a read took the byte from the old descriptor";
    close(old);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(PortNeverOpened, SendsReadsAndClosesDoNothing)
{
    ASSERT_FALSE(PortIsOpen());
    testing::internal::CaptureStdout();
    PrintSerial("volume=0\n");
    PrintSerial("");
    char byte;
    EXPECT_LE(PortReadByte(&byte), 0);
    EXPECT_EQ(CloseRs232(), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
