// Script building and the shared checks of the line assembly targets.
#include "fuzz_script.h"

#include "fuzz_port.h"
#include "radio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

void BuildScript(FuzzedDataProvider &input)
{
    const int MAX_STEPS = 4096;
    for (int steps = 0; steps < MAX_STEPS && input.remaining_bytes() > 0; steps++) {
        // Mostly runs of bytes, now and then a gap between polls or a failed read.
        int kind = input.ConsumeIntegralInRange<int>(0, 15);
        if (kind == 14) {
            FuzzPortAdd(STEP_NOTHING, nullptr, 0);
        } else if (kind == 15) {
            FuzzPortAdd(STEP_FAIL, nullptr, 0);
        } else {
            // A run of length 0 is still a step and acts as a gap, because the scripted port ends
            // every run with one read that finds nothing.
            size_t count = input.ConsumeIntegralInRange<size_t>(0, 300);
            std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(count);
            // Passes the size obtained rather than count, since ConsumeBytes returns fewer bytes
            // when the input runs short.
            FuzzPortAdd(STEP_BYTES, bytes.data(), bytes.size());
        }
    }
}

void ResetReceiveState(FuzzedDataProvider &input)
{
    memset(Binput, 0, sizeof Binput);
    memset(VARI, 0, sizeof VARI);
    memset(Binput2, 0, sizeof Binput2);
    canal = 0;
    frecuencia = 1035;
    tiempo1 = 25;
    // This value stands even when fewer bytes remain: with 40 drawn and 10 left, Binput holds
    // those 10 followed by zeros.
    ContadorI = input.ConsumeIntegralInRange<int>(0, (int)sizeof Binput - 1);
    std::vector<uint8_t> partial = input.ConsumeBytes<uint8_t>((size_t)ContadorI);
    // The data pointer of an empty vector may be null, which memcpy does not allow even for length
    // 0.
    if (!partial.empty())
        memcpy(Binput, partial.data(), partial.size());
}

void Check(bool condition, const char *what)
{
    if (condition)
        return;
    fprintf(stderr, "check failed: %s\n", what);
    abort();
}

void CheckReceiveState()
{
    Check(ContadorI >= 0 && ContadorI < (int)sizeof Binput, "ContadorI stays within Binput");
    Check(memchr(VARI, '\0', sizeof VARI) != nullptr, "VARI is terminated within its 100 bytes");
    for (size_t i = 4; i < sizeof Binput2; i++)
        Check(Binput2[i] == '\0', "Binput2 elements 4 to 9 stay zero");
}

void SilenceStdout()
{
    // A failure is only reported, as the checks do not depend on it; standard error stays open for
    // the messages of Check.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        fprintf(stderr, "cannot silence standard output\n");
}
