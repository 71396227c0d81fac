// Powers by squaring, with the outcome of repeated multiplication.
//
// Multiplying the base into a copy of itself n - 1 times stops with -2 at the
// first product b^k (k < n) whose length and the base's together pass 32767
// digits, for that is when apmMultiply refuses the next product; the result
// then holds b^k. The length of b^k never falls as k grows (its integer part
// does not shrink, and neither do the places its fraction needs), so that
// point is found by checking the exact lengths of a few powers: those of
// squaring when the power fits, and a binary search over stored squares near
// the limit.
//
// Lengths are those of the base's own normal form; a base-10 value is worked
// in base 10000 (a sixteenth of the digit steps) and its lengths counted as
// its decimal digits, as the repeated multiplication in base 10 sees them.
#include <cassert>
#include <cstdint>
#include <utility>

#include "apm/apm_internal.h"

namespace {

constexpr int32_t MaxSquares = 31;  // b^(2^t) for t < 31 covers every int32 count

// Scratch values, taken at first use and kept: the base as worked, the power
// so far and the next product, and the squares of the search.
APM workingBase = nullptr;
APM powerSoFar = nullptr;
APM nextProduct = nullptr;
APM squares[MaxSquares] = {};

// The length the repeated multiplication measures: in the caller's base.
struct Measure {
    bool decimal;  // worked in base 10000 for a base-10 value
    int32_t of(APM v) const { return decimal ? apmDecimalLength(v) : int32_t{v->length}; }
};

// What the work found: the power, with or without a product past the limit.
struct Outcome {
    int16_t code;  // 0, -2 (a product past the limit), or a failure such as -1
    APM value;     // the value to deliver when code is 0 or -2
};

int16_t takeScratchValues() {
    int16_t code = apmTakeScratchValue(&workingBase);
    if (code >= 0) code = apmTakeScratchValue(&powerSoFar);
    if (code >= 0) code = apmTakeScratchValue(&nextProduct);
    return code;
}

// The base in the base it is worked in, in normal form.
int16_t prepareBase(APM base, bool decimal) {
    int16_t code = apmAssign(workingBase, base);
    if (code >= 0 && decimal) code = apmRegroupTo10000(workingBase);
    if (code >= 0) code = apmNormalizeValue(workingBase, 1, 1);
    return code;
}

// into = x * y; on success the product's length in the caller's measure.
int16_t multiplyInto(APM into, APM x, APM y, const Measure& measure, int32_t* length) {
    const int16_t code = apmMultiplyValues(into, x, y);
    if (code >= 0) *length = measure.of(into);
    return code;
}

// ---- The usual case: squaring from the top bit, every power checked ----

enum class Reach { Fits, Passes };

// powerSoFar = b^e for e >= 1 when every power on the way is at most
// `longest` long: Fits. Passes when one of them is longer, or when a product
// of the way would need more than 32767 digits before its normal form (its
// length is then unknown here); the search decides those.
int16_t raiseBySquaring(int32_t e, int32_t longest, const Measure& measure, Reach* reach) {
    *reach = Reach::Fits;
    int16_t code = apmAssign(powerSoFar, workingBase);
    int32_t bit = 0;
    while ((e >> (bit + 1)) != 0) ++bit;
    for (--bit; bit >= 0 && code >= 0; --bit) {
        int32_t length = 0;
        code = multiplyInto(nextProduct, powerSoFar, powerSoFar, measure, &length);
        if (code >= 0 && length <= longest && ((e >> bit) & 1) != 0) {
            std::swap(powerSoFar, nextProduct);
            code = multiplyInto(nextProduct, powerSoFar, workingBase, measure, &length);
        }
        if (code == ApmErrBadParameter || (code >= 0 && length > longest)) {
            *reach = Reach::Passes;
            return ApmSuccess;
        }
        if (code >= 0) std::swap(powerSoFar, nextProduct);
    }
    return code;
}

// ---- Near the limit: a binary search over the squares ----

// squares[t] = b^(2^t) for t <= *top, as far as 2^t <= span and b^(2^t) is
// at most `longest` long.
int16_t formSquares(int32_t span, int32_t longest, const Measure& measure, int32_t* top) {
    int16_t code = apmTakeScratchValue(&squares[0]);
    if (code >= 0) code = apmAssign(squares[0], workingBase);
    *top = 0;
    for (int32_t t = 1; code >= 0 && t < MaxSquares && (int32_t{1} << t) <= span; ++t) {
        code = apmTakeScratchValue(&squares[t]);
        int32_t length = 0;
        if (code >= 0)
            code = multiplyInto(squares[t], squares[t - 1], squares[t - 1], measure, &length);
        if (code == ApmErrBadParameter || (code >= 0 && length > longest)) return ApmSuccess;
        if (code >= 0) *top = t;
    }
    return code;
}

// The largest k <= e with b^k at most `longest` long, found from k = 1 by
// jumps of 2^t, t falling. A jump whose product would pass 32767 digits
// before its normal form is left to the smaller jumps; the jumps by one
// never are, so the end is exact. Then b^(k+1) is the product the repeated
// multiplication stops at, or, for k = e, the last factor.
Outcome searchLimit(int32_t e, int32_t longest, const Measure& measure) {
    int32_t top = 0;
    int16_t code = formSquares(e - 1, longest, measure, &top);
    if (code >= 0) code = apmAssign(powerSoFar, workingBase);
    int32_t k = 1;
    for (int32_t t = top; t >= 0 && code >= 0; --t) {
        const int32_t jump = int32_t{1} << t;
        while (code >= 0 && k <= e - jump) {
            int32_t length = 0;
            code = multiplyInto(nextProduct, powerSoFar, squares[t], measure, &length);
            if (code == ApmErrBadParameter) {
                assert(t > 0);
                code = ApmSuccess;
                break;
            }
            if (code < 0) break;
            if (length > longest) {
                if (t == 0) return Outcome{ApmErrBadParameter, nextProduct};  // b^(k+1)
                break;
            }
            std::swap(powerSoFar, nextProduct);
            k += jump;
        }
    }
    if (code < 0) return Outcome{code, nullptr};
    assert(k == e);
    code = apmMultiplyValues(nextProduct, powerSoFar, workingBase);
    return Outcome{code, nextProduct};
}

// b^n for n >= 2 with the repeated multiplication's end: b^(n-1) must be at
// most 32767 - |b| long for the last factor to go in.
Outcome raise(int32_t n, int32_t baseLength, const Measure& measure) {
    const int32_t longest = ApmMaxCount - baseLength;
    Reach reach = Reach::Fits;
    int16_t code = raiseBySquaring(n - 1, longest, measure, &reach);
    if (code < 0) return Outcome{code, nullptr};
    if (reach == Reach::Passes) return searchLimit(n - 1, longest, measure);
    code = apmMultiplyValues(nextProduct, powerSoFar, workingBase);
    return Outcome{code, nextProduct};
}

// The value back in the caller's base, then into result; a failure here
// leaves result as it was.
int16_t deliver(APM result, APM value, bool decimal) {
    int16_t code = decimal ? apmRegroupTo10(value) : ApmSuccess;
    if (code >= 0) code = apmAssign(result, value);
    return code;
}

int16_t checkArguments(APM result, APM base, int32_t factors) {
    int16_t code = apmCheckMagic(result);
    if (code >= 0) code = apmCheckValue(base);
    if (code < 0) return code;
    if (result == base) return ApmErrOverlap;
    if (factors < 1) return ApmErrBadParameter;
    return ApmSuccess;
}

}  // namespace

