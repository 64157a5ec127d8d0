// Serial layer of the fuzz targets: what the "board" sends is a script made from the fuzz
// input, served one byte a read, with the reads that find nothing where the script has gaps.
#ifndef FUZZ_PORT_H
#define FUZZ_PORT_H

#include <stddef.h>
#include <stdint.h>

// One step of the script that the reads follow.
enum FuzzStepKind { STEP_BYTES, STEP_NOTHING, STEP_FAIL };

// Starts a new script: the open results (one bit each, 1 = the open fails, read from the
// lowest bit on) and no read steps yet. Nothing is open afterwards.
void FuzzPortReset(uint32_t failing_opens);
// Appends a step: count bytes from data served one per read, or one read that finds nothing,
// or one read that fails.
void FuzzPortAdd(FuzzStepKind kind, const uint8_t *data, size_t count);
// How many bytes the program wrote while a port was open, and how many opens it tried.
size_t FuzzPortWritten();
int FuzzPortOpens();
// True while the script still has steps to serve.
bool FuzzPortPending();

#endif
