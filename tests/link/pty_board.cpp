/*
 * Builds a pty pair, puts its slave side in raw mode and passes bytes through the master as the
 * far end of a serial line. Both constructors end in the same slave set-up; if a step fails, a
 * descriptor stays negative, so ok() must be checked before use. Sending waits on the slave's
 * queue count, while receiving waits on the master under one overall time limit.
 */
#include "pty_board.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const int ARRIVAL_LIMIT_MS = 2000;

static void sleep_ms(int ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

PtyBoard::PtyBoard()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    open_slave();
}

PtyBoard::PtyBoard(int master) : master_(master)
{
    open_slave();
}

void PtyBoard::open_slave()
{
    const char *name = ptsname(master_);
    if (name == nullptr)
        return;
    slave_name_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0)
        return;
    // A fresh pty echoes and edits lines; the board's line does neither.
    struct termios raw;
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
}

PtyBoard::~PtyBoard()
{
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

int PtyBoard::queued() const
{
    int count = 0;
    if (ioctl(slave_, FIONREAD, &count) != 0)
        return -1;
    return count;
}

bool PtyBoard::send(const std::string &bytes)
{
    // Bytes already queued count too: with 3 waiting and 10 to send, the wait is for 13. A reader
    // emptying the slave meanwhile would keep the count short and make this return false after
    // about two seconds.
    int expected = queued() + (int)bytes.size();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    for (int waited = 0; waited < ARRIVAL_LIMIT_MS; waited++) {
        if (queued() >= expected)
            return true;
        sleep_ms(1);
    }
    return false;
}

std::string PtyBoard::receive(size_t want, int limit_ms)
{
    std::string got;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (got.size() < want) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // Each wait gets only what is left of limit_ms. Once the limit has passed the timeout is
        // 0, which still picks up bytes already there.
        struct pollfd readable = {master_, POLLIN, 0};
        if (poll(&readable, 1, waited < limit_ms ? (int)(limit_ms - waited) : 0) <= 0)
            break;
        char chunk[256];
        size_t room = want - got.size() < sizeof chunk ? want - got.size() : sizeof chunk;
        ssize_t n = read(master_, chunk, room);
        if (n <= 0)
            break;
        got.append(chunk, (size_t)n);
    }
    return got;
}
