// Fuzz target: analizarIN on arbitrary line texts, checked against a reading of the report
// written out step by step: the prefix, at most four characters, then blanks, a sign and
// digits.
#include "fuzz_script.h"

#include "radio.h"

#include <string.h>

// The six characters that isspace accepts in the C locale, spelled out so that the expected value
// does not depend on the locale in force.
static bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Works on a bounded copy, so nothing past the fourth character counts: " -1234" is cut to " -12"
// and gives -12, and a text without digits gives 0. Four characters keep the result within -999 to
// 9999, so the sum cannot overflow.
static int expected_number(const char *text)
{
    char scratch[5] = {0};
    for (int i = 0; i < 4 && text[i] != '\0'; i++)
        scratch[i] = text[i];
    const char *p = scratch;
    while (blank(*p))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    int value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10 + (*p++ - '0');
    return negative ? -value : value;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int CANAL_BEFORE = 77;
    const int FRECUENCIA_BEFORE = 999;
    // Longer inputs are cut so that at least the last byte of VARI stays zero and ends the text.
    size_t length = size < sizeof VARI - 1 ? size : sizeof VARI - 1;
    memset(VARI, 0, sizeof VARI);
    memcpy(VARI, data, length);
    memset(Binput2, 0, sizeof Binput2);
    canal = CANAL_BEFORE;
    frecuencia = FRECUENCIA_BEFORE;

    analizarIN();

    int want_canal = CANAL_BEFORE;
    int want_frecuencia = FRECUENCIA_BEFORE;
    if (strncmp(VARI, "Canal=", 6) == 0)
        want_canal = expected_number(VARI + 6);
    else if (strncmp(VARI, "Frecuencia=", 11) == 0)
        want_frecuencia = expected_number(VARI + 11);
    Check(canal == want_canal, "canal follows a Canal= report and nothing else");
    Check(frecuencia == want_frecuencia, "frecuencia follows a Frecuencia= report and nothing else");
    for (size_t i = 4; i < sizeof Binput2; i++)
        Check(Binput2[i] == '\0', "Binput2 elements 4 to 9 stay zero");
    return 0;
}
