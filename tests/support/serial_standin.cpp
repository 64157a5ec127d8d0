// The serial layer's interface forwarded to the test's stand-in.
#include "serial_standin.h"

#include "port.h"

#include <string.h>

// Forwards the serial calls to one current object, which is never null: a default one answers
// until a test puts in its own.
const char *MODEMDEVICE = nullptr;

static SerialStandIn defaults;
static SerialStandIn *current = &defaults;

void UseSerialStandIn(SerialStandIn *standin)
{
    current = standin != nullptr ? standin : &defaults;
}

int IniRs232()
{
    return current->open(MODEMDEVICE);
}

int CloseRs232()
{
    current->close();
    return 0;
}

bool PortIsOpen()
{
    return current->is_open();
}

void PortWrite(const char *bytes, int count)
{
    if (count > 0 && current->is_open())
        current->write(bytes, count);
}

void PrintSerial(const char *text)
{
    PortWrite(text, (int)strlen(text));
}

void DelayMs(int ms)
{
    current->delay(ms);
}

int PortReadByte(char *byte)
{
    return current->read(byte);
}
