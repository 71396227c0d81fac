// The "^" operator. Its rule is that of repeated exact multiplication: n
// factors of the base, n the integer part of |exponent| but at least 1, the
// reciprocal to the places asked for a negative exponent, and the code of the
// first multiplication that fails, which leaves the last product that
// succeeded.
//
// The library's apmPower gives exactly what that loop gives, by squaring; the
// operator only counts the factors, keeps the loop itself for the bases 0, 1
// and -1 (whose products never grow, so a ten-digit exponent must not mean
// billions of steps) and takes the reciprocal.
#include "tape/power.h"

#include <initializer_list>

#include "tape/calls.h"
#include "tape/division.h"

namespace {

constexpr int16_t DecimalBase = 10;
// A base other than 0, 1 and -1 gains at least a digit's fraction per
// factor, so its products pass 32767 digits well before 2^18 factors:
// counting up to 2^20 (and keeping the count's parity beyond) keeps apart
// every exponent that can end differently.
constexpr int32_t FactorLimit = 1 << 20;

struct PowerTemporaries {
    APM powerSoFar;     // the product so far; |exponent| while the count is set up
    APM constantValue;  // 0 for the zero test, then 2, then 1
    APM countdown;      // |exponent| - 2, one less per multiplication
    int16_t places;     // of the reciprocal
    Rounding rounding;  // of the reciprocal
};

// Every value is asked for even when an earlier one is refused, so that
// disposeValues gives back exactly those that were made.
bool createValues(int16_t base, std::initializer_list<APM*> values) {
    bool allCreated = true;
    for (APM* value : values) {
        *value = APM_CALL(apmNew)(0, 0, base);
        allCreated = allCreated && *value != nullptr;
    }
    return allCreated;
}

void disposeValues(std::initializer_list<APM> values) {
    for (APM value : values) {
        if (value != nullptr) APM_CALL(apmDispose)(value);
    }
}

bool createTemporaries(PowerTemporaries& t) {
    return createValues(DecimalBase, {&t.powerSoFar, &t.constantValue, &t.countdown});
}

void disposeTemporaries(PowerTemporaries& t) {
    disposeValues({t.powerSoFar, t.constantValue, t.countdown});
}

// ---- The step-by-step loop, for the bases 0, 1 and -1 ----

// 0, 1 and -1 never grow when multiplied, so the loop would never run out of
// memory: a ten-digit exponent would mean billions of multiplications.
bool isShortcutBase(APM base) {
    return APM_CALL(apmCompareScaledInteger)(base, 0, 0, DecimalBase) == 0 ||
           APM_CALL(apmCompareScaledInteger)(base, 0, 1, DecimalBase) == 0 ||
           APM_CALL(apmCompareScaledInteger)(base, 0, -1, DecimalBase) == 0;
}

// Whether the integer part of a value that is not negative is odd: its last
// integer digit, read from the right-justified text (which keeps the last
// digits).
int16_t integerPartIsOdd(APM value, bool* odd) {
    char lastDigits[3];
    const int16_t code = APM_CALL(apmConvert)(lastDigits, 3, 0, 0, 0, value);
    if (code != ApmSuccess && code != ApmWarnTruncated) return code;
    *odd = ((lastDigits[1] - '0') % 2) != 0;
    return ApmSuccess;
}

// For such a base every product from the second factor on depends only on
// whether the number of factors is even or odd. The countdown becomes 0 or 1
// with that parity, so the loop runs one or two times and ends exactly where
// the full loop would.
int16_t shortenCountdown(PowerTemporaries& t) {
    bool odd = false;
    const int16_t code = integerPartIsOdd(t.powerSoFar, &odd);
    if (code != ApmSuccess) return code;
    return APM_CALL(apmAssignString)(t.countdown, odd ? "1" : "0", DecimalBase);
}

// countdown = |exponent| - 2 (the subtraction refuses an exponent that is
// not in base 10); then the constant becomes 1. Every step is checked: with a
// constant or a count left over from a failed step the loop would give a
// wrong power, or never end.
int16_t setUpCountdown(PowerTemporaries& t, APM exponent, bool steadyBase) {
    int16_t code = APM_CALL(apmAssignString)(t.constantValue, "2", DecimalBase);
    if (code == ApmSuccess) code = APM_CALL(apmAbsoluteValue)(t.powerSoFar, exponent);
    if (code == ApmSuccess)
        code = APM_CALL(apmSubtract)(t.countdown, t.powerSoFar, t.constantValue);
    if (code == ApmSuccess && steadyBase && APM_CALL(apmSign)(t.countdown) > 0) {
        code = shortenCountdown(t);
    }
    if (code == ApmSuccess) code = APM_CALL(apmAssignString)(t.constantValue, "1", DecimalBase);
    return code;
}

// One exact multiplication per factor after the first.
int16_t multiplyOut(PowerTemporaries& t, APM result, APM base) {
    int16_t code = APM_CALL(apmAssign)(t.powerSoFar, base);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(result, base);
    while (code == ApmSuccess && APM_CALL(apmSign)(t.countdown) > 0) {
        code = APM_CALL(apmMultiply)(result, t.powerSoFar, base);
        if (code == ApmSuccess)
            code = APM_CALL(apmSubtract)(t.powerSoFar, t.countdown, t.constantValue);
        if (code == ApmSuccess) code = APM_CALL(apmAssign)(t.countdown, t.powerSoFar);
        if (code == ApmSuccess) code = APM_CALL(apmAssign)(t.powerSoFar, result);
    }
    return code;
}

// ---- Every other base: the library's power ----

// n: the integer part of |exponent| (held in powerSoFar), at least 1; beyond
// FactorLimit, FactorLimit or one more, with n's parity.
int16_t countFactors(PowerTemporaries& t, int32_t* factors) {
    char text[24];
    int16_t code = APM_CALL(apmConvert)(text, sizeof text, 0, 0, 1, t.powerSoFar);
    int32_t n = 0;
    if (code == ApmSuccess) {
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p >= '0' && *p <= '9' && n <= FactorLimit) n = n * 10 + (*p - '0');
        }
    } else if (code == ApmWarnTruncated) {
        n = FactorLimit + 1;  // more than 20 integer digits
    } else {
        return code;
    }
    if (n > FactorLimit) {
        bool odd = false;
        code = integerPartIsOdd(t.powerSoFar, &odd);
        if (code != ApmSuccess) return code;
        n = FactorLimit + (odd ? 1 : 0);
    }
    *factors = n < 1 ? 1 : n;
    return ApmSuccess;
}

