// A tape line as a row of comma-separated values, for a spreadsheet: the
// columns, the words for the operators, the quoting, and the guard that keeps
// a note from being run as a formula. Pure text: whoever writes the file
// hands the rows over and keeps the bytes.
//
// A row is line,operator,amount,percent,result,message,items,note. Fields
// that hold the delimiter, a quote or a line end are quoted, quotes doubled;
// rows end in CR LF. With "," as the separator the delimiter is ";", which
// is what spreadsheets under such locales read. Numbers are written whole,
// ungrouped, with the separator given, whichever one they came with.
#ifndef TALLY_TAPE_CSV_H
#define TALLY_TAPE_CSV_H

#include <cstdint>
#include <string>
#include <string_view>

#include "tape/tape.h"

enum class CsvRowKind : uint8_t {
    Calculation,
    Desk,       // a total, a subtotal or a grand total
    Reference,  // a reference number: no result
    Title,      // only its line and its note
};

struct CsvRow {
    uint64_t line = 0;
    CsvRowKind kind = CsvRowKind::Calculation;
    // A calculation's pending operator (" " and "%" have no word), a desk
    // row's key ("T", "=", "G").
    char key = ' ';
    // The operand: an optional sign byte ("-", "+" or a blank, as the
    // editor leaves it), digits and at most one separator. A reference's
    // number.
    std::string_view amount;
    bool percent = false;
    std::string_view result;   // whole; empty after a failure
    std::string_view message;  // why a failed line has no result
    uint64_t items = 0;        // a desk row's count: items, or totals for a grand total
    std::string_view note;
    // The separator the amount and the result are known to hold, if any;
    // '\0' when either may stand in them.
    char numberSeparator = '\0';
};

// A row's line number as text, counted up in place while rows come one line
// after another (a tape's do); any other number is written afresh.
constexpr size_t CsvLineRoom = 20;  // the most digits a count takes
struct CsvLineText {
    uint64_t line = 0;
    uint8_t size = 1;
    char digits[CsvLineRoom] = {'0'};
};

char csvDelimiter(char separator);
// The operator's word, "" for a first line, for "%" pending and for a title.
std::string_view csvOperatorWord(CsvRowKind kind, char key);
// The header line, CR LF ended.
void appendCsvHeader(std::string& out, char separator);
// One row, CR LF ended.
void appendCsvRow(std::string& out, const CsvRow& row, char separator);
// The same into `out`, which has csvRowRoom(row) bytes; the end of what
// was written.
size_t csvRowRoom(const CsvRow& row);
char* writeCsvRow(char* out, const CsvRow& row, char separator);
// The same, the line number taken from `line`, the last one written
// (counted up when this row's is the next).
char* writeCsvRow(char* out, const CsvRow& row, char separator, CsvLineText& line);
// The line's result (its whole text) or, after a failure, its message.
void setCsvResult(CsvRow& row, const LineResult& result);

#endif
