// A serial layer for tests, linked in place of quivaldor_serial: the whole interface of
// port.h over an object that the test provides, so no device can be opened. The port names
// (myport, myport_count) stay the test's own.
#ifndef SERIAL_STANDIN_H
#define SERIAL_STANDIN_H

// How a test plays the port. The defaults: every open works, nothing ever comes, what is
// written goes nowhere and delays return at once.
class SerialStandIn {
public:
    virtual ~SerialStandIn() {}
    // IniRs232 of the name in MODEMDEVICE: 0 or -1.
    virtual int open(const char *)
    {
        open_ = true;
        return 0;
    }
    virtual void close() { open_ = false; }
    virtual bool is_open() { return open_; }
    // PortReadByte: > 0 with a byte in *byte, 0 when none came, < 0 when the read failed.
    // Called whether a port is open or not.
    virtual int read(char *) { return 0; }
    // The bytes of one write made while a port is open; never empty.
    virtual void write(const char *, int) {}
    virtual void delay(int) {}

protected:
    bool open_ = false;
};

// The serial layer's calls go to this stand-in from now on; null brings back the defaults.
void UseSerialStandIn(SerialStandIn *standin);

#endif
