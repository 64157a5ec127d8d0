// Parsing of report lines: which lines change the channel or the frequency, and how the
// number after the "=" is read.
#include "radio.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <string>

namespace {

const int CANAL_BEFORE = 77;
const int FRECUENCIA_BEFORE = 999;

struct ReportCase {
    const char *line;
    int canal;
    int frecuencia;
};

const ReportCase REPORT_CASES[] = {
    {"Canal=12", 12, FRECUENCIA_BEFORE},
    {"Canal=12\r", 12, FRECUENCIA_BEFORE},
    {"Canal=0", 0, FRECUENCIA_BEFORE},
    {"Canal=210", 210, FRECUENCIA_BEFORE},
    {"Frecuencia=1035", CANAL_BEFORE, 1035},
    {"Frecuencia=1035\r", CANAL_BEFORE, 1035},
    {"Frecuencia=875", CANAL_BEFORE, 875},
    // Only four characters after the "=" count.
    {"Frecuencia=10350", CANAL_BEFORE, 1035},
    {"Canal=99999", 9999, FRECUENCIA_BEFORE},
    {"Canal=-9999", -999, FRECUENCIA_BEFORE},
    {"Canal=   12", 1, FRECUENCIA_BEFORE},
    // Leading white space and a sign are taken, the number ends at the first other byte.
    {"Canal= 12", 12, FRECUENCIA_BEFORE},
    {"Canal=\t7", 7, FRECUENCIA_BEFORE},
    {"Canal=-3", -3, FRECUENCIA_BEFORE},
    {"Canal=+7", 7, FRECUENCIA_BEFORE},
    {"Canal=1x3", 1, FRECUENCIA_BEFORE},
    {"Canal=12Frecuencia=900", 12, FRECUENCIA_BEFORE},
    // A value that is not a number reads as 0.
    {"Canal=x", 0, FRECUENCIA_BEFORE},
    {"Canal=", 0, FRECUENCIA_BEFORE},
    {"Frecuencia=", CANAL_BEFORE, 0},
    {"Frecuencia=-", CANAL_BEFORE, 0},
    // Anything else leaves both values alone: the prefixes match at the start, with case.
    {"canal=12", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"CANAL=12", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"frecuencia=900", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {" Canal=12", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"Canal12", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"Canal:12", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"Frecuencia900", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"Frec=900", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"OK", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"", CANAL_BEFORE, FRECUENCIA_BEFORE},
    {"ncanal=12", CANAL_BEFORE, FRECUENCIA_BEFORE},
};

// Shows a case in test listings and failures as its line, control bytes escaped.
void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << '"';
    for (const char *b = c.line; *b != '\0'; b++) {
        if (*b == '\r')
            *os << "\\r";
        else if (*b == '\t')
            *os << "\\t";
        else
            *os << *b;
    }
    *os << '"';
}

class ReportLine : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, SetsOnlyTheReportedValue)
{
    const ReportCase &c = GetParam();
    canal = CANAL_BEFORE;
    frecuencia = FRECUENCIA_BEFORE;
    // What stands after the line's end must not be read.
    memset(VARI, '5', sizeof VARI);
    memcpy(VARI, c.line, strlen(c.line) + 1);
    analizarIN();
    EXPECT_EQ(canal, c.canal);
    EXPECT_EQ(frecuencia, c.frecuencia);
}

// Names the case after its line, with every byte that cannot stand in a test name as "_".
std::string case_name(const testing::TestParamInfo<ReportCase> &info)
{
    std::string name = std::to_string(info.index) + "_";
    for (const char *c = info.param.line; *c != '\0'; c++)
        name += isalnum((unsigned char)*c) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportLine, testing::ValuesIn(REPORT_CASES), case_name);

}  // namespace
