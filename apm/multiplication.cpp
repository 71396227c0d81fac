// Exact products. The product is accumulated straight into the result's
// digit array, one row per digit of the first factor; nothing is cut, so the
// product has the places of both factors together.
#include <cassert>

#include "apm/apm_internal.h"

namespace {

int16_t signOf(APM v) { return v->sign < 0 ? int16_t{-1} : int16_t{1}; }

// acc[0 .. count] += factor * row[0 .. count-1]. acc[count] has not been
// written by an earlier row, so it takes the carry instead of adding it.
// The hottest loop of the calculator: the power operator multiplies
// repeatedly. Each step stays below B * B: (B-1)^2 + 2(B-1) = B^2 - 1.
void apmMultiplyRow(int16_t* acc, const int16_t* row, int16_t count, int16_t factor, int16_t base) {
    const int32_t f = factor;
    const int32_t b = base;
    int32_t carry = 0;
    for (int16_t j = 0; j < count; ++j) {
        const int32_t t = f * row[j] + (acc[j] + carry);
        acc[j] = static_cast<int16_t>(t % b);
        carry = t / b;
    }
    acc[count] = static_cast<int16_t>(carry);
}

int16_t checkFactors(APM result, APM a, APM b) {
    int16_t code = apmCheckMagic(result);
    if (code >= 0) code = apmCheckValue(a);
    if (code >= 0) code = apmCheckValue(b);
    if (code < 0) return code;
    if (a->base != b->base) return ApmErrBadBase;
    if (result == a || result == b) return ApmErrOverlap;
    return ApmSuccess;
}

// Product digits of the normalised factors; result untouched on failure.
int16_t multiplyMagnitudes(APM result, APM a, APM b) {
    int16_t count = 0;
    int16_t dp = 0;
    if (apmFitInt16(int32_t{a->length} + b->length, &count) < 0) return ApmErrBadParameter;
    if (apmFitInt16(int32_t{a->dp} + b->dp, &dp) < 0) return ApmErrBadParameter;
    int16_t code = apmReserveDigits(result, count);
    if (code < 0) return code;

    apmZeroDigits(result->digits, count);
    for (int16_t i = 0; i < a->length; ++i) {
        // A zero digit adds nothing; its top position is zero already.
        if (a->digits[i] == 0) continue;
        apmMultiplyRow(result->digits + i, b->digits, b->length, a->digits[i], a->base);
    }
    result->length = count;
    result->dp = dp;
    result->base = a->base;
    return ApmSuccess;
}

}  // namespace

int16_t apmMultiply(APM result, APM a, APM b) {
    apmSetError(ApmSuccess);
    int16_t code = checkFactors(result, a, b);
    if (code < 0) return apmReportError(code);

    // A zero product keeps the factors' sign: -3 x 0 is a zero with sign -1.
    const int16_t sign = static_cast<int16_t>(signOf(a) * signOf(b));
    code = apmNormalizeValue(a, 1, 1);
    if (code >= 0 && b != a) code = apmNormalizeValue(b, 1, 1);
    if (code >= 0) code = multiplyMagnitudes(result, a, b);
    if (code < 0) return apmReportError(code);

    result->sign = sign;
    code = apmNormalizeValue(result, 1, 1);
    assert(code < 0 || apmIsNormal(result));
    return apmReportError(code);
}
