// Exact signed addition and subtraction. Each operation does the magnitude
// work only for operands of equal sign and hands mixed signs to the other
// one, so the digit work is always |a| + |b| or |a| - |b|.
#include <algorithm>
#include <cassert>

#include "apm/apm_internal.h"

namespace {

bool isNegative(APM v) { return v->sign < 0; }

// Steps shared by both operations: result, operands, overlap, common base.
// An operand that fails apmCheckValue has been reported there already.
int16_t checkOperands(APM result, APM a, APM b) {
    int16_t code = apmCheckMagic(result);
    if (code < 0) return code;
    code = apmCheckValue(a);
    if (code < 0) return code;
    code = apmCheckValue(b);
    if (code < 0) return code;
    if (result == a || result == b) return apmSetError(ApmErrOverlap);
    if (a->base != b->base) return apmSetError(ApmErrBadBase);
    return 0;
}

// Where the operands' digits sit among the result's `count` positions.
struct Alignment {
    int16_t dp;       // places of the result: the longer fraction
    int16_t count;    // positions in all: the longer integer part, the
                      // fraction and one spare position for the carry
    int16_t offsetA;  // result position of a's digit 0
    int16_t offsetB;  // result position of b's digit 0
};

// An operand already in normal form (the usual case: every operation leaves
// its result so) needs no pass over its digits.
int16_t normalizeOperand(APM v) { return apmIsNormal(v) ? 0 : apmNormalizeValue(v, 1, 1); }

// Brings both operands to normal form and reserves the result's positions.
// The count is computed wide: two operands of 32767 digits need 32768.
int16_t alignOperands(APM result, APM a, APM b, Alignment* layout) {
    int16_t code = normalizeOperand(a);
    if (code < 0) return code;
    code = normalizeOperand(b);
    if (code < 0) return code;

    const int32_t dp = std::max(a->dp, b->dp);
    const int32_t integerPositions = std::max(a->length - a->dp, b->length - b->dp);
    int16_t count = 0;
    if (apmFitInt16(integerPositions + dp + 1, &count) < 0) return ApmErrBadParameter;
    code = apmReserveDigits(result, count);
    if (code < 0) return code;

    layout->dp = static_cast<int16_t>(dp);
    layout->count = count;
    layout->offsetA = static_cast<int16_t>(dp - a->dp);
    layout->offsetB = static_cast<int16_t>(dp - b->dp);
    return 0;
}

// The result's positions hold a's digits at their aligned place, zeros
// elsewhere; b is then added or subtracted in place.
void placeFirstOperand(APM result, APM a, const Alignment& layout) {
    apmZeroDigits(result->digits, layout.count);
    apmMoveDigits(result->digits + layout.offsetA, a->digits, a->length);
}

// Lets a carry (or a borrow) of one unit run up from digits[0] until it is
// absorbed; gives what is left above the last position.
int16_t rippleCarry(int16_t* digits, int32_t count, int16_t base) {
    static const int16_t one = 1;
    int16_t carry = 1;
    for (int32_t i = 0; carry != 0 && i < count; ++i)
        carry = apmAddDigits(digits + i, &one, 1, base);
    return carry;
}

int16_t rippleBorrow(int16_t* digits, int32_t count, int16_t base) {
    static const int16_t one = 1;
    int16_t borrow = -1;
    for (int32_t i = 0; borrow != 0 && i < count; ++i)
        borrow = apmSubtractDigits(digits + i, &one, 1, base);
    return borrow;
}

void addMagnitudes(APM result, APM a, APM b, const Alignment& layout) {
    placeFirstOperand(result, a, layout);
    int16_t* above = result->digits + layout.offsetB;
    if (apmAddDigits(above, b->digits, b->length, a->base) != 0)
        rippleCarry(above + b->length, layout.count - layout.offsetB - b->length, a->base);
}

// |a| - |b| into the result; gives the sign of the difference (+1 for zero).
int16_t subtractMagnitudes(APM result, APM a, APM b, const Alignment& layout) {
    const int16_t base = a->base;
    placeFirstOperand(result, a, layout);
    int16_t* above = result->digits + layout.offsetB;
    int16_t borrow = apmSubtractDigits(above, b->digits, b->length, base);
    // The borrow may run into the spare top position, which then holds
    // base - 1: the positions hold the radix complement of |b| - |a|.
    if (borrow != 0)
        borrow = rippleBorrow(above + b->length, layout.count - layout.offsetB - b->length, base);
    if (borrow == 0) return 1;

    for (int32_t i = 0; i < layout.count; ++i)
        result->digits[i] = static_cast<int16_t>(base - 1 - result->digits[i]);
    rippleCarry(result->digits, layout.count, base);  // the carry out is dropped
    return -1;
}

int16_t finishResult(APM result, int16_t base, const Alignment& layout, int16_t sign) {
    result->base = base;
    result->length = layout.count;
    result->sign = sign;
    result->dp = layout.dp;
    return apmNormalizeValue(result, 1, 1);
}

}  // namespace

