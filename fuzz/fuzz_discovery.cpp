// Fuzz target: the start-up search's line assembly fed arbitrary bytes on every port, with
// opens and reads that fail where the input says.
#include "fuzz_port.h"
#include "fuzz_script.h"

#include "port.h"
#include "radio.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Eight bits, so only the first eight opens can be made to fail; later ones succeed.
    uint32_t failing_opens = input.ConsumeIntegral<uint8_t>();
    // The reset must precede BuildScript because it discards any steps already added, and
    // BuildScript comes last because it takes what is left of the input.
    FuzzPortReset(failing_opens);
    ResetReceiveState(input);
    BuildScript(input);

    int found = SearchPort();

    Check(found >= -1 && found < myport_count, "the result is -1 or an index of myport");
    Check(!PortIsOpen(), "the search returns with the port closed");
    CheckReceiveState();
    if (found >= 0) {
        Check(MODEMDEVICE == myport[found], "MODEMDEVICE names the port found");
        // Relies on one open per name in table order, so that bit and index match: with
        // failing_opens 5, opens 0 and 2 fail and neither index may be returned.
        Check(((failing_opens >> found) & 1u) == 0, "the port found is one that opened");
        Check(VARI[0] == 'O' && VARI[1] == 'K', "the accepted line begins with OK");
        Check(ContadorI == 0, "nothing of a line is left after the answer");
    } else {
        Check(FuzzPortOpens() == myport_count, "every name is tried when none answers");
    }
    return 0;
}
