// Operand entry: one operand typed on the current tape line, redrawn after
// every key so that its last integer digit stays in column 12.
#ifndef TALLY_EDITOR_H
#define TALLY_EDITOR_H

#include <cstdint>

// The digit and separator keys an entry refused (a digit beyond the limits,
// a second separator), in the order they came: the first `Kept` of them.
struct RefusedKeys {
    static constexpr int16_t Kept = 24;
    char keys[Kept] = {};
    int16_t count = 0;  // of those kept
    bool more = false;  // more were refused than are kept
};

// text: at least maxIntegerDigits + maxDecimals + 4 bytes. On return it holds
// the sign (" " or "-"), the typed characters, a zero byte and "$". Returns the
// ending key: "+", "-", "*", "/", "^", "%", " " for Enter, or ESC (1Bh).
// Keys refused are added to `refused` when it is given.
uint16_t editOperand(char* text, int16_t maxIntegerDigits, int16_t maxDecimals, char separator,
                     RefusedKeys* refused = nullptr);

#endif
