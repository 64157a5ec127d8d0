// A pseudo-terminal that stands in for the radio board's serial line: the code under test
// opens the slave side by name, the test plays the board on the master side.
#ifndef PTY_BOARD_H
#define PTY_BOARD_H

#include <stddef.h>

#include <string>

class PtyBoard {
public:
    // Opens a new pty pair; the slave starts in raw mode.
    PtyBoard();
    // Takes over an open master (handed down from another process) and opens its slave,
    // which is set to raw mode too.
    explicit PtyBoard(int master);
    ~PtyBoard();
    PtyBoard(const PtyBoard &) = delete;
    PtyBoard &operator=(const PtyBoard &) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    // The board's own descriptor on the slave side, kept open so the master never sees a
    // hang-up while the code under test closes and reopens the port.
    int slave() const { return slave_; }
    const char *slave_name() const { return slave_name_.c_str(); }

    // Bytes waiting in the slave's input queue, not yet read by anyone.
    int queued() const;
    // Writes the bytes to the master and waits until all of them stand in the slave's input
    // queue (the pty hands them over asynchronously). False when they did not arrive.
    bool send(const std::string &bytes);
    // What the slave side wrote: up to want bytes, waiting at most limit_ms for them.
    std::string receive(size_t want, int limit_ms);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_name_;
    void open_slave();
};

#endif
