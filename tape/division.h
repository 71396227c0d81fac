// The "/" operator: a quotient to the tape's places.
#ifndef TALLY_TAPE_DIVISION_H
#define TALLY_TAPE_DIVISION_H

#include <cstdint>

#include "apm/apm.h"

// quotient = dividend / divisor rounded half away from zero to `places`
// places (0 to 32767); the code of apmDivide, 2 for a zero divisor.
int16_t divideToPlaces(APM quotient, int16_t places, APM dividend, APM divisor);

#endif
