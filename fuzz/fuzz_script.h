// Turns the rest of a fuzz input into the script of the fuzz serial back end, and the checks
// the targets share.
#ifndef FUZZ_SCRIPT_H
#define FUZZ_SCRIPT_H

#include <fuzzer/FuzzedDataProvider.h>

// Fills the back end's script: runs of bytes, reads that find nothing, failed reads.
void BuildScript(FuzzedDataProvider &input);
// Starts the receive buffers as a run may find them: a partial line of up to 99 bytes.
void ResetReceiveState(FuzzedDataProvider &input);
// Aborts, so that libFuzzer keeps the input, when the condition does not hold.
void Check(bool condition, const char *what);
// The receive buffers are within their bounds and VARI is a terminated text.
void CheckReceiveState();
// Sends the program's diagnostics to /dev/null: they would only slow the run down.
void SilenceStdout();

#endif
