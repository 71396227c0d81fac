// Operand entry: one operand typed on the current tape line, redrawn after
// every key so that its last integer digit stays in column 12.
#ifndef TALLY_EDITOR_H
#define TALLY_EDITOR_H

#include <cstdint>

// text: at least maxIntegerDigits + maxDecimals + 4 bytes. On return it holds
// the sign (" " or "-"), the typed characters, a zero byte and "$". Returns the
// ending key: "+", "-", "*", "/", "^", "%", " " for Enter, or ESC (1Bh).
uint16_t editOperand(char* text, int16_t maxIntegerDigits, int16_t maxDecimals, char separator);

#endif