int16_t raiseByLibrary(PowerTemporaries& t, APM result, APM base) {
    int32_t factors = 0;
    const int16_t code = countFactors(t, &factors);
    return code == ApmSuccess ? APM_CALL(apmPower)(result, base, factors) : code;
}

// ---- The operator ----

// result = 1 / result to the places asked. As in the loop, the quotient's
// value is copied whatever the division gave: the zero quotient of a zero
// divisor, or the power itself when the division could not be made.
int16_t takeReciprocal(PowerTemporaries& t, APM result) {
    int16_t code = APM_CALL(apmAssignString)(t.constantValue, "1", DecimalBase);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(t.powerSoFar, result);
    if (code != ApmSuccess) return code;
    // The library divides to one place at least and rounds halves away; the
    // tape's division also gives whole numbers and rounds up or down from the
    // exact reciprocal.
    const bool byLibrary = t.places > 0 && t.rounding == Rounding::HalfAway;
    code = byLibrary ? APM_CALL(apmDivide)(t.powerSoFar, t.places, nullptr, t.constantValue, result)
                     : divideToPlaces(t.powerSoFar, t.places, t.constantValue, result, t.rounding);
    const int16_t copied = APM_CALL(apmAssign)(result, t.powerSoFar);
    return code == ApmSuccess ? copied : code;
}

int16_t raiseToPower(PowerTemporaries& t, APM result, APM base, APM exponent) {
    const int16_t comparison = APM_CALL(apmCompare)(exponent, t.constantValue);
    if (apmLastError < 0) return apmLastError;  // -1 is also a comparison result
    if (comparison == 0) return APM_CALL(apmAssignString)(result, "1", DecimalBase);
    const bool steadyBase = isShortcutBase(base);
    int16_t code = setUpCountdown(t, exponent, steadyBase);
    if (code == ApmSuccess) {
        code = steadyBase ? multiplyOut(t, result, base) : raiseByLibrary(t, result, base);
    }
    if (code == ApmSuccess && APM_CALL(apmSign)(exponent) < 0) code = takeReciprocal(t, result);
    return code;
}

}  // namespace

int16_t computePower(APM result, APM base, APM exponent, int16_t places, Rounding rounding) {
    PowerTemporaries t{};
    t.places = places;
    t.rounding = rounding;
    int16_t code = ApmErrNoMemory;
    if (createTemporaries(t)) code = raiseToPower(t, result, base, exponent);
    disposeTemporaries(t);
    return code;
}
