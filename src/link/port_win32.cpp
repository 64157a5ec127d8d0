// Win32 back end of the serial layer: 9600 8N1 on top of whatever else the driver reports
// for the port, synchronous reads and writes with short time-outs.
#include "port.h"
#include "win32_api.h"

#include <stdio.h>

const char *const myport[] = {
    "com1", "com2", "com3", "com4", "com5", "com6", "com7", "com8", "com9",
    "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
};
const int myport_count = sizeof myport / sizeof myport[0];

const Win32Api win32_system = {
    CreateFileA, GetCommState, SetCommState, SetCommTimeouts, WriteFile, ReadFile, CloseHandle,
};
Win32Api win32 = win32_system;

HANDLE hSerial = INVALID_HANDLE_VALUE;
DCB dcbSerialParams;
COMMTIMEOUTS time_out;

// A one-byte read returns once a byte is waiting, else after 2 + 50 ms; a write of n bytes
// gives up after 2 n + 50 ms.
static void fill_time_outs()
{
    time_out.ReadIntervalTimeout = 20;
    time_out.ReadTotalTimeoutMultiplier = 2;
    time_out.ReadTotalTimeoutConstant = 50;
    time_out.WriteTotalTimeoutMultiplier = 2;
    time_out.WriteTotalTimeoutConstant = 50;
}

int IniRs232()
{
    hSerial = win32.CreateFileA(MODEMDEVICE, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (hSerial == INVALID_HANDLE_VALUE)
        return -1;  // no device behind the name, or another program holds it
    dcbSerialParams.DCBlength = sizeof dcbSerialParams;
    if (!win32.GetCommState(hSerial, &dcbSerialParams)) {
        puts("Error get Status!!");
        return -1;
    }
    // Only speed and framing change; flow control and the rest stay as the driver has them.
    dcbSerialParams.BaudRate = CBR_9600;
    dcbSerialParams.ByteSize = 8;
    dcbSerialParams.Parity = NOPARITY;
    dcbSerialParams.StopBits = ONESTOPBIT;
    if (!win32.SetCommState(hSerial, &dcbSerialParams)) {
        win32.CloseHandle(hSerial);
        hSerial = INVALID_HANDLE_VALUE;
        puts("Error get Status2!!");
        return -1;
    }
    fill_time_outs();
    if (!win32.SetCommTimeouts(hSerial, &time_out))
        puts("Error SetCommTimeouts ");
    printf("YES-- %s \n", MODEMDEVICE);
    return 0;
}

int CloseRs232()
{
    if (hSerial != INVALID_HANDLE_VALUE) {
        win32.CloseHandle(hSerial);
        hSerial = INVALID_HANDLE_VALUE;
    }
    return 0;
}

// One synchronous write or read of count bytes; false when no port is open or the call
// fails. done tells how many bytes went either way.
static bool transfer(void *handle, char *bytes, int count, bool writing, DWORD *done)
{
    *done = 0;
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    if (writing)
        return win32.WriteFile(handle, bytes, (DWORD)count, done, nullptr);
    return win32.ReadFile(handle, bytes, (DWORD)count, done, nullptr);
}

int WriteSerie(void *handle, char *bytes, int count)
{
    DWORD written;
    if (!transfer(handle, bytes, count, true, &written))
        printf("Error mandado Bytes %lu   \n", (unsigned long)written);
    return 1;
}

int ReadSerie(void *handle, char *dest, int count)
{
    DWORD received;
    if (!transfer(handle, dest, count, false, &received)) {
        printf("Error leyendo Bytes %lu \n", (unsigned long)received);
        return -1;
    }
    return received == 0 ? -2 : 1;
}

bool PortIsOpen()
{
    return hSerial != INVALID_HANDLE_VALUE;
}

void PortWrite(const char *bytes, int count)
{
    WriteSerie(hSerial, const_cast<char *>(bytes), count);
}

int PortReadByte(char *byte)
{
    return ReadSerie(hSerial, byte, 1);
}
