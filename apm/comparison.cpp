// Order and sign. A comparison reads the two values' digits by their power
// of the base, so it never forms a difference: it needs no storage, cannot
// fail for want of it, and orders every pair whose values are valid, however
// far apart their points lie. The sign operations copy digits as they stand.
#include <cassert>

#include "apm/apm_internal.h"

namespace {

APM shiftedInteger = nullptr;  // apmCompareScaledInteger's right-hand side

// Slot of the topmost non-zero digit; -1 for every zero.
int32_t topDigitSlot(APM v) { return int32_t{apmSignificantLength(v)} - 1; }

// -1, 0 or 1 as |a| is below, equal to or above |b|, for two non-zero
// magnitudes with their top digits at the given slots. Any layout will do:
// digits are read by their power of the base, so leading and trailing zeros
// and a negative dp change nothing.
int16_t compareMagnitudes(APM a, int32_t topA, APM b, int32_t topB) {
    // A non-zero top digit at power p puts a magnitude in [B^p, B^(p+1)).
    const int32_t powerA = topA - a->dp;
    const int32_t powerB = topB - b->dp;
    if (powerA != powerB) return powerA > powerB ? int16_t{1} : int16_t{-1};

    int32_t slotA = topA;
    int32_t slotB = topB;
    for (; slotA >= 0 && slotB >= 0; --slotA, --slotB) {
        const int16_t digitA = a->digits[slotA];
        const int16_t digitB = b->digits[slotB];
        if (digitA != digitB) return digitA > digitB ? int16_t{1} : int16_t{-1};
    }
    // Equal down to the shorter one's last digit: a non-zero digit left over decides.
    for (; slotA >= 0; --slotA) {
        if (a->digits[slotA] != 0) return 1;
    }
    for (; slotB >= 0; --slotB) {
        if (b->digits[slotB] != 0) return -1;
    }
    return 0;
}

// By sign first, every zero counting as 0; then by magnitude.
int16_t orderDirectly(APM a, APM b) {
    const int32_t topA = topDigitSlot(a);
    const int32_t topB = topDigitSlot(b);
    const int16_t signA = topA < 0 ? int16_t{0} : apmSignOf(a);
    const int16_t signB = topB < 0 ? int16_t{0} : apmSignOf(b);
    if (signA != signB) return signA < signB ? int16_t{-1} : int16_t{1};
    if (signA == 0) return 0;
    const int16_t order = compareMagnitudes(a, topA, b, topB);
    return signA > 0 ? order : static_cast<int16_t>(-order);
}

}  // namespace

int16_t apmCompare(APM a, APM b) {
    apmClearError();
    int16_t code = apmCheckValue(a);
    if (code >= 0) code = apmCheckValue(b);
    if (code < 0) return apmReportError(code);
    if (a == b) return 0;
    if (a->base != b->base) return apmReportError(ApmErrBadBase);

    // Read from the layouts as stored, the order cannot depend on the normal
    // forms that follow. Those ask the heap for nothing unless an operand's
    // fraction is not wholly stored or its dp is negative; a pad that is
    // refused, or would pass the 16-bit counts, leaves the operand as it was
    // and is no failure of the comparison.
    const int16_t order = orderDirectly(a, b);
    apmNormalizeValue(a, 1, 1);
    apmNormalizeValue(b, 1, 1);
    apmClearError();
    return order;
}

int16_t apmCompareScaledInteger(APM value, int16_t scale, int32_t integer, int16_t base) {
    apmClearError();
    int16_t code = apmTakeScratchValue(&shiftedInteger);
    if (code < 0) return apmReportError(code);
    code = apmCheckValue(value);
    if (code >= 0) code = apmLoadInteger(shiftedInteger, base, integer);
    if (code >= 0) code = apmShiftPlaces(shiftedInteger, scale);
    if (code < 0) return apmReportError(code);

    int16_t order = apmCompare(value, shiftedInteger);
    // A comparison result of -1 and the code -1 look alike: apmLastError tells.
    if (apmLastError >= 0) return order;
    return apmReportError(apmLastError);
}

int16_t apmSign(APM value) {
    apmClearError();
    int16_t code = apmCheckValue(value);
    if (code < 0) return apmReportError(code);
    return apmSignOf(value);
}

int16_t apmAbsoluteValue(APM result, APM value) {
    apmClearError();
    int16_t code = apmCheckMagic(result);
    if (code < 0) return apmReportError(code);
    if (result == value) return apmReportError(ApmErrOverlap);

    int16_t sign = apmSign(value);
    if (apmLastError < 0) return apmReportError(apmLastError);
    code = sign < 0 ? apmFlipSign(result, value) : apmAssign(result, value);
    assert(code < 0 || result->sign > 0);
    return apmReportError(code);
}

int16_t apmFlipSign(APM result, APM value) {
    apmClearError();
    int16_t code = apmCheckMagic(result);
    if (code < 0) return apmReportError(code);
    if (result == value) return apmReportError(ApmErrOverlap);

    code = apmAssign(result, value);
    if (code < 0) return apmReportError(code);
    result->sign = result->sign < 0 ? int16_t{1} : int16_t{-1};
    return ApmSuccess;
}