// Digits are below the base, so a sum is below twice the base and a
// difference at least minus the base: one comparison replaces the division.
int16_t apmAddDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t base) {
    int32_t carry = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = int32_t{dst[i]} + src[i] + carry;
        carry = t >= base ? 1 : 0;
        dst[i] = static_cast<int16_t>(carry != 0 ? t - base : t);
    }
    return static_cast<int16_t>(carry);
}

int16_t apmSubtractDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t base) {
    int32_t borrow = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = borrow + dst[i] - src[i];
        borrow = t < 0 ? -1 : 0;
        dst[i] = static_cast<int16_t>(borrow != 0 ? t + base : t);
    }
    return static_cast<int16_t>(borrow);
}

int16_t apmAdd(APM result, APM a, APM b) {
    apmLastError = 0;
    int16_t code = checkOperands(result, a, b);
    if (code < 0) return apmReportError(code);

    // -|a| + b = b - |a| and a + -|b| = a - |b|.
    if (isNegative(a) && !isNegative(b)) {
        a->sign = 1;
        code = apmSubtract(result, b, a);
        a->sign = -1;
        return apmReportError(code);
    }
    if (!isNegative(a) && isNegative(b)) {
        b->sign = 1;
        code = apmSubtract(result, a, b);
        b->sign = -1;
        return apmReportError(code);
    }

    const int16_t sign = isNegative(a) ? -1 : 1;
    Alignment layout{};
    code = alignOperands(result, a, b, &layout);
    if (code < 0) return apmReportError(code);
    addMagnitudes(result, a, b, layout);
    code = finishResult(result, a->base, layout, sign);
    assert(code < 0 || apmIsNormal(result));
    return apmReportError(code);
}

int16_t apmSubtract(APM result, APM a, APM b) {
    apmLastError = 0;
    int16_t code = checkOperands(result, a, b);
    if (code < 0) return apmReportError(code);

    // -|a| - b = -(b + |a|) and a - -|b| = a + |b|.
    if (isNegative(a) && !isNegative(b)) {
        a->sign = 1;
        code = apmAdd(result, b, a);
        a->sign = -1;
        if (code >= 0) result->sign = static_cast<int16_t>(-result->sign);
        return apmReportError(code);
    }
    if (!isNegative(a) && isNegative(b)) {
        b->sign = 1;
        code = apmAdd(result, a, b);
        b->sign = -1;
        return apmReportError(code);
    }

    Alignment layout{};
    code = alignOperands(result, a, b, &layout);
    if (code < 0) return apmReportError(code);
    int16_t sign = subtractMagnitudes(result, a, b, layout);
    // -|a| - -|b| = -(|a| - |b|): a zero difference of negatives is -0.
    if (isNegative(a)) sign = static_cast<int16_t>(-sign);
    code = finishResult(result, a->base, layout, sign);
    assert(code < 0 || apmIsNormal(result));
    return apmReportError(code);
}
