// The part of the serial layer that both back ends share.
#include "port.h"

#include <SDL.h>
#include <string.h>

const char *MODEMDEVICE = nullptr;

void PrintSerial(const char *text)
{
    PortWrite(text, (int)strlen(text));
}

void DelayMs(int ms)
{
    SDL_Delay(ms);
}
