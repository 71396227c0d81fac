// The writer of a log line's operand field, and the letter matching that the
// command line uses.
#ifndef TALLY_TAPELOG_H
#define TALLY_TAPELOG_H

#include <cstdint>

// 0 when text begins with prefix, letters compared without case; else -1.
int16_t prefixMatch(const char* text, const char* prefix);
char asciiLower(char c);
// Writes the integer field (integerWidth bytes or more) and the fraction field
// (fractionWidth + 1 bytes or more) of one log line.
void logOperand(int16_t handle, const char* text, int16_t integerWidth, int16_t fractionWidth,
                char separator, uint16_t key);

#endif
