// The "/" operator: a quotient to the tape's places, and the rounding of a
// result to fixed places, both in one of the tape's ways of rounding.
#ifndef TALLY_TAPE_DIVISION_H
#define TALLY_TAPE_DIVISION_H

#include <cstdint>

#include "apm/apm.h"

// How a value is brought to fewer places. Up and Down act on the magnitude:
// -1/3 to two places is -0.33 half away and down, -0.34 up.
enum class Rounding : uint8_t {
    HalfAway,  // 5/4: a half and more goes away from zero
    Up,        // away from zero whenever anything is dropped
    Down,      // toward zero: what is dropped is lost
};

// quotient = dividend / divisor to `places` places (0 to 32767), rounded from
// the exact quotient; the code of apmDivide, 2 for a zero divisor.
int16_t divideToPlaces(APM quotient, int16_t places, APM dividend, APM divisor,
                       Rounding rounding = Rounding::HalfAway);

// result = value rounded to `places` places (0 to 32767); a value with no
// more places is copied. A zero keeps no sign, so that it never shows as
// "-0.00". `result` and `value` are different values.
int16_t roundToPlaces(APM result, APM value, int16_t places, Rounding rounding);

#endif
