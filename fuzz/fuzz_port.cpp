// Serial layer of the fuzz targets: the stand-in serial layer played from a script of reads
// taken from the fuzz input. Delays return at once, so a search over every name costs no
// wall time.
#include "fuzz_port.h"

#include "panel_ports.h"
#include "port.h"
#include "serial_standin.h"

#include <vector>

const char *const myport[] = {PANEL_PORT_NAMES};
const int myport_count = sizeof myport / sizeof myport[0];

struct Step {
    FuzzStepKind kind;
    std::vector<uint8_t> bytes;
};

namespace {

class ScriptedPort : public SerialStandIn {
public:
    std::vector<Step> script;
    size_t step_at = 0;
    size_t byte_at = 0;
    uint32_t open_results = 0;
    int opens = 0;
    size_t written = 0;

    int open(const char *) override
    {
        bool fails = opens < 32 && ((open_results >> opens) & 1u) != 0;
        opens++;
        open_ = !fails;
        return fails ? -1 : 0;
    }

    void write(const char *, int count) override { written += (size_t)count; }

    // Follows the script: a byte while the current step has one, else the step's gap or
    // failure. Past the script's end every read finds nothing.
    int read(char *byte) override
    {
        if (!open_)
            return 0;
        while (step_at < script.size()) {
            Step &step = script[step_at];
            if (step.kind != STEP_BYTES) {
                step_at++;
                return step.kind == STEP_FAIL ? -1 : 0;
            }
            if (byte_at < step.bytes.size()) {
                *byte = (char)step.bytes[byte_at++];
                return 1;
            }
            step_at++;
            byte_at = 0;
            return 0;
        }
        return 0;
    }
};

ScriptedPort board;

}  // namespace

void FuzzPortReset(uint32_t failing_opens)
{
    board = ScriptedPort();
    board.open_results = failing_opens;
    UseSerialStandIn(&board);
}

void FuzzPortAdd(FuzzStepKind kind, const uint8_t *data, size_t count)
{
    Step step;
    step.kind = kind;
    if (kind == STEP_BYTES)
        step.bytes.assign(data, data + count);
    board.script.push_back(step);
}

size_t FuzzPortWritten()
{
    return board.written;
}

int FuzzPortOpens()
{
    return board.opens;
}

bool FuzzPortPending()
{
    return board.step_at < board.script.size();
}
