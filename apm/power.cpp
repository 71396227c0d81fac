// Powers by squaring, with the outcome of repeated multiplication.
//
// Multiplying the base into a copy of itself n - 1 times stops with -2 at the
// first product b^k (k < n) whose length and the base's together pass 32767
// digits, for that is when apmMultiply refuses the next product; the result
// then holds b^k. The length of b^k never falls as k grows (its integer part
// does not shrink, and neither do the places its fraction needs). The lengths
// of the powers follow from the base's (see the length model below), so the
// furthest power that surely fits is known before any product is formed: it
// is raised by squaring, and the last few factors are multiplied in one at a
// time, each product's exact length checked, until the count is reached or a
// product passes. A power that stops at the limit so costs what the largest
// power that fits costs, and a factor or two more.
//
// Lengths are those of the base's own normal form; a base-10 value is worked
// in base 10000 (a sixteenth of the digit steps) and its lengths counted as
// its decimal digits, as the repeated multiplication in base 10 sees them.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>

#include "apm/apm_internal.h"

namespace {

constexpr int32_t MaxSquares = 31;  // b^(2^t) for t < 31 covers every int32 count

// Scratch values, taken at first use and kept: the base as worked, the power
// so far and the next product, and the squares of the safeguard's search.
APM workingBase = nullptr;
APM powerSoFar = nullptr;
APM nextProduct = nullptr;
APM squares[MaxSquares] = {};

int64_t digitProducts = 0;  // see apmPowerDigitProducts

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
    const int64_t steps = int64_t{x->length} * y->length;
    const int16_t code = apmMultiplyValues(into, x, y);
    if (code >= 0) {
        *length = measure.of(into);
        digitProducts += steps;
    }
    return code;
}

// ---- The length model ----
//
// With b = m / B^d in normal form (m not a multiple of B when d > 0) and
// |b| = B^T mu, 1 <= mu < B, the normal form of b^k has
//   integer positions  k T + floor(k log_B mu) + 1 when |b| >= 1, else none;
//   places             k d - floor(k r), for B^j divides m^k exactly when
//                      j <= k r, with r the least v_p(m) / v_p(B) over the
//                      primes p of B. r is below 1, as B does not divide m,
//                      and a v_p(m) below v_p(B) is read from m's lowest
//                      digit, m mod B.
// log_B mu is taken from the top digits, rounded up, so the model never
// gives less than the true length: the furthest power it lets through fits.
// It is short of the true one only where k log_B |b| falls short of a whole
// number by less than about k 1e-12, and a factor multiplied in then makes
// up for it.

struct LengthModel {
    bool zero;            // b = 0: every power has length 0
    bool belowOne;        // |b| < 1: no integer positions
    int64_t topPower;     // T
    double logMantissa;   // log_B mu rounded up, at most 1
    int64_t places;       // d
    int64_t shrinkAbove;  // r = shrinkAbove / shrinkBelow
    int64_t shrinkBelow;

    int64_t lengthOf(int64_t k) const {
        if (zero) return 0;
        int64_t length = places * k - (shrinkAbove * k) / shrinkBelow;
        if (!belowOne) {
            length += topPower * k +
                      static_cast<int64_t>(std::floor(logMantissa * static_cast<double>(k))) + 1;
        }
        return length;
    }
};

// log_B mu from as many top digits as a double holds exactly, the value
// rounded up when digits remain below them, with room for the rounding of
// the logarithms.
double logMantissaAbove(APM b, int32_t significant) {
    const double base = b->base;
    double top = 0;
    int32_t used = 0;
    int32_t i = significant - 1;
    for (; i >= 0 && top < 9007199254740992.0 / base; --i, ++used) top = top * base + b->digits[i];
    if (i >= 0) top += 1;
    const double logarithm = std::log(top) / std::log(base) - (used - 1) + 1e-12;
    return std::min(logarithm, 1.0);
}

