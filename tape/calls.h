// The call site stored before every library call, for the library's error
// hook. The calculator installs no hook, so a failure is simply returned; the
// site is kept so that a hook, once installed, sees where each call came from.
#ifndef TALLY_TAPE_CALLS_H
#define TALLY_TAPE_CALLS_H

#include <cstdint>

#include "apm/apm.h"

// Stores the call site of a library call in the library's globals.
void recordApmSite(uint16_t line, const char* function);
// Usage: APM_CALL(apmAdd)(workValue, runningResult, operandValue)
#define APM_CALL(function) (recordApmSite(__LINE__, #function), function)

#endif
