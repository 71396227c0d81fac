#include "tape/division.h"

#include <initializer_list>

#include "tape/calls.h"

namespace {

constexpr int16_t DecimalBase = 10;

void disposeValues(std::initializer_list<APM> values) {
    for (APM value : values) {
        if (value != nullptr) APM_CALL(apmDispose)(value);
    }
}

// Half away from zero, with the remainder when one is asked for (null: none).
// The library divides to one place at least. Rounding (a / 10) / b to one
// place is rounding a / b to a whole number, halves away from zero alike;
// ten times that quotient is the whole number. A tenth of the dividend
// keeps its digits, where ten times the divisor (a long power) could pass
// the digit limit. The remainder of the tenth, a / 10 - q b, is a tenth of
// the whole number's, so it has the same sign.
int16_t divideHalfAway(APM quotient, int16_t places, APM remainder, APM dividend, APM divisor) {
    if (places > 0) return APM_CALL(apmDivide)(quotient, places, remainder, dividend, divisor);
    APM tenth = APM_CALL(apmNew)(0, 0, DecimalBase);
    if (tenth == nullptr) return ApmErrNoMemory;
    int16_t code = APM_CALL(apmScale)(tenth, dividend, -1);
    if (code == ApmSuccess) code = APM_CALL(apmDivide)(quotient, 1, remainder, tenth, divisor);
    if (code == ApmSuccess) code = APM_CALL(apmScale)(tenth, quotient, 1);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(quotient, tenth);
    disposeValues({tenth});
    return code;
}

// quotient += step units of its last place (step 1 or -1).
int16_t moveByOneUnit(APM quotient, int16_t places, int32_t step) {
    APM unit = APM_CALL(apmNew)(step, static_cast<int16_t>(-places), DecimalBase);
    APM sum = APM_CALL(apmNew)(0, 0, DecimalBase);
    int16_t code = unit != nullptr && sum != nullptr ? ApmSuccess : ApmErrNoMemory;
    if (code == ApmSuccess) code = APM_CALL(apmAdd)(sum, quotient, unit);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(quotient, sum);
    disposeValues({unit, sum});
    return code;
}

// The quotient rounded half away is one of the two neighbours of the exact
// quotient at its last place. The exact one lies beyond it, farther from
// zero, exactly when the remainder (dividend - quotient * divisor) is not
// zero and has the dividend's sign; then the quotient is the neighbour
// toward zero, which is Down's, and Up's is one unit farther out. Otherwise
// it is the neighbour away from zero, which is Up's, unless nothing was
// dropped.
int16_t settleByRemainder(APM quotient, int16_t places, APM remainder, APM dividend, APM divisor,
                          Rounding rounding) {
    const int16_t comparison = APM_CALL(apmCompareScaledInteger)(remainder, 0, 0, DecimalBase);
    if (apmLastError < 0) return apmLastError;  // -1 is also a comparison result
    if (comparison == 0) return ApmSuccess;     // the quotient is exact
    const int16_t dividendSign = APM_CALL(apmSign)(dividend);
    const bool beyond = APM_CALL(apmSign)(remainder) == dividendSign;
    const bool awayFromZero = rounding == Rounding::Up && beyond;
    const bool towardZero = rounding == Rounding::Down && !beyond;
    if (!awayFromZero && !towardZero) return ApmSuccess;
    const int32_t quotientSign = int32_t{dividendSign} * APM_CALL(apmSign)(divisor);
    return moveByOneUnit(quotient, places, awayFromZero ? quotientSign : -quotientSign);
}

int16_t divideRoundingByRemainder(APM quotient, int16_t places, APM dividend, APM divisor,
                                  Rounding rounding) {
    APM remainder = APM_CALL(apmNew)(0, 0, DecimalBase);
    if (remainder == nullptr) return ApmErrNoMemory;
    int16_t code = divideHalfAway(quotient, places, remainder, dividend, divisor);
    if (code == ApmSuccess)
        code = settleByRemainder(quotient, places, remainder, dividend, divisor, rounding);
    disposeValues({remainder});
    return code;
}

// A zero that a negative value left behind (-0.001 to two places) keeps no
// sign: the tape shows "0.00", never "-0.00". The record says at once
// whether a value is negative and whether any digit is not zero: this runs
// for every line of a tape.
int16_t dropZeroSign(APM value) {
    if (value->sign > 0) return ApmSuccess;
    for (int16_t i = 0; i < value->length; ++i) {
        if (value->digits[i] != 0) return ApmSuccess;
    }
    return APM_CALL(apmAssignString)(value, "0", DecimalBase);
}

}  // namespace

int16_t divideToPlaces(APM quotient, int16_t places, APM dividend, APM divisor, Rounding rounding) {
    if (rounding == Rounding::HalfAway)
        return divideHalfAway(quotient, places, nullptr, dividend, divisor);
    return divideRoundingByRemainder(quotient, places, dividend, divisor, rounding);
}

// A value that holds no more places than asked is copied; any other is
// divided by one, which rounds it from its exact value like a quotient.
int16_t roundToPlaces(APM result, APM value, int16_t places, Rounding rounding) {
    int16_t code = ApmSuccess;
    if (value != nullptr && value->base == DecimalBase && value->dp <= places) {
        code = APM_CALL(apmAssign)(result, value);
    } else {
        APM one = APM_CALL(apmNew)(1, 0, DecimalBase);
        code =
            one != nullptr ? divideToPlaces(result, places, value, one, rounding) : ApmErrNoMemory;
        disposeValues({one});
    }
    return code == ApmSuccess ? dropZeroSign(result) : code;
}
