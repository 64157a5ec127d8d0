// The POSIX display probes: connections to Unix and TCP sockets, each given a time, and as
// much of the Wayland wire protocol as asking the outputs' scales takes.
#include "display_probe.h"

#include "runtime_settings.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>


namespace {

// Connects to the Unix stream socket at path, in the abstract namespace when abstract; -1
// when nobody listens there. A full backlog (EAGAIN) still means that somebody listens,
// which answers is told; the socket then is not connected.
int connect_unix(const char *path, bool abstract, bool *answers)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    size_t at = abstract ? 1 : 0;
    size_t length = strlen(path);
    *answers = false;
    if (at + length >= sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path + at, path, length);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return -1;
    socklen_t size = abstract ? (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length)
                              : (socklen_t)sizeof address;
    if (connect(fd, (struct sockaddr *)&address, size) == 0) {
        *answers = true;
        return fd;
    }
    *answers = errno == EAGAIN;
    close(fd);
    return -1;
}

bool unix_answers(const char *path, bool abstract)
{
    bool answers;
    int fd = connect_unix(path, abstract, &answers);
    if (fd != -1)
        close(fd);
    return answers;
}

long now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Waits until fd is ready for events or the deadline passes.
bool wait_ready(int fd, short events, long deadline)
{
    for (;;) {
        long left = deadline - now_ms();
        if (left <= 0)
            return false;
        struct pollfd ready = {fd, events, 0};
        int result = poll(&ready, 1, (int)left);
        if (result > 0)
            return (ready.revents & events) != 0;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

bool tcp_answers(const char *host, int port, int timeout_ms)
{
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found;
    if (getaddrinfo(host, service, &hints, &found) != 0)
        return false;
    bool answers = false;
    long deadline = now_ms() + timeout_ms;
    for (struct addrinfo *at = found; at != nullptr && !answers; at = at->ai_next) {
        int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        at->ai_protocol);
        if (fd == -1)
            continue;
        if (connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
            answers = true;
        } else if (errno == EINPROGRESS && wait_ready(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t length = sizeof error;
            answers = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return answers;
}

// The Wayland wire protocol, as much of it as asking the outputs' scales takes. Each
// message is the object's id, then its size in bytes (header included) in the upper half
// and its opcode in the lower half of one word, then its arguments, in words of 4 bytes in
// the machine's byte order; a string is its length with the closing NUL, then its bytes
// padded to a whole word.
const uint32_t DISPLAY_ID = 1, REGISTRY_ID = 2, FIRST_CALLBACK_ID = 3;
const uint32_t SYNC = 0, GET_REGISTRY = 1, BIND = 0;
const uint32_t ERROR_EVENT = 0, GLOBAL = 0, DONE = 0, SCALE = 3;
const size_t MESSAGE_MAX = 4096;
const int OUTPUTS_MAX = 16;
const char OUTPUT_INTERFACE[] = "wl_output";
// wl_output's version 2 brought its scale event; version 1 outputs are at scale 1.
const uint32_t OUTPUT_VERSION = 2;

struct Connection {
    int fd;
    long deadline;
    unsigned char buffer[2 * MESSAGE_MAX];
    size_t start, end;
};

struct Message {
    uint32_t object;
    uint32_t opcode;
    const unsigned char *body;
    size_t length;
};

uint32_t word(const unsigned char *at)
{
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

bool send_words(Connection &c, const uint32_t *words, size_t count)
{
    size_t size = count * sizeof *words;
    return send(c.fd, words, size, MSG_NOSIGNAL) == (ssize_t)size;
}

// The next whole message; false when the time is up, the compositor has gone, or the
// header is one no compositor sends.
bool next_message(Connection &c, Message &m)
{
    for (;;) {
        size_t have = c.end - c.start;
        if (have >= 8) {
            uint32_t size = word(c.buffer + c.start + 4) >> 16;
            if (size < 8 || size > MESSAGE_MAX)
                return false;
            if (have >= size) {
                m.object = word(c.buffer + c.start);
                m.opcode = word(c.buffer + c.start + 4) & 0xffff;
                m.body = c.buffer + c.start + 8;
                m.length = size - 8;
                c.start += size;
                return true;
            }
        }
        memmove(c.buffer, c.buffer + c.start, have);
        c.start = 0;
        c.end = have;
        if (!wait_ready(c.fd, POLLIN, c.deadline))
            return false;
        // File descriptors sent along are not taken, and so closed by the kernel.
        ssize_t got = recv(c.fd, c.buffer + c.end, sizeof c.buffer - c.end, 0);
        if (got <= 0 && !(got == -1 && (errno == EAGAIN || errno == EINTR)))
            return false;
        if (got > 0)
            c.end += got;
    }
}

struct Output {
    uint32_t name;
    uint32_t version;
};

// A registry's global: its name, whether it is an output, and its version.
bool read_global(const Message &m, Output &global, bool &is_output)
{
    if (m.length < 12)
        return false;
    global.name = word(m.body);
    uint32_t length = word(m.body + 4);
    if (length == 0 || length > m.length - 12)
        return false;
    size_t padded = (length + 3) & ~(size_t)3;
    if (padded + 12 != m.length || m.body[8 + length - 1] != '\0')
        return false;
    is_output = length == sizeof OUTPUT_INTERFACE &&
                memcmp(m.body + 8, OUTPUT_INTERFACE, length) == 0;
    global.version = word(m.body + 8 + padded);
    return true;
}

// Reads events up to the callback's done; the registry's outputs into outputs, their
// scale events into scale. False on a protocol error, an event that makes no sense, more
// outputs than are kept, or no answer in time.
bool round_trip(Connection &c, uint32_t callback, Output outputs[], int &count,
                uint32_t first_output, int &scale)
{
    uint32_t words[] = {DISPLAY_ID, (12u << 16) | SYNC, callback};
    if (!send_words(c, words, 3))
        return false;
    Message m;
    while (next_message(c, m)) {
        if (m.object == callback && m.opcode == DONE)
            return true;
        if (m.object == DISPLAY_ID && m.opcode == ERROR_EVENT)
            return false;
        if (m.object == REGISTRY_ID && m.opcode == GLOBAL) {
            Output global;
            bool is_output;
            if (!read_global(m, global, is_output))
                return false;
            if (is_output && count == OUTPUTS_MAX)
                return false;
            if (is_output)
                outputs[count++] = global;
        }
        bool from_output = m.object >= first_output && m.object < first_output + count;
        if (from_output && m.opcode == SCALE && m.length == 4) {
            int32_t factor;
            memcpy(&factor, m.body, sizeof factor);
            if (factor > scale)
                scale = factor;
        }
    }
    return false;
}

bool bind_output(Connection &c, const Output &output, uint32_t id)
{
    uint32_t version = output.version < OUTPUT_VERSION ? output.version : OUTPUT_VERSION;
    uint32_t words[9] = {REGISTRY_ID, (36u << 16) | BIND, output.name, sizeof OUTPUT_INTERFACE};
    memcpy(&words[4], OUTPUT_INTERFACE, sizeof OUTPUT_INTERFACE);
    words[7] = version;
    words[8] = id;
    return send_words(c, words, 9);
}

int ask_scale(Connection &c)
{
    uint32_t words[] = {DISPLAY_ID, (12u << 16) | GET_REGISTRY, REGISTRY_ID};
    if (!send_words(c, words, 3))
        return 0;
    Output outputs[OUTPUTS_MAX];
    int count = 0;
    int scale = 1;
    const uint32_t first_output = FIRST_CALLBACK_ID + 1;
    if (!round_trip(c, FIRST_CALLBACK_ID, outputs, count, first_output, scale))
        return 0;
    if (count == 0)
        return 1;
    for (int i = 0; i < count; i++)
        if (!bind_output(c, outputs[i], first_output + i))
            return 0;
    // The outputs send their scales when bound.
    if (!round_trip(c, first_output + count, outputs, count, first_output, scale))
        return 0;
    return scale;
}

}  // namespace

bool socket_answers(const char *path)
{
    return unix_answers(path, false);
}

bool x_display_answers(const char *name, int timeout_ms)
{
    char host[256];
    int number;
    if (name == nullptr || !parse_display(name, host, sizeof host, &number))
        return false;
    if (*host != '\0')
        return number <= 65535 - 6000 && tcp_answers(host, 6000 + number, timeout_ms);
    // The server's abstract socket, which a private /tmp does not hide, or its file.
    char path[64];
    snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
    return unix_answers(path, true) || unix_answers(path, false);
}

int output_scale(const char *path, int timeout_ms)
{
    Connection c;
    bool answers;
    c.fd = connect_unix(path, false, &answers);
    if (c.fd == -1)
        return 0;
    c.deadline = now_ms() + timeout_ms;
    c.start = c.end = 0;
    int scale = ask_scale(c);
    close(c.fd);
    return scale;
}

