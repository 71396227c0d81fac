// A line of the tape log, both ways: the fields a tape line writes, and a
// saved line read back into them.
//
// A line is the pending operator, a blank, the operand aligned on its
// separator (the integer field: 10 bytes, right-aligned sign and digits,
// wider for more digits; the fraction field: the separator, the decimals and
// a "%" for a line ended with it, blank-filled to 7 bytes), " = ", the result
// as the tape shows it (nothing for a failed line) and CR LF. ESC writes the
// closing line, whose result is "Goodbye".
//
// The desk keys of an adding tape write rows in the same fields: the key
// ("T", "=" or "G") for the operator, the count right-aligned in the integer
// field, its word (" items", " totals") in the fraction field, " = " and the
// register's value. A reference number is "#", a blank and the operand's
// fields up to its last character: no " = " and no result.
//
// Any line may end in a note: one TAB and the note's text, after the result
// (after the " = " of a failed line, a reference number's last character, a
// desk row's value). A title is a line of a TAB and its text alone. No field
// holds a TAB, so the first one on a line begins its note.
#ifndef TALLY_TAPE_LOGLINE_H
#define TALLY_TAPE_LOGLINE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tape/tape.h"

// ---- Writing ----

// The most bytes of a line's start: the operator and its blank, the widest
// fields and " = ".
constexpr size_t LogLineStartSize = 2 + (1 + MaxIntegerDigits) + (1 + MaxDecimals + 1) + 3;
constexpr std::string_view LogLineEnd = "\r\n";
constexpr std::string_view LogClosingWord = "Goodbye";

// The integer and the fraction field of an operand text (the sign byte, at
// most MaxIntegerDigits digits, the separator and at most MaxDecimals
// decimals, then a zero byte) into `out`; the count of bytes written.
size_t formatLogOperand(char* out, const char* operandText, char separator, bool percent);
// The start of a line up to its result: the pending operator, a blank, the
// operand's fields and " = ", into `out` of LogLineStartSize bytes; the
// count of bytes written.
size_t formatLogLineStart(char* out, char pendingOperator, const char* operandText, char separator,
                          bool percent);

// The most bytes of a desk row's count and word ("9999999999 totals"), and of
// the start of its line up to its result.
constexpr size_t DeskCountSize = MaxIntegerDigits + 7;
constexpr size_t DeskLineStartSize = 2 + MaxIntegerDigits + (1 + MaxDecimals) + 3;
// A desk row's count and its word, "1 item", "3 items", "2 totals", into
// `out` of DeskCountSize bytes; the count of bytes written.
size_t formatDeskCount(char* out, DeskKey key, uint64_t count);
// The start of a desk row's line up to its result: the key, a blank, the
// count right-aligned in the integer field, its word blank-filled to the
// fraction field's width, and " = ", into `out` of DeskLineStartSize bytes.
size_t formatDeskLineStart(char* out, DeskKey key, uint64_t count);
// A reference number's whole line without its end: "#", a blank and the
// operand's fields without the blanks that would close them, into `out` of
// LogLineStartSize bytes.
size_t formatReferenceLine(char* out, const char* operandText, char separator);

// A note or a title holds at most this many characters, each printable
// ASCII: no control byte or line end can reach the log or a terminal.
constexpr int16_t MaxNoteLength = 60;
constexpr char LogNoteMark = '\t';
constexpr size_t LogNoteSize = 1 + MaxNoteLength;

constexpr bool isNoteCharacter(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
// The TAB and the note's text (at most MaxNoteLength bytes) into `out` of
// LogNoteSize bytes; the count of bytes written.
size_t formatLogNote(char* out, std::string_view note);

// A correction: the marker line, then every row from the line it names on
// as it now reads, in the layout above. The most bytes of a marker line
// without its end ("-- corrected from line 18446744073709551615 --").
constexpr std::string_view CorrectionMarkerStart = "-- corrected from line ";
constexpr std::string_view CorrectionMarkerEnd = " --";
constexpr size_t CorrectionMarkerSize = 23 + 20 + 3;
// The marker line for row `line` (from 1) without its end, into `out` of
// CorrectionMarkerSize bytes; the count of bytes written.
size_t formatCorrectionMarker(char* out, uint64_t line);

// ---- Reading ----

// The longest line looked for in a log: a whole result of 32767 digits with
// its sign and point, the operand fields and the line end fit with room to
// spare.
constexpr size_t LongestLogLine = 40000;
// The UTF-8 byte-order mark that some editors put at the start of a text
// file they save: it belongs to the file, not to its first line.
constexpr std::string_view LogByteOrderMark = "\xEF\xBB\xBF";

// Why a saved line cannot be taken.
enum class LogLineFault : uint8_t {
    None,
    NotTapeLine,
    Binary,
    IntegerDigits,
    Decimals,
    MixedSeparators,
};
// In the words of a check's report ("not a tape line").
const char* logLineFaultReason(LogLineFault fault);

// What a line holds besides the calculations and the closing line.
enum class LogLineKind : uint8_t {
    Calculation,
    Closing,
    Desk,       // a total, a subtotal or a grand total
    Reference,  // a reference number: nothing is computed
    Title,      // a TAB and a title alone: nothing is computed
};

struct LogLine {
    LogLineKind kind = LogLineKind::Calculation;
    DeskKey deskKey = DeskKey::Total;  // of a desk row
    std::string_view countText;        // of a desk row: its count and word, "3 items"
    char pendingOperator;
    // As the editor leaves it: the sign, the typed characters, a zero byte.
    char operandText[1 + MaxIntegerDigits + 1 + MaxDecimals + 1];
    bool percent;             // the line was ended with "%"
    char separator;           // the one the line shows, in its operand or result; 0: none
    bool closing;             // " = Goodbye"
    std::string_view result;  // within the line read
    std::string_view note;    // the text after the line's first TAB; empty when none
};

// Reads one line without its line end into `parsed`. A failed line whose
// last blank an editor trimmed (" =" at its end) reads as " = ". A note is
// split off at the first TAB before the fields are read.
LogLineFault parseLogLine(std::string_view line, LogLine* parsed);

// How far the last line of a file that ends inside it goes.
enum class LineCut : uint8_t {
    None,          // every field is there; the result may still stop short
    BeforeResult,  // the file ends before the result: the start of a tape line
};
// The last line of a file that lacks its line end, read as far as it goes:
// as parseLogLine, but the result may be the start of what the tape writes
// ("12.3" of "12.36", "Good" of "Goodbye"), and bytes that end before the
// result are no fault when they begin a tape line (*cut is BeforeResult and
// `parsed` holds nothing then). A line that reaches its note has all its
// fields: only the note may be cut, and it is read as it stands.
LogLineFault parseCutLogLine(std::string_view line, LogLine* parsed, LineCut* cut);
// A marker line, read back: true with *line the row it names (1 or more),
// false for any other line, a row 0 or a number too long included.
bool parseCorrectionMarker(std::string_view text, uint64_t* line);
// Whether a file that ends in `text` ended inside a marker line: the start
// of one, as far as it goes, its number's digits and part of its end.
bool isCutCorrectionMarker(std::string_view text);
// Control bytes that no text file holds.
bool holdsBinary(std::string_view line);

#endif
