#include "tape/division.h"

#include "tape/calls.h"

int16_t divideToPlaces(APM quotient, int16_t places, APM dividend, APM divisor) {
    if (places > 0) return APM_CALL(apmDivide)(quotient, places, nullptr, dividend, divisor);
    // The library divides to one place at least. Rounding (a / 10) / b to one
    // place is rounding a / b to a whole number, halves away from zero alike;
    // ten times that quotient is the whole number. A tenth of the dividend
    // keeps its digits, where ten times the divisor (a long power) could pass
    // the digit limit.
    APM tenth = APM_CALL(apmNew)(0, 0, 10);
    if (tenth == nullptr) return ApmErrNoMemory;
    int16_t code = APM_CALL(apmScale)(tenth, dividend, -1);
    if (code == ApmSuccess) code = APM_CALL(apmDivide)(quotient, 1, nullptr, tenth, divisor);
    if (code == ApmSuccess) code = APM_CALL(apmScale)(tenth, quotient, 1);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(quotient, tenth);
    APM_CALL(apmDispose)(tenth);
    return code;
}
