// The radio's line protocol: parsing report lines, finding the radio at start-up and
// polling its reports while the panel runs.
#include "radio.h"

#include "panel_hooks.h"
#include "port.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int canal = 0;
int frecuencia = 1035;

char Binput[100];
int ContadorI = 0;
char VARI[100];
char Binput2[10];

int tiempo1 = 25;

static const char LINE_FEED = '\n';
// Bytes taken in by one drain at most: far more than a 9600-baud line brings between two
// polls, but a board that sends faster (a USB serial device ignores the baud rate) cannot
// hold the main loop in one endless drain.
static const int DRAIN_LIMIT = 65536;
static const char CARRIAGE_RETURN = '\r';

// Copies at most four characters after the prefix into Binput2 and converts them.
static int report_number(const char *after_prefix)
{
    const int DIGITS = 4;
    int i = 0;
    while (i < DIGITS && after_prefix[i] != '\0') {
        Binput2[i] = after_prefix[i];
        i++;
    }
    Binput2[i] = '\0';
    return atoi(Binput2);
}

void analizarIN()
{
    const char *CHANNEL_REPORT = "Canal=";
    const char *FREQUENCY_REPORT = "Frecuencia=";
    if (strncmp(VARI, CHANNEL_REPORT, strlen(CHANNEL_REPORT)) == 0)
        canal = report_number(VARI + strlen(CHANNEL_REPORT));
    else if (strncmp(VARI, FREQUENCY_REPORT, strlen(FREQUENCY_REPORT)) == 0)
        frecuencia = report_number(VARI + strlen(FREQUENCY_REPORT));
}

// Stores a received byte of the line being assembled; true once its line feed has come.
// Bytes beyond the 99th of a line are dropped, so the line is cut but never overruns
// Binput, and the line feed always finds its place.
static bool take_byte(char byte)
{
    const int LAST_TEXT_SLOT = (int)sizeof Binput - 1;
    if (byte == LINE_FEED) {
        Binput[ContadorI++] = byte;
        return true;
    }
    if (ContadorI < LAST_TEXT_SLOT)
        Binput[ContadorI++] = byte;
    return false;
}

// Ends the assembled line: the line feed, and with cut_return a carriage return before it,
// are replaced by the end of the text, which is then copied into VARI.
static void finish_line(bool cut_return)
{
    int end = ContadorI - 1;
    if (cut_return && end > 0 && Binput[end - 1] == CARRIAGE_RETURN)
        end--;
    Binput[end] = '\0';
    ContadorI = 0;
    memcpy(VARI, Binput, (size_t)end + 1);
}

// Listens on the open port for about two seconds: true when a line beginning "OK" came.
static bool listen_for_answer()
{
    const int CYCLES = 10;
    const int CYCLE_MS = 200;
    for (int cycle = 0; cycle < CYCLES; cycle++) {
        DelayMs(CYCLE_MS);
        for (int n = 0; n < DRAIN_LIMIT && PortReadByte(Binput2) > 0; n++) {
            if (!take_byte(Binput2[0]))
                continue;
            finish_line(false);
            if (VARI[0] == 'O' && VARI[1] == 'K')
                return true;
        }
    }
    return false;
}

// Opens a candidate port, sends the probe and waits for the answer.
static bool probe_port()
{
    const int SETTLE_MS = 1000;
    const int PROBE_GAP_MS = 100;
    if (IniRs232() != 0)
        return false;
    DelayMs(SETTLE_MS);
    PrintSerial("\n\n");
    DelayMs(PROBE_GAP_MS);
    PrintSerial("RADIO1=\n");
    DelayMs(PROBE_GAP_MS);
    ContadorI = 0;
    return listen_for_answer();
}

int SearchPort()
{
    puts("Search serial");
    for (int i = 0; i < myport_count; i++) {
        MODEMDEVICE = myport[i];
        if (probe_port()) {
            printf("Radio found at %s\n", MODEMDEVICE);
            CloseRs232();
            return i;
        }
        CloseRs232();
    }
    puts("Radio no found ");
    return -1;
}

void MiTimer()
{
    const int POLL_PASSES = 25;
    tiempo1--;
    if (tiempo1 >= 0)
        return;
    tiempo1 = POLL_PASSES;
    for (int n = 0; n < DRAIN_LIMIT && PortReadByte(Binput2) > 0; n++) {
        if (!take_byte(Binput2[0]))
            continue;
        finish_line(true);
        analizarIN();
        UpdateFields();
        Repaint();
    }
}
