// The "^" operator of the tape, built on the library's public operations.
#ifndef TALLY_POWER_H
#define TALLY_POWER_H

#include <cstdint>

#include "apm/apm.h"
#include "tape/division.h"

// result = base raised to the integer part of |exponent| (at least one
// factor), its reciprocal to `places` places for a negative exponent (rounded
// from the exact reciprocal by `rounding`), 1 for a zero exponent. Returns 0
// or the code of the failing multiplication or division.
int16_t computePower(APM result, APM base, APM exponent, int16_t places = 20,
                     Rounding rounding = Rounding::HalfAway);

#endif
