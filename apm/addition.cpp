// Exact signed addition and subtraction. Each operation does the magnitude
// work only for operands of equal sign and hands mixed signs to the other
// one, so the digit work is always |a| + |b| or |a| - |b|.
#include <algorithm>
#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Brings both operands to normal form and reserves the result's positions.
// The count is computed wide: two operands of 32767 digits need 32768.
int16_t alignOperands(APM result, APM a, APM b, Alignment* layout) {
    int16_t code = apmNormalizeValue(a, 1, 1);
    if (code < 0) return code;
    code = apmNormalizeValue(b, 1, 1);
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

void addMagnitudes(APM result, APM a, APM b, const Alignment& layout) {
    placeFirstOperand(result, a, layout);
    int16_t* above = result->digits + layout.offsetB;
    if (apmAddDigits(above, b->digits, b->length, a->base) != 0)
        apmRippleCarry(above + b->length, layout.count - layout.offsetB - b->length, a->base);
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
        borrow =
            apmRippleBorrow(above + b->length, layout.count - layout.offsetB - b->length, base);
    if (borrow == 0) return 1;

    for (int32_t i = 0; i < layout.count; ++i)
        result->digits[i] = static_cast<int16_t>(base - 1 - result->digits[i]);
    apmRippleCarry(result->digits, layout.count, base);  // the carry out is dropped
    return -1;
}

int16_t finishResult(APM result, int16_t base, const Alignment& layout, int16_t sign) {
    result->base = base;
    result->length = layout.count;
    result->sign = sign;
    result->dp = layout.dp;
    apmTrimPaddedValue(result);  // every position was written: only zeros at either end can remain
    return ApmSuccess;
}

}  // namespace

// Digits are below the base, so a sum is below twice the base and a
// difference at least minus the base: one comparison replaces the division.
//
// With SSE2 eight digits go at a time: each lane's carry (borrow) moves one
// lane up, and only a carry that meets a top digit (a borrow that meets a
// zero) would run on; such a rare block is redone one digit at a time. A sum
// of two digits stays below 2 x 10000, within a 16-bit lane.
namespace {

int32_t addStep(int16_t* dst, int16_t src, int32_t carry, int16_t base) {
    const int32_t t = int32_t{*dst} + src + carry;
    const int32_t out = t >= base ? 1 : 0;
    *dst = static_cast<int16_t>(t - out * base);  // no branch: carries are random
    return out;
}

int32_t subtractStep(int16_t* dst, int16_t src, int32_t borrow, int16_t base) {
    const int32_t t = borrow + *dst - src;
    const int32_t out = t < 0 ? -1 : 0;
    *dst = static_cast<int16_t>(t - out * base);
    return out;
}

}  // namespace

int16_t apmAddDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t base) {
    assert(base >= 2 && apmDigitsBelow(dst, count, base) && apmDigitsBelow(src, count, base));
    int32_t carry = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i vbase = _mm_set1_epi16(base);
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(base - 1));
    for (; i + 8 <= count; i += 8) {
        __m128i t = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        const __m128i out = _mm_cmpgt_epi16(t, top);  // -1 where a carry leaves
        t = _mm_sub_epi16(t, _mm_and_si128(out, vbase));
        const __m128i in = _mm_or_si128(_mm_slli_si128(out, 2), _mm_cvtsi32_si128(-carry & 0xFFFF));
        t = _mm_sub_epi16(t, in);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(t, vbase)) != 0) {
            for (int32_t k = i; k < i + 8; ++k) carry = addStep(dst + k, src[k], carry, base);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), t);
        carry = _mm_extract_epi16(out, 7) != 0 ? 1 : 0;
    }
#endif
    for (; i < count; ++i) carry = addStep(dst + i, src[i], carry, base);
    return static_cast<int16_t>(carry);
}

int16_t apmSubtractDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t base) {
    assert(base >= 2 && apmDigitsBelow(dst, count, base) && apmDigitsBelow(src, count, base));
    int32_t borrow = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i vbase = _mm_set1_epi16(base);
    const __m128i zero = _mm_setzero_si128();
    const __m128i minusOne = _mm_set1_epi16(-1);
    for (; i + 8 <= count; i += 8) {
        __m128i t = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        const __m128i out = _mm_cmplt_epi16(t, zero);  // -1 where a borrow leaves
        t = _mm_add_epi16(t, _mm_and_si128(out, vbase));
        const __m128i in = _mm_or_si128(_mm_slli_si128(out, 2), _mm_cvtsi32_si128(borrow & 0xFFFF));
        t = _mm_add_epi16(t, in);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(t, minusOne)) != 0) {
            for (int32_t k = i; k < i + 8; ++k)
                borrow = subtractStep(dst + k, src[k], borrow, base);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), t);
        borrow = _mm_extract_epi16(out, 7) != 0 ? -1 : 0;
    }
#endif
    for (; i < count; ++i) borrow = subtractStep(dst + i, src[i], borrow, base);
    return static_cast<int16_t>(borrow);
}

// A carry (a borrow) of one unit runs up from digits[0] until it is absorbed:
// top digits (zeros) it passes become zeros (top digits).
int16_t apmRippleCarry(int16_t* digits, int32_t count, int16_t base) {
    assert(count >= 0);
    for (int32_t i = 0; i < count; ++i) {
        assert(digits[i] >= 0 && digits[i] < base);
        if (digits[i] < base - 1) {
            ++digits[i];
            return 0;
        }
        digits[i] = 0;
    }
    return 1;
}

int16_t apmRippleBorrow(int16_t* digits, int32_t count, int16_t base) {
    assert(count >= 0);
    for (int32_t i = 0; i < count; ++i) {
        assert(digits[i] >= 0 && digits[i] < base);
        if (digits[i] > 0) {
            --digits[i];
            return 0;
        }
        digits[i] = static_cast<int16_t>(base - 1);
    }
    return -1;
}

int16_t apmAdd(APM result, APM a, APM b) {
    apmClearError();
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
    apmClearError();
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
