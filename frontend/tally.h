// The calculator driver: banner, command line, log, the tape loop, shutdown.
#ifndef TALLY_TALLY_H
#define TALLY_TALLY_H

#include <cstdint>

#include "apm/apm.h"

// The whole program; returns the exit status (0, or 1 after a rejected
// command line or a log file that could not be created or closed).
int runTally(int argc, char** argv);

// Replaces every "." of a zero-terminated text by the separator and the
// terminating zero byte by "$".
void localizeResult(char* text, char separator);
// quotient = dividend / divisor rounded half away from zero to `places`
// places (0 to 32767); the code of apmDivide, 2 for a zero divisor.
int16_t divideToPlaces(APM quotient, int16_t places, APM dividend, APM divisor);
// Bytes before the first "$".
uint16_t dollarLength(const char* text);

// Stores the call site of a library call for the library's error hook.
void recordApmSite(uint16_t line, const char* function);
// Usage: APM_CALL(apmAdd)(workValue, runningResult, operandValue)
#define APM_CALL(function) (recordApmSite(__LINE__, #function), function)

#endif
