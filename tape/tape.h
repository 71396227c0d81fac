// The tape engine: the running result and the pending operator, reading an
// operand, the percent rule, the operation a line performs and the result
// text as the tape shows it. It draws nothing, opens no file and reads no
// command line: it is given its settings as plain values, and whoever drives
// it (the keyboard driver, the check of a saved log) shows, logs or compares
// what it gives.
//
// Map of the engine (each header's source beside it):
//   tape.h      the values, an operand read, a line completed, the
//               result text cut or whole, the failure messages; the desk
//               keys' registers and rows, add mode's cents (tape.cpp)
//   division.h  "/" to the tape's places, a result to fixed places, the
//               ways of rounding (division.cpp)
//   power.h     "^" (power.cpp)
//   logline.h   the layout of a log line, written and read back (logline.cpp)
//   replay.h    saved log lines run again and compared (replay.cpp)
//   csv.h       a tape line as a row of comma-separated values (csv.cpp)
//   rows.h      the rows kept for correcting, run again from any row (rows.cpp)
//   text.h      "$"-ended texts: the separator put in, their length (text.cpp)
//   calls.h     the call site stored before each library call (calls.cpp)
#ifndef TALLY_TAPE_H
#define TALLY_TAPE_H

#include <cstddef>
#include <cstdint>

#include "apm/apm.h"
#include "tape/division.h"

constexpr int16_t DecimalBase = 10;
// The operand editor's limits, which also fix the log's field widths.
constexpr int16_t MaxIntegerDigits = 10;
constexpr int16_t MaxDecimals = 6;
constexpr int16_t TextBufferSize = 57;  // the longest result shown is 56 characters
constexpr int16_t ShownResultLength = TextBufferSize - 1;
constexpr int16_t DefaultPlaces = 20;  // of a quotient and of a reciprocal power
// Results rounded to fixed places: none, or 0 to MaxFixedPlaces.
constexpr int16_t NoFixedPlaces = -1;
constexpr int16_t MaxFixedPlaces = 20;
// Add mode: amounts in cents, results to two places. An amount so typed
// takes AddModePlaces digits more than an operand's integer part, so that it
// still has at most MaxIntegerDigits once it counts.
constexpr int16_t AddModePlaces = 2;
// The desk keys' counts stop here, the most that fill an operand's integer
// field.
constexpr uint64_t MaxDeskCount = 9999999999;
// The most places that every division of two amounts of the tape delivers
// within the 32767 digits of a value. The widest such quotient, 10 integer
// digits over 0.000001 (or any amount over one of 16 digits), takes 16 digit
// positions of the long division beside the places, the one place developed
// beyond them and two spare positions. A long running result leaves fewer.
constexpr int16_t MaxTapePlaces = 32748;

// What a tape is told by whoever runs it.
struct TapeSettings {
    int16_t places = DefaultPlaces;  // of a quotient and of a reciprocal power
    bool wide = false;               // results are given whole, never cut
    char separator = '.';            // of operand texts and results
    // Every result rounded to these places and shown with exactly as many;
    // they are then the places of a quotient too. NoFixedPlaces: results
    // keep every place.
    int16_t fixedPlaces = NoFixedPlaces;
    bool addMode = false;                    // amounts typed without separator count in cents
    Rounding rounding = Rounding::HalfAway;  // of quotients and fixed places
    bool adding = false;                     // an ended line leaves "+" pending, never " "
    // A cut result carries its whole text too (LineResult::whole), for a
    // writer that needs every digit while the screen keeps its 56.
    bool wholeResults = false;
};

// The state of one tape. The values are created by createTapeValues and live
// until disposeTapeValues; the settings are the caller's to set before the
// first line.
struct TapeEngine {
    APM runningResult = nullptr;
    APM operandValue = nullptr;
    APM workValue = nullptr;
    APM savedResult = nullptr;
    APM grandTotal = nullptr;    // the totals since the last grand total, added
    char pendingOperator = ' ';  // " " at the start of a tape
    uint64_t items = 0;          // lines that count as items since the last total
    uint64_t totals = 0;         // totals since the last grand total
    TapeSettings settings;
};

