// The Win32 serial back end under Wine. The port named by QUIVALDOR_PORT leads to the
// simulated board, which answers every command with its two reports; QUIVALDOR_ABSENT_PORT
// names a port with nothing behind it. Stand-ins in the call table make single Win32 calls
// fail and record what the back end handed them.
#include "port.h"
#include "win32_api.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

enum Fault { NONE, CREATE_FILE, GET_STATE, SET_STATE, SET_TIME_OUTS, WRITE, READ };

Fault fault = NONE;
DCB reported_state;   // what the driver reported
DCB applied_state;    // what the back end asked for
COMMTIMEOUTS applied_time_outs;
DWORD open_access, open_share, open_disposition, open_flags;
DWORD open_error;  // the open's own error, before anything else can reset it
int closes = 0;
int writes = 0;
DWORD bytes_handed = 0;  // bytes that the back end asked WriteFile to write
int reads = 0;

HANDLE WINAPI create_file(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templ)
{
    open_access = access;
    open_share = share;
    open_disposition = disposition;
    open_flags = flags;
    if (fault == CREATE_FILE) {
        // A port that another program holds: Wine does not refuse a second open of a
        // serial port, so this one is made up.
        open_error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = win32_system.CreateFileA(name, access, share, security, disposition, flags, templ);
    open_error = GetLastError();
    return handle;
}

BOOL WINAPI get_state(HANDLE port, LPDCB state)
{
    if (fault == GET_STATE)
        return FALSE;
    BOOL ok = win32_system.GetCommState(port, state);
    reported_state = *state;
    return ok;
}

BOOL WINAPI set_state(HANDLE port, LPDCB state)
{
    applied_state = *state;
    if (fault == SET_STATE)
        return FALSE;
    return win32_system.SetCommState(port, state);
}

BOOL WINAPI set_time_outs(HANDLE port, LPCOMMTIMEOUTS time_outs)
{
    applied_time_outs = *time_outs;
    if (fault == SET_TIME_OUTS)
        return FALSE;
    return win32_system.SetCommTimeouts(port, time_outs);
}

BOOL WINAPI write_file(HANDLE port, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    writes++;
    bytes_handed += count;
    if (fault == WRITE) {
        *written = 3;  // a write that broke off part way
        return FALSE;
    }
    return win32_system.WriteFile(port, bytes, count, written, overlapped);
}

BOOL WINAPI read_file(HANDLE port, LPVOID dest, DWORD count, LPDWORD received, LPOVERLAPPED overlapped)
{
    reads++;
    if (fault == READ)
        return FALSE;
    return win32_system.ReadFile(port, dest, count, received, overlapped);
}

BOOL WINAPI close_handle(HANDLE handle)
{
    closes++;
    return win32_system.CloseHandle(handle);
}

const char *env_or(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value != nullptr ? value : fallback;
}

class Win32Port : public ::testing::Test {
protected:
    std::string board = env_or("QUIVALDOR_PORT", "com1");
    std::string absent = env_or("QUIVALDOR_ABSENT_PORT", "com2");
    char byte = 0;  // where a read of the test's own puts its byte

    void SetUp() override
    {
        win32 = {create_file, get_state, set_state, set_time_outs, write_file, read_file, close_handle};
        fault = NONE;
        closes = writes = reads = 0;
        bytes_handed = 0;
    }

    void TearDown() override
    {
        fault = NONE;
        CloseRs232();
        win32 = win32_system;
    }

    // Opens a port and gives what it printed.
    std::string open(const std::string &name, int *result)
    {
        MODEMDEVICE = name.c_str();
        testing::internal::CaptureStdout();
        *result = IniRs232();
        return testing::internal::GetCapturedStdout();
    }

    // Reads bytes until a line feed or a read without a byte: the text and the last result.
    std::string read_line(int *last)
    {
        std::string text;
        for (int i = 0; i < 100; i++) {
            *last = PortReadByte(&byte);
            if (*last <= 0)
                break;
            text += byte;
            if (byte == '\n')
                break;
        }
        return text;
    }

    // Reads until the board has been silent for one whole read time-out; the board sends
    // far fewer bytes than the bound unless reads never come back empty.
    void drain()
    {
        int bytes = 0;
        while (ReadSerie(hSerial, &byte, 1) == 1 && bytes < 200)
            bytes++;
        ASSERT_LT(bytes, 200) << "reads never came back empty";
    }
};

TEST_F(Win32Port, OpensExclusivelyAndSetsOnlySpeedAndFraming)
{
    int result = -1;
    EXPECT_EQ(open(board, &result), "YES-- " + board + " \n");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(PortIsOpen());
    EXPECT_EQ(open_access, (DWORD)(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(open_share, 0u);
    EXPECT_EQ(open_disposition, (DWORD)OPEN_EXISTING);
    EXPECT_EQ(open_flags, 0u);

    DCB expected = reported_state;
    expected.BaudRate = 9600;
    expected.ByteSize = 8;
    expected.Parity = 0;
    expected.StopBits = 0;
    EXPECT_EQ(memcmp(&applied_state, &expected, sizeof expected), 0)
        << "only speed and framing may differ from what the driver reported";

    EXPECT_EQ(applied_time_outs.ReadIntervalTimeout, 20u);
    EXPECT_EQ(applied_time_outs.ReadTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(applied_time_outs.ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(applied_time_outs.WriteTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(applied_time_outs.WriteTotalTimeoutConstant, 50u);
}

struct OpenFailure {
    const char *name;
    Fault fault;
    const char *output;  // %s stands for the port's name
    int result;
    bool open_after;
};

const OpenFailure OPEN_FAILURES[] = {
    {"CreateFileA, port held elsewhere", CREATE_FILE, "", -1, false},
    {"GetCommState", GET_STATE, "Error get Status!!\n", -1, true},
    {"SetCommState", SET_STATE, "Error get Status2!!\n", -1, false},
    {"SetCommTimeouts", SET_TIME_OUTS, "Error SetCommTimeouts \nYES-- %s \n", 0, true},
};

TEST_F(Win32Port, EachFailingStepOfTheOpenHasItsMessageResultAndPortState)
{
    for (const OpenFailure &failure : OPEN_FAILURES) {
        SCOPED_TRACE(failure.name);
        closes = 0;
        fault = failure.fault;
        int result = 99;
        std::string output = open(board, &result);
        fault = NONE;
        char expected[100];
        snprintf(expected, sizeof expected, failure.output, board.c_str());
        EXPECT_EQ(output, expected);
        EXPECT_EQ(result, failure.result);
        EXPECT_EQ(PortIsOpen(), failure.open_after);
        int closed_by_open = closes;
        EXPECT_EQ(CloseRs232(), 0);
        EXPECT_EQ(CloseRs232(), 0);
        // A port left open is closed once; one the open closed itself is not closed again.
        EXPECT_EQ(closes - closed_by_open, failure.open_after ? 1 : 0);
        EXPECT_FALSE(PortIsOpen());
    }
}

TEST_F(Win32Port, ANameWithNothingBehindItFailsSilently)
{
    for (const std::string &name : {absent, std::string("\\\\.\\COM12")}) {
        int result = 0;
        EXPECT_EQ(open(name, &result), "");
        EXPECT_EQ(result, -1);
        EXPECT_EQ(open_error, (DWORD)ERROR_FILE_NOT_FOUND) << name;
        EXPECT_FALSE(PortIsOpen());
    }
}

TEST_F(Win32Port, ACommandReachesTheBoardAndItsReportsComeBackByteByByte)
{
    int result = -1;
    open(board, &result);
    ASSERT_EQ(result, 0);
    ASSERT_NO_FATAL_FAILURE(drain());
    testing::internal::CaptureStdout();
    PrintSerial("volume+\n");
    int last = 0;
    std::string first = read_line(&last);
    std::string second = read_line(&last);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(first.rfind("Canal=", 0), 0u) << first;
    EXPECT_EQ(second.rfind("Frecuencia=", 0), 0u) << second;
    EXPECT_EQ(second.substr(second.size() - 2), "\r\n");
    EXPECT_EQ(last, 1);
}

TEST_F(Win32Port, AReadOnASilentPortGivesNoByteAfterTheTimeOut)
{
    int result = -1;
    open(board, &result);
    ASSERT_EQ(result, 0);
    ASSERT_NO_FATAL_FAILURE(drain());
    DWORD start = GetTickCount();
    EXPECT_EQ(PortReadByte(&byte), -2);
    DWORD waited = GetTickCount() - start;
    // The total time-out (2 + 50 ms) has to pass; the loose upper bound only catches a
    // read that would wait for a byte.
    EXPECT_GE(waited, 40u);
    EXPECT_LT(waited, 2000u);
}

TEST_F(Win32Port, AnEmptyTextSendsNothingAndPrintsNothing)
{
    int result = -1;
    open(board, &result);
    ASSERT_EQ(result, 0);
    testing::internal::CaptureStdout();
    PrintSerial("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(bytes_handed, 0u);
}

TEST_F(Win32Port, FailedWritesAndReadsSayHowManyBytesWentThrough)
{
    int result = -1;
    open(board, &result);
    ASSERT_EQ(result, 0);
    fault = WRITE;
    testing::internal::CaptureStdout();
    EXPECT_EQ(WriteSerie(hSerial, const_cast<char *>("volume-\n"), 8), 1);
    PrintSerial("volume-\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error mandado Bytes 3   \nError mandado Bytes 3   \n");
    fault = READ;
    testing::internal::CaptureStdout();
    EXPECT_EQ(PortReadByte(&byte), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error leyendo Bytes 0 \n");
    EXPECT_TRUE(PortIsOpen());
}

TEST_F(Win32Port, WithNoPortOpenSendsAndReadsFailWithoutTouchingAHandle)
{
    ASSERT_FALSE(PortIsOpen());
    testing::internal::CaptureStdout();
    PrintSerial("volume+\n");
    int read_result = PortReadByte(&byte);
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error mandado Bytes 0   \nError leyendo Bytes 0 \n");
    EXPECT_EQ(read_result, -1);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(closes, 0);
}

}  // namespace
