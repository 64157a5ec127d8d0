// Serial back end of the fuzz targets, linked in place of the POSIX one: the port layer's
// whole interface over a script of reads taken from the fuzz input. Delays return at once,
// so a search over every name costs no wall time.
#include "fuzz_port.h"

#include "panel_ports.h"
#include "port.h"
#include "radio.h"

#include <vector>

const char *MODEMDEVICE = nullptr;
const char *const myport[] = {PANEL_PORT_NAMES};
const int myport_count = sizeof myport / sizeof myport[0];

struct Step {
    FuzzStepKind kind;
    std::vector<uint8_t> bytes;
};

static std::vector<Step> script;
static size_t step_at = 0;
static size_t byte_at = 0;
static uint32_t open_results = 0;
static int opens = 0;
static bool open_now = false;
static size_t written = 0;

void FuzzPortReset(uint32_t failing_opens)
{
    script.clear();
    step_at = 0;
    byte_at = 0;
    open_results = failing_opens;
    opens = 0;
    open_now = false;
    written = 0;
}

void FuzzPortAdd(FuzzStepKind kind, const uint8_t *data, size_t count)
{
    Step step;
    step.kind = kind;
    if (kind == STEP_BYTES)
        step.bytes.assign(data, data + count);
    script.push_back(step);
}

size_t FuzzPortWritten()
{
    return written;
}

int FuzzPortOpens()
{
    return opens;
}

bool FuzzPortPending()
{
    return step_at < script.size();
}

int IniRs232()
{
    bool fails = opens < 32 && ((open_results >> opens) & 1u) != 0;
    opens++;
    open_now = !fails;
    return fails ? -1 : 0;
}

int CloseRs232()
{
    open_now = false;
    return 0;
}

bool PortIsOpen()
{
    return open_now;
}

void PortWrite(const char *bytes, int count)
{
    (void)bytes;
    if (open_now && count > 0)
        written += (size_t)count;
}

void PrintSerial(const char *text)
{
    int count = 0;
    while (text[count] != '\0')
        count++;
    PortWrite(text, count);
}

void DelayMs(int ms)
{
    (void)ms;
}

// Follows the script: a byte while the current step has one, else the step's gap or failure.
// Past the script's end every read finds nothing.
int PortReadByte()
{
    if (!open_now)
        return 0;
    while (step_at < script.size()) {
        Step &step = script[step_at];
        if (step.kind != STEP_BYTES) {
            step_at++;
            return step.kind == STEP_FAIL ? -1 : 0;
        }
        if (byte_at < step.bytes.size()) {
            Binput2[0] = (char)step.bytes[byte_at++];
            return 1;
        }
        step_at++;
        byte_at = 0;
        return 0;
    }
    return 0;
}