int16_t apmPower(APM result, APM base, int32_t factors) {
    apmClearError();
    int16_t code = checkArguments(result, base, factors);
    if (code >= 0) code = apmNormalizeValue(base, 1, 1);
    if (code < 0) return apmReportError(code);

    // One factor is the base itself; a base longer than half the limit
    // stops the first multiplication, which leaves the copy of the base.
    const int32_t baseLength = base->length;
    if (factors == 1 || 2 * baseLength > ApmMaxCount) {
        code = apmAssign(result, base);
        if (code >= 0 && factors > 1) code = ApmErrBadParameter;
        assert(code < 0 || apmIsNormal(result));
        return apmReportError(code);
    }

    const Measure measure{base->base == 10};
    code = takeScratchValues();
    if (code >= 0) code = prepareBase(base, measure.decimal);
    if (code < 0) return apmReportError(code);
    const Outcome outcome = raise(factors, baseLength, measure);
    code = outcome.code;
    if (code == ApmSuccess || code == ApmErrBadParameter) {
        const int16_t delivered = deliver(result, outcome.value, measure.decimal);
        if (delivered < 0) code = delivered;
    }
    assert(code < 0 || apmIsNormal(result));
    assert(code != ApmErrBadParameter || apmIsNormal(result));
    return apmReportError(code);
}