// r as a fraction: the least min(v_p(m0), v_p(B)) / v_p(B) over the primes
// p of B, m0 the lowest digit.
void shrinkRate(int32_t base, int32_t lowest, int64_t* above, int64_t* below) {
    *above = 1;
    *below = 1;
    int32_t rest = base;
    for (int32_t p = 2; rest > 1; ++p) {
        int64_t inBase = 0, inDigit = 0;
        for (; rest % p == 0; rest /= p) ++inBase;
        if (inBase == 0) continue;
        for (int32_t m = lowest; m % p == 0 && inDigit < inBase; m /= p) ++inDigit;
        if (inDigit * *below < *above * inBase) {
            *above = inDigit;
            *below = inBase;
        }
    }
}

// The model of the base's powers in the measure of the caller's base; b is
// the caller's value, in normal form.
LengthModel modelOf(APM b) {
    LengthModel model{};
    const int32_t significant = apmSignificantLength(b);
    model.zero = significant == 0;
    if (model.zero) return model;
    model.topPower = int64_t{significant} - 1 - b->dp;
    model.belowOne = model.topPower < 0;
    model.logMantissa = logMantissaAbove(b, significant);
    model.places = b->dp;
    model.shrinkAbove = 0;
    model.shrinkBelow = 1;
    if (b->dp > 0) shrinkRate(b->base, b->digits[0], &model.shrinkAbove, &model.shrinkBelow);
    return model;
}

// The largest k <= e (e >= 1) whose power the model keeps within `longest`;
// b^1 always fits, its length being at most half the limit.
int32_t reachOf(const LengthModel& model, int32_t e, int32_t longest) {
    if (model.lengthOf(e) <= longest) return e;
    assert(model.lengthOf(1) <= longest);
    int32_t fits = 1, passes = e;  // the reach lies in fits .. passes - 1
    while (passes - fits > 1) {
        const int32_t k = fits + (passes - fits) / 2;
        if (model.lengthOf(k) <= longest) {
            fits = k;
        } else {
            passes = k;
        }
    }
    return fits;
}

// ---- Squaring from the top bit, every power checked ----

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

// ---- The safeguard: a binary search over the squares ----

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
    int32_t length = 0;
    code = multiplyInto(nextProduct, powerSoFar, workingBase, measure, &length);
    return Outcome{code, nextProduct};
}

// b^n for n >= 2 with the repeated multiplication's end: b^k must be at
// most 32767 - |b| long for the next factor to go in. The power the model
// lets through is raised by squaring; from there the factors go in one at a
// time until the n-th, or until a product is too long for the next.
Outcome raise(APM base, int32_t n, const Measure& measure) {
    const int32_t longest = ApmMaxCount - base->length;
    const int32_t e = n - 1;
    int32_t k = reachOf(modelOf(base), e, longest);
    Reach reach = Reach::Fits;
    int16_t code = raiseBySquaring(k, longest, measure, &reach);
    if (code < 0) return Outcome{code, nullptr};
    // The model never overshoots; should it ever, the search decides.
    assert(reach == Reach::Fits);
    if (reach == Reach::Passes) return searchLimit(e, longest, measure);
    for (;; ++k) {
        int32_t length = 0;
        code = multiplyInto(nextProduct, powerSoFar, workingBase, measure, &length);
        if (code < 0) return Outcome{code, nullptr};
        if (k == e) return Outcome{ApmSuccess, nextProduct};                    // b^n
        if (length > longest) return Outcome{ApmErrBadParameter, nextProduct};  // b^(k+1)
        std::swap(powerSoFar, nextProduct);
    }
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
    const Outcome outcome = raise(base, factors, measure);
    code = outcome.code;
    if (code == ApmSuccess || code == ApmErrBadParameter) {
        const int16_t delivered = deliver(result, outcome.value, measure.decimal);
        if (delivered < 0) code = delivered;
    }
    assert(code < 0 || apmIsNormal(result));
    assert(code != ApmErrBadParameter || apmIsNormal(result));
    return apmReportError(code);
}

int64_t apmPowerDigitProducts() { return digitProducts; }
