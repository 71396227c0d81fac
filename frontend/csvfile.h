// The tape as comma-separated values in a file of its own (/csv=), written
// beside a live tape or from a saved log being checked. The file is new,
// under the log's rules (never overwritten, never through a link), and its
// bytes go through the log writer, so it is never behind the screen.
#ifndef TALLY_CSVFILE_H
#define TALLY_CSVFILE_H

#include <cstdint>
#include <string>

#include "tape/csv.h"

struct CsvFile {
    const char* name = nullptr;  // null: no CSV file
    int16_t handle = -1;
    char separator = '.';  // of every number, and so the delimiter
    std::string text;      // a long row being built, kept for its room
    CsvLineText line;      // the last row's line number
};

bool csvWanted(const CsvFile& csv);
// Creates the file and writes the header; false when it cannot be created
// (fileErrorReason says why).
bool openCsvFile(CsvFile& csv, const char* name, char separator);
void writeCsvRow(CsvFile& csv, const CsvRow& row);
// True when every write reached the file and it closed; `failedWrite` says
// which, when given. A CSV file never opened closes cleanly.
bool closeCsvFile(CsvFile& csv, bool* failedWrite = nullptr);
// The line for standard error when the file cannot be created:
// "tally: NAME: REASON", or the missing name said.
std::string csvRefusalLine(const char* name);

#endif
