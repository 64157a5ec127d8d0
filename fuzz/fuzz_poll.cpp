// Fuzz target: the report poll's line assembly, analizarIN and the repaint after every line,
// fed arbitrary bytes over many polls, on the real panel in SDL's dummy video driver.
#include "fuzz_port.h"
#include "fuzz_script.h"

#include "panel.h"
#include "port.h"
#include "radio.h"
#include "xgrafi.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    SilenceStdout();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Check(init(388, 138) == 1, "SDL starts in the dummy driver");
    Check(load_files(nullptr, nullptr, QUIVALDOR_FUZZ_FONT) == 1, "the font loads");
    CreatePanel();
    Repaint();
    return 0;
}

static bool in_report_range(int value)
{
    return value >= -999 && value <= 9999;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int MAX_POLLS = 8192;
    FuzzedDataProvider input(data, size);
    FuzzPortReset(0);
    ResetReceiveState(input);
    BuildScript(input);
    IniRs232();

    for (int polls = 0; polls < MAX_POLLS && FuzzPortPending(); polls++) {
        tiempo1 = 0;  // the next tick is a polling pass
        MiTimer();
        CheckReceiveState();
        Check(tiempo1 == 25, "the poll sets the countdown back to 25");
        Check(in_report_range(canal), "a reported channel has at most four characters");
        Check(frecuencia == 1035 || in_report_range(frecuencia),
              "a reported frequency has at most four characters");
        Check(memchr(Ecanal->label, '\0', sizeof Ecanal->label) != nullptr,
              "the channel field's text is terminated");
        Check(memchr(Efrecuencia->label, '\0', sizeof Efrecuencia->label) != nullptr,
              "the frequency field's text is terminated");
    }
    CloseRs232();
    return 0;
}
