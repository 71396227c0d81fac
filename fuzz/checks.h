// Checks behind the fuzz targets, shared with the regression test that
// replays every input the fuzzers ever found. Each check takes the raw bytes
// a fuzzer made and returns an empty text when the library or the program
// behaved, or a description of the first thing that went wrong.
//
// Input layouts:
//   text   byte 0 picks the base (below); the rest, up to the first NUL, is
//          the text read. Bases by byte 0 % 37: 0..34 give 2..36, 35 gives
//          10000 and 36 gives 0 (the library's other name for 10000).
//   arith  byte 0: bits 0-2 the operation (% 5: add, subtract, multiply,
//          divide, compare), bit 6 "b is the same value as a", bit 7 read
//          both texts in base 10000; byte 1: places 1 + byte % 40 for a
//          division; the rest is text a, the separator "|", text b.
//   tape   the bytes are the keys, as a terminal or a pipe would send them;
//          but when byte 0 is TapeOptionsMark (Ctrl-A, a key the editor
//          ignores), byte 1 picks the desk machine's options (bit 0
//          /adding; bits 1-2 no /fix=, /fix=0, /fix=a or /fix=20; bits 3-4
//          no /round=, up, down or 5/4; bit 5 /notes) and the keys follow
//          it.
//   check  byte 0 picks the options (bit 0 /wide; bits 1-2 no /places=, 0,
//          2 or 40; bit 3 /sep=,); the rest is a saved log that /check reads.
#ifndef FUZZ_CHECKS_H
#define FUZZ_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

std::string checkTextRoundTrip(const uint8_t* data, size_t size);
std::string checkArithmetic(const uint8_t* data, size_t size);
std::string checkTape(const uint8_t* data, size_t size);
std::string checkLogFile(const uint8_t* data, size_t size);

// What the desk machine's options make of a screen: the rows of the desk
// keys and their line of instructions, results with fixed places.
struct TapeShape {
    bool adding = false;
    int16_t fixedPlaces = -1;  // -1: every place a result holds
    bool notes = false;        // rows may carry a note, and titles stand between them
};

// The part of the tape check that reads the program's output in pipe mode:
// the banner, the instructions, then well-formed tape rows ending in the
// Goodbye row, with `separator` as the decimal separator.
std::string checkScreen(const std::string& screen, char separator, TapeShape shape = {});

constexpr uint8_t TapeOptionsMark = 0x01;

// A power whose digits near the 32767-digit limit costs up to a second and
// a half in the fuzzing build (a negative one, whose reciprocal divides by
// all its digits, the most), against a millisecond for most tapes. So that
// the tape fuzzer's time goes to every path, it skips inputs that may hold
// more than AffordableLongPowers powers of more than this many digits; that
// many such powers per input, of any exponent, are tried.
constexpr double AffordablePowerDigits = 8000;
constexpr int AffordableLongPowers = 2;
bool tapeIsAffordable(const uint8_t* data, size_t size);
// A check re-runs every line of the log, so the same holds for its powers:
// inputs with more "^" than that are skipped.
bool logIsAffordable(const uint8_t* data, size_t size);

enum class Operation : uint8_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3, Compare = 4 };

// Builders of fuzz inputs, for regression rows and seed files.
std::vector<uint8_t> textInput(int16_t base, const std::string& text);
std::vector<uint8_t> arithInput(Operation operation, int16_t places, bool base10000,
                                bool sameOperand, const std::string& a, const std::string& b);
inline std::vector<uint8_t> tapeInput(const std::string& keys) {
    return std::vector<uint8_t>(keys.begin(), keys.end());
}
inline std::vector<uint8_t> tapeInput(uint8_t options, const std::string& keys) {
    std::vector<uint8_t> input = {TapeOptionsMark, options};
    input.insert(input.end(), keys.begin(), keys.end());
    return input;
}
inline std::vector<uint8_t> checkInput(uint8_t options, const std::string& log) {
    std::vector<uint8_t> input = {options};
    input.insert(input.end(), log.begin(), log.end());
    return input;
}

}  // namespace fuzzcheck

#endif
