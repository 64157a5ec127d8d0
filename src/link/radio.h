// The radio's line protocol, its state, discovery at start-up and the report poll.
#ifndef RADIO_H
#define RADIO_H

extern int canal;       // channel number
extern int frecuencia;  // frequency in tenths of a MHz

extern char Binput[100];  // line being assembled
extern int ContadorI;     // bytes stored in Binput
extern char VARI[100];    // last complete line; also the channel command being sent
extern char Binput2[10];  // one-byte read buffer and scratch text of a report's number

extern int tiempo1;  // passes left until the next poll

// Parses VARI into canal or frecuencia when it is a channel or frequency report.
void analizarIN();
// Probes myport for the radio: the index of the port that answered, or -1.
int SearchPort();
// The main loop's tick: every 26th call drains and handles the radio's report lines.
void MiTimer();

#endif
