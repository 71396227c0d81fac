#include "frontend/power.h"

#include "frontend/tally.h"

namespace {

constexpr int16_t DecimalBase = 10;
constexpr int16_t ReciprocalPlaces = 20;

struct PowerTemporaries {
    APM powerSoFar;     // the product so far; |exponent| while the count is set up
    APM constantValue;  // 0 for the zero test, then 2, then 1
    APM countdown;      // |exponent| - 2, one less per multiplication
};

bool createTemporaries(PowerTemporaries& t) {
    t.powerSoFar = APM_CALL(apmNew)(0, 0, DecimalBase);
    t.constantValue = APM_CALL(apmNew)(0, 0, DecimalBase);
    t.countdown = APM_CALL(apmNew)(0, 0, DecimalBase);
    return t.powerSoFar != nullptr && t.constantValue != nullptr && t.countdown != nullptr;
}

void disposeTemporaries(PowerTemporaries& t) {
    if (t.powerSoFar != nullptr) APM_CALL(apmDispose)(t.powerSoFar);
    if (t.constantValue != nullptr) APM_CALL(apmDispose)(t.constantValue);
    if (t.countdown != nullptr) APM_CALL(apmDispose)(t.countdown);
}

// 0, 1 and -1 never grow when multiplied, so the loop would never run out of
// memory: a ten-digit exponent would mean billions of multiplications.
bool isShortcutBase(APM base) {
    return APM_CALL(apmCompareScaledInteger)(base, 0, 0, DecimalBase) == 0 ||
           APM_CALL(apmCompareScaledInteger)(base, 0, 1, DecimalBase) == 0 ||
           APM_CALL(apmCompareScaledInteger)(base, 0, -1, DecimalBase) == 0;
}

// For such a base every product from the second factor on depends only on
// whether the number of factors is even or odd. The countdown becomes 0 or 1
// with that parity, so the loop runs one or two times and ends exactly where
// the full loop would. The parity is that of the last integer digit of
// |exponent|, read from the right-justified text (which keeps the last digits).
int16_t shortenCountdown(PowerTemporaries& t) {
    char lastDigits[3];
    const int16_t code = APM_CALL(apmConvert)(lastDigits, 3, 0, 0, 0, t.powerSoFar);
    if (code != ApmSuccess && code != ApmWarnTruncated) return code;
    const bool odd = ((lastDigits[1] - '0') % 2) != 0;
    return APM_CALL(apmAssignString)(t.countdown, odd ? "1" : "0", DecimalBase);
}

// countdown = |exponent| - 2; then the constant becomes 1. Every step is
// checked: with a constant or a count left over from a failed step the loop
// would give a wrong power, or never end.
int16_t setUpCountdown(PowerTemporaries& t, APM base, APM exponent) {
    int16_t code = APM_CALL(apmAssignString)(t.constantValue, "2", DecimalBase);
    if (code == ApmSuccess) code = APM_CALL(apmAbsoluteValue)(t.powerSoFar, exponent);
    if (code == ApmSuccess)
        code = APM_CALL(apmSubtract)(t.countdown, t.powerSoFar, t.constantValue);
    if (code == ApmSuccess && APM_CALL(apmSign)(t.countdown) > 0 && isShortcutBase(base)) {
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

// result = 1 / result to 20 places; the constant holds 1.
int16_t takeReciprocal(PowerTemporaries& t, APM result) {
    int16_t code =
        APM_CALL(apmDivide)(t.powerSoFar, ReciprocalPlaces, nullptr, t.constantValue, result);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(result, t.powerSoFar);
    return code;
}

int16_t raiseToPower(PowerTemporaries& t, APM result, APM base, APM exponent) {
    const int16_t comparison = APM_CALL(apmCompare)(exponent, t.constantValue);
    if (apmLastError < 0) return apmLastError;  // -1 is also a comparison result
    if (comparison == 0) return APM_CALL(apmAssignString)(result, "1", DecimalBase);
    int16_t code = setUpCountdown(t, base, exponent);
    if (code != ApmSuccess) return code;
    code = multiplyOut(t, result, base);
    if (code == ApmSuccess && APM_CALL(apmSign)(exponent) < 0) code = takeReciprocal(t, result);
    return code;
}

}  // namespace

int16_t computePower(APM result, APM base, APM exponent) {
    PowerTemporaries t{};
    int16_t code = ApmErrNoMemory;
    if (createTemporaries(t)) code = raiseToPower(t, result, base, exponent);
    disposeTemporaries(t);
    return code;
}
