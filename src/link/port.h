// The serial line to the radio board: the one interface over the POSIX and the Win32 back ends.
#ifndef PORT_H
#define PORT_H

// Name of the port that IniRs232 opens; always an entry of myport, null until one is chosen.
extern const char *MODEMDEVICE;
// The candidate port names, in probing order, and how many there are.
extern const char *const myport[];
extern const int myport_count;

// Opens and configures MODEMDEVICE at 9600 8N1: 0 on success, -1 on failure.
int IniRs232();
// Closes the open port, if any. Always 0.
int CloseRs232();
// Writes the text's bytes in one write; no line end is added.
void PrintSerial(const char *text);
// Sleeps for the given number of milliseconds.
void DelayMs(int ms);

// Back-end primitives used by the shared part and the radio module.
// True while a port is open.
bool PortIsOpen();
// Writes count bytes in one call (or reports the failure as the build does).
void PortWrite(const char *bytes, int count);
// Reads one byte into *byte without waiting long: > 0 when a byte came.
int PortReadByte(char *byte);

#ifdef _WIN32
// Win32 read and write primitives over a port handle.
int WriteSerie(void *handle, char *bytes, int count);
int ReadSerie(void *handle, char *dest, int count);
#endif

#endif
