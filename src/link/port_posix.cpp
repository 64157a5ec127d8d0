// POSIX back end of the serial layer: a raw 9600 8N1 line without flow control whose reads
// never wait.
#include "port.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

// One descriptor, fdrs232, holds the line's state: IniRs232 sets it, CloseRs232 resets it, and
// reads and writes do nothing while it is NO_PORT. SearchPort tries these names in order, so the
// earliest that answers wins.
const char *const myport[] = {
    "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1",
    "/dev/ttyACM2", "/dev/ttyS0",   "/dev/ttyS1",
};
const int myport_count = sizeof myport / sizeof myport[0];

static const int NO_PORT = -1;
int fdrs232 = NO_PORT;
struct termios newtermios;

int IniRs232()
{
    // O_NOCTTY keeps the line from becoming the controlling terminal; O_NONBLOCK lets open return
    // without waiting for a carrier.
    fdrs232 = open(MODEMDEVICE, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fdrs232 < 0) {
        fdrs232 = NO_PORT;
        return -1;
    }
    memset(&newtermios, 0, sizeof newtermios);
    newtermios.c_cflag = B9600 | CS8 | CLOCAL | CREAD;
    newtermios.c_iflag = IGNPAR;
    newtermios.c_oflag = 0;
    newtermios.c_lflag = 0;
    newtermios.c_cc[VTIME] = 0;
    newtermios.c_cc[VMIN] = 0;
    cfsetospeed(&newtermios, B9600);
    cfsetispeed(&newtermios, B9600);
    // From here on a failure returns with the descriptor still open, so the caller must call
    // CloseRs232, as SearchPort does.
    if (tcflush(fdrs232, TCIFLUSH) == -1) {
        puts("Error RS 1");
        return -1;
    }
    if (tcflush(fdrs232, TCOFLUSH) == -1) {
        puts("Error RS 2");
        return -1;
    }
    if (tcsetattr(fdrs232, TCSANOW, &newtermios) == -1) {
        puts("Error RS 3");
        return -1;
    }
    fcntl(fdrs232, F_SETFL, O_NONBLOCK);
    printf("YES-- %s \n", MODEMDEVICE);
    return 0;
}

int CloseRs232()
{
    if (fdrs232 != NO_PORT) {
        close(fdrs232);
        fdrs232 = NO_PORT;
    }
    return 0;
}

bool PortIsOpen()
{
    return fdrs232 != NO_PORT;
}

void PortWrite(const char *bytes, int count)
{
    if (fdrs232 == NO_PORT || count <= 0)
        return;
    ssize_t written = write(fdrs232, bytes, (size_t)count);
    (void)written;  // a failed or short write is not retried
}

int PortReadByte(char *byte)
{
    if (fdrs232 == NO_PORT)
        return 0;
    // Gives 1 for a byte, and 0 or -1 when none is waiting or the read fails; either ends the
    // callers' drain loops.
    return (int)read(fdrs232, byte, 1);
}
