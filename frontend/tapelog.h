// The command line (/log=file) and the writer of a log line's operand field.
#ifndef TALLY_TAPELOG_H
#define TALLY_TAPELOG_H

#include <cstdint>

// 0 when every argument after the program name is a log option (the last one
// names the file), -1 otherwise. logName is left alone when there is none.
int16_t parseArguments(int argc, char** argv, const char** logName);
// 0 when text begins with prefix, letters compared without case; else -1.
int16_t prefixMatch(const char* text, const char* prefix);
char asciiLower(char c);
// Writes the integer field (integerWidth bytes or more) and the fraction field
// (fractionWidth + 1 bytes or more) of one log line.
void logOperand(int16_t handle, const char* text, int16_t integerWidth, int16_t fractionWidth,
                char separator, uint16_t key);

#endif
