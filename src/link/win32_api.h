// The Win32 back end's state and the calls it makes. The calls go through a table, so that
// a test can make any one of them fail: a real port cannot be made to fail on demand.
#ifndef WIN32_API_H
#define WIN32_API_H

#include <windows.h>

struct Win32Api {
    HANDLE(WINAPI *CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI *GetCommState)(HANDLE, LPDCB);
    BOOL(WINAPI *SetCommState)(HANDLE, LPDCB);
    BOOL(WINAPI *SetCommTimeouts)(HANDLE, LPCOMMTIMEOUTS);
    BOOL(WINAPI *WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI *ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI *CloseHandle)(HANDLE);
};

// The calls in use: the system's own unless a test has put stand-ins in.
extern Win32Api win32;
// The system's own calls, for stand-ins that pass a call on.
extern const Win32Api win32_system;

// The open port (INVALID_HANDLE_VALUE while none is), its device control block and the
// time-outs applied to it.
extern HANDLE hSerial;
extern DCB dcbSerialParams;
extern COMMTIMEOUTS time_out;

#endif
