// A line of the tape log, both ways: the fields a tape line writes, and a
// saved line read back into them.
//
// A line is the pending operator, a blank, the operand aligned on its
// separator (the integer field: 10 bytes, right-aligned sign and digits,
// wider for more digits; the fraction field: the separator, the decimals and
// a "%" for a line ended with it, blank-filled to 7 bytes), " = ", the result
// as the tape shows it (nothing for a failed line) and CR LF. ESC writes the
// closing line, whose result is "Goodbye".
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

// ---- Reading ----

// The longest line looked for in a log: a whole result of 32767 digits with
// its sign and point, the operand fields and the line end fit with room to
// spare.
constexpr size_t LongestLogLine = 40000;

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

struct LogLine {
    char pendingOperator;
    // As the editor leaves it: the sign, the typed characters, a zero byte.
    char operandText[1 + MaxIntegerDigits + 1 + MaxDecimals + 1];
    bool percent;             // the line was ended with "%"
    char separator;           // the one the line shows, in its operand or result; 0: none
    bool closing;             // " = Goodbye"
    std::string_view result;  // within the line read
};

// Reads one line without its line end into `parsed`. A failed line whose
// last blank an editor trimmed (" =" at its end) reads as " = ".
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
// `parsed` holds nothing then).
LogLineFault parseCutLogLine(std::string_view line, LogLine* parsed, LineCut* cut);
// Control bytes that no text file holds.
bool holdsBinary(std::string_view line);

#endif