// How a line ended, once its operation has been tried.
enum class LineOutcome : uint8_t {
    Result,         // the new running result, as text
    Failed,         // the operation failed; the running result is what it was
    InternalError,  // the result could not be written as text
};

struct LineResult {
    LineOutcome outcome;
    int16_t code;      // the failing code after Failed
    const char* text;  // after Result: the text as shown, ended by "$"
    uint16_t length;   // bytes of the text before its "$"
    // After Result: the whole text, not ended; the text itself unless it was
    // cut and the settings ask for wholeResults.
    const char* whole = nullptr;
    uint16_t wholeLength = 0;
};

// The values, each 0, no count and nothing pending; false when any of them
// could not be made (those that were are kept, for disposeTapeValues).
bool createTapeValues(TapeEngine& tape);
// Gives back the values that exist; garbage collection is the caller's.
void disposeTapeValues(TapeEngine& tape);

// Reads an operand text (the sign byte, the typed characters, a zero byte)
// into the operand value; a separator alone means zero. The code of the
// reading, which only a shortage of memory makes fail.
int16_t readTapeOperand(TapeEngine& tape, const char* operandText);

// An operator key (Enter as " ") pressed on an empty operand: it becomes the
// pending operator, and nothing is computed.
void takeOperatorKey(TapeEngine& tape, uint16_t key);

// Completes a line whose operand has been read (`readCode` from
// readTapeOperand) and that `key` ended: the percent rule when the key is
// "%", the pending operation, the rounding to fixed places, then the result
// text, in `textBuffer` (TextBufferSize bytes) cut to 56 characters with
// "...", or whole in a buffer of the engine when the tape is wide. The key
// becomes the pending operator (" " after "%" and Enter, "+" on an adding
// tape). A line whose operator is " ", "+" or "-", that "%" did not end and
// that gave a result counts as an item. The text stays valid until the next
// line.
LineResult completeTapeLine(TapeEngine& tape, int16_t readCode, uint16_t key, char* textBuffer);

// ---- Add mode ----

// Whether an amount typed on the current line without a separator counts in
// cents: add mode, and the line's operator is " ", "+" or "-". A line that
// "%" ends takes its amount as typed all the same.
bool amountCountsInCents(const TapeEngine& tape);
// An amount typed in cents becomes what it counts, in place: the operand
// text (the sign byte, then `digits` digits, 1 or more, and no separator)
// gets the separator before its last two digits, with "0" and zeros before
// them when there are fewer than three ("1" gives "0.01"), then a zero byte
// and "$" (room for 5 bytes more than the digits). Returns the characters it
// then holds after the sign.
int16_t placeCentsSeparator(char* operandText, int16_t digits, char separator);

// ---- The desk keys of an adding tape ----

// Each key makes a row of its own: the key in column 0, a count and the
// value of a register.
enum class DeskKey : uint8_t {
    Total = 'T',       // the items and the running result, which then starts again
    Subtotal = '=',    // the same, and nothing starts again
    GrandTotal = 'G',  // the totals and their sum, which then starts again
};

struct DeskRow {
    LineResult result;  // the register's value as shown, or why the row has none
    uint64_t count;     // items, or totals for the grand total
};

// The row of a desk key. A total adds the running result to the grand total
// and then sets the running result to 0, the items to none and the pending
// operator to " "; a total that cannot be added fails and changes nothing. A
// subtotal changes nothing but a pending " ", which becomes "+". A grand
// total then sets the grand total and its count to nothing. The text is as
// completeTapeLine's.
DeskRow takeDeskKey(TapeEngine& tape, DeskKey key, char* textBuffer);

// What the tape shows in place of a result, ended by "$": a failing code's
// message (failureMessage), or the word for a result that could not be
// written as text.
constexpr char OutOfMemoryMessage[] = "OUT OF MEM$";
constexpr char DivideByZeroMessage[] = "DIV BY ZERO$";
constexpr char OperationFailedMessage[] = "OPERATION FAILED$";
constexpr char InternalErrorMessage[] = "INTERNAL ERROR$";
const char* failureMessage(int16_t code);

#endif
