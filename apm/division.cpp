// Long division to a number of places. The quotient's digits are those of
// an integer division, floor(dividend's digits * B^s / divisor's digits),
// with s chosen so that the quotient carries one place beyond those asked
// for; it is then rounded.
//
// The integer division is the classic schoolbook algorithm for
// multiple-precision numbers, in its textbook steps: normalise (scale both
// operands so that the divisor's leading digit is at least half the base),
// estimate each quotient digit from leading digits, multiply and subtract in
// one pass, and add back in the rare case that the estimate was one too
// large.
//
// An integer quotient has the same digits in whatever base it is developed,
// so decimal operands are divided four digits at a time, in base 10000, and
// the quotient is spread back into decimal digits. In base 10000 the
// multiply-and-subtract pass defers its carries: every digit of the partial
// remainder is held in 32 bits and takes its product on its own, which lets
// the compiler run many of them at once; the carries are propagated only when
// the digits' headroom runs out. The estimate reads the top digits as they
// stand, which puts it within one of the true digit either way. A digit one
// too large leaves a negative remainder, so the next estimate comes out
// negative and its pass adds the divisor back; the remainder is settled
// exactly once, at the end. A heap block holds at most 16383 wide digits, so
// a longer partial remainder is kept in two blocks, and the loops over a
// window split where the first block ends.
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "apm/apm_internal.h"

namespace {

constexpr int16_t DecimalBase = 10;
constexpr int16_t PackedBase = 10000;
constexpr int32_t GroupDigits = 4;  // decimal digits in one base-10000 digit
// A block holds at most 65535 bytes, so a buffer of 32-bit digits at most this many.
constexpr int32_t MostWideSlots = 65535 / static_cast<int32_t>(sizeof(int32_t));

// Scratch state, kept for the life of the process. U holds the dividend and
// its partial remainders, V the divisor; in base 10000 the remainders live in
// the wide buffers (slots from MostWideSlots on in the second) and the
// quotient's digits, before their carries, in Q (each lies between -B - 1 and
// 2 B + 1, so 16 bits hold it and Q fits one block).
APM work = nullptr;
ApmScratchBuffer<int16_t> bufferU;
ApmScratchBuffer<int16_t> bufferV;
ApmScratchBuffer<int32_t> bufferWide;
ApmScratchBuffer<int32_t> bufferWideHigh;
ApmScratchBuffer<int16_t> bufferQ;

// Only when a remainder is asked for: the rounded quotient, its product with
// the divisor and the difference are built here, so that a failure on the
// way leaves both results as they were.
APM roundedQuotient = nullptr;
APM quotientTimesDivisor = nullptr;
APM exactRemainder = nullptr;

int64_t corrections = 0;  // see apmDivideCorrections

APM constantOne = nullptr;   // apmInvert's dividend
APM dividendView = nullptr;  // apmDivideDigits' operands
APM smallDivisor = nullptr;

// ---- The layout of one division

// The counts of one division, all checked against the 16-bit range.
struct DivisionLayout {
    int16_t base;
    int16_t divisorDigits;  // Nb: the divisor's digits up to its highest non-zero one
    int16_t lastIndex;      // G: the quotient has G + 1 digits
    int16_t shift;          // s = G + Nb - La: places the dividend is shifted up by
    int16_t quotientDp;     // places of the unrounded quotient
    int16_t unusedDigits;   // its lowest digits, below the guard place
};

// Power of the base of v's highest digit that is not 0 (v not zero).
int32_t topPower(APM v) { return int32_t{apmSignificantLength(v)} - 1 - v->dp; }

// A quotient that the steps after the long division must refuse for its
// length alone, whatever its digits: it is refused before any is developed.
// The quotient lies above B^(ta - tb - 1), ta and tb the top powers, so its
// integer part has at least ta - tb positions. A base-10000 quotient is
// rounded in decimal, where the sum with the half unit of the first dropped
// place holds its integer digits, places + 1 places and a carry; a remainder
// needs the rounded quotient times the divisor, both lengths together.
bool quotientTooLong(APM dividend, APM divisor, int16_t places, bool withRemainder) {
    const int32_t integerPositions = std::max(topPower(dividend) - topPower(divisor), int32_t{0});
    if (dividend->base == PackedBase) {
        const int32_t integerDigits = integerPositions > 0 ? 4 * integerPositions - 3 : 0;
        if (integerDigits + int32_t{places} + 2 > ApmMaxCount) return true;
    }
    return withRemainder && integerPositions + divisor->length > ApmMaxCount;
}

// G counts a place beyond those asked for, the longer integer part, and
// the divisor's top zeros, which push the quotient's digits up by as many
// places; without them a divisor below 1/B would lose the guard place.
int16_t planDivision(APM dividend, APM divisor, int16_t places, bool withRemainder,
                     DivisionLayout* plan) {
    const int32_t base = dividend->base;
    const int32_t nb = apmSignificantLength(divisor);
    const int32_t z = divisor->length - nb;
    const int32_t wantedPlaces = base == PackedBase ? (int32_t{places} + 3) / 4 : places;
    const int32_t integerA = dividend->length - dividend->dp;
    const int32_t integerB = divisor->length - divisor->dp;
    const int32_t longer = integerA > integerB ? integerA - integerB : 0;
    int32_t g = wantedPlaces + longer + 1 + z;
    if (g < dividend->length) g = dividend->length;

    int16_t fits = 0;
    // The longest array of the long division: the dividend shifted up, a top
    // slot and a spare one, G + Nb + 2 digits.
    if (apmFitInt16(g + nb + 2, &fits) < 0) return ApmErrBadParameter;
    if (apmFitInt16(g - z - integerA + integerB, &plan->quotientDp) < 0) return ApmErrBadParameter;
    if (quotientTooLong(dividend, divisor, places, withRemainder))
        return apmSetError(ApmErrBadParameter);
    plan->base = static_cast<int16_t>(base);
    plan->divisorDigits = static_cast<int16_t>(nb);
    plan->lastIndex = static_cast<int16_t>(g);
    plan->shift = static_cast<int16_t>(g + nb - dividend->length);
    const int32_t unused = plan->quotientDp - (wantedPlaces + 1);
    plan->unusedDigits = static_cast<int16_t>(unused < 0 ? 0 : (unused > g + 1 ? g + 1 : unused));
    return ApmSuccess;
}

// ---- The integer division: where it runs

// In the operands' own base, in base 10000 with deferred carries, or the
// same for decimal operands taken in groups of four.
enum class Route : uint8_t { InItsBase, Packed, DecimalInGroups };

// floor(dividend * B^shift / divisor) as the long division lays it out in
// the base it runs in: U holds `zeroDigits` zeros, then the dividend's
// digits (in groups on the decimal route, with `lowZeros` decimal zeros
// joined below them), then a top slot; V the divisor's digits.
struct LongDivision {
    int16_t base;
    const int16_t* dividend;
    int16_t dividendCount;
    const int16_t* divisor;
    int16_t divisorCount;
    Route route;
    int16_t lowZeros;
    int16_t zeroDigits;
    int16_t dividendPart;  // digits of U that hold the dividend
    int16_t dividendSpan;  // digits of U below its top slot
    int16_t divisorSpan;   // digits of V
};

int16_t quotientSpan(const LongDivision& d) {
    return static_cast<int16_t>(d.dividendSpan - d.divisorSpan + 1);
}

int16_t groupsOf(int32_t decimalDigits) {
    return static_cast<int16_t>((decimalDigits + GroupDigits - 1) / GroupDigits);
}

// The operands' own base, or base 10000 where the divisor has at least two
// digits there (a shorter one is divided digit by digit). Decimal operands
// take the shift s = 4 k + r as r zeros joined to the dividend's digits
// before they are grouped and k zero groups below them. The caller has
// checked count + shift + 2 against the 16-bit range, so the wide slots,
// one more than the span, fill two blocks at most.
void chooseRoute(int16_t shift, LongDivision* d) {
    d->route = Route::InItsBase;
    d->lowZeros = 0;
    d->zeroDigits = shift;
    d->dividendPart = d->dividendCount;
    d->dividendSpan = static_cast<int16_t>(shift + d->dividendCount);
    d->divisorSpan = d->divisorCount;
    if (d->base == PackedBase) {
        if (d->divisorSpan >= 2) d->route = Route::Packed;
    } else if (d->base == DecimalBase) {
        const int16_t lowZeros = static_cast<int16_t>(shift % GroupDigits);
        const int16_t zeroGroups = static_cast<int16_t>(shift / GroupDigits);
        const int16_t dividendGroups = groupsOf(int32_t{d->dividendCount} + lowZeros);
        const int16_t divisorGroups = groupsOf(d->divisorCount);
        const int32_t span = int32_t{zeroGroups} + dividendGroups;
        if (divisorGroups >= 2) {
            d->route = Route::DecimalInGroups;
            d->lowZeros = lowZeros;
            d->zeroDigits = zeroGroups;
            d->dividendPart = dividendGroups;
            d->dividendSpan = static_cast<int16_t>(span);
            d->divisorSpan = divisorGroups;
        }
    }
}

int16_t reserveBuffers(const LongDivision& d) {
    const int32_t wideSlots = int32_t{d.dividendSpan} + 1;
    assert(wideSlots <= 2 * MostWideSlots);
    int16_t code = apmReserveScratch(&bufferU, wideSlots);
    if (code >= 0) code = apmReserveScratch(&bufferV, d.divisorSpan);
    if (code >= 0 && d.route != Route::InItsBase) {
        code = apmReserveScratch(&bufferWide, std::min(wideSlots, MostWideSlots));
        if (code >= 0 && wideSlots > MostWideSlots)
            code = apmReserveScratch(&bufferWideHigh, wideSlots - MostWideSlots);
        if (code >= 0) code = apmReserveScratch(&bufferQ, quotientSpan(d));
    }
    return code;
}

// ---- Loading the operands

// groups[j] = the decimal digits from index 4 j - lowZeros up, four of them,
// taken as 0 outside the `count` digits.
void groupDecimalDigits(int16_t* groups, int16_t groupCount, const int16_t* digits, int16_t count,
                        int16_t lowZeros) {
    for (int32_t j = 0; j < groupCount; ++j)
        groups[j] =
            static_cast<int16_t>(apmDecimalGroupAt(digits, count, GroupDigits * j - lowZeros));
}

// U: zeros, the dividend's digits, a zero top slot. V: the divisor's digits.
// In groups of four on the decimal route.
void loadOperands(const LongDivision& d) {
    int16_t* u = bufferU.data;
    apmZeroDigits(u, d.zeroDigits);
    if (d.route == Route::DecimalInGroups) {
        groupDecimalDigits(u + d.zeroDigits, d.dividendPart, d.dividend, d.dividendCount,
                           d.lowZeros);
        groupDecimalDigits(bufferV.data, d.divisorSpan, d.divisor, d.divisorCount, 0);
    } else {
        apmMoveDigits(u + d.zeroDigits, d.dividend, d.dividendPart);
        apmMoveDigits(bufferV.data, d.divisor, d.divisorSpan);
    }
    u[d.dividendSpan] = 0;
}

// ---- The long division in the operands' own base

// A one-digit divisor needs no estimate: each quotient digit comes exact
// from the rest so far and the next digit. quotient[0 .. length-1].
void divideByDigit(const int16_t* u, int16_t length, int32_t divisor, int32_t base,
                   int16_t* quotient) {
    assert(divisor > 0 && divisor < base);
    int32_t rest = 0;
    for (int32_t i = length - 1; i >= 0; --i) {
        const int32_t t = rest * base + u[i];  // below base^2
        const int32_t q = t / divisor;
        quotient[i] = static_cast<int16_t>(q);
        rest = t - q * divisor;
    }
}

// Normalise: U and V times f = B / (leading digit of V + 1), so that the
// leading digit becomes at least B / 2; U's carry fills its top slot and V's
// is always 0. Then each estimate is at most two too large before its
// correction, and after it rarely one.
void normaliseOperands(int16_t* u, int16_t uLength, int16_t* v, int16_t vLength, int16_t base) {
    const int16_t factor = static_cast<int16_t>(base / (v[vLength - 1] + 1));
    if (factor > 1) {
        u[uLength] = apmMultiplyDigits(u, u, uLength, factor, base);
        [[maybe_unused]] const int16_t carry = apmMultiplyDigits(v, v, vLength, factor, base);
        assert(carry == 0);
    }
    assert(v[vLength - 1] >= base / 2);
}

// Estimate: the quotient digit of window[0 .. n] by V from the window's top
// two digits and V's top one, corrected with the next digit of each until it
// is at most one too large. Every product stays below B^2.
template <typename Base>
int32_t estimateQuotientDigit(const int16_t* window, int16_t n, const int16_t* v, Base base) {
    const int32_t b = base.value;
    const int32_t d1 = v[n - 1];
    const int32_t d2 = v[n - 2];
    const int32_t top = window[n];
    assert(top <= d1);  // the window is below B times V
    const int32_t leading = top * b + window[n - 1];
    int32_t q = top == d1 ? b - 1 : leading / d1;
    int32_t rest = leading - q * d1;
    while (rest < b && q * d2 > rest * b + window[n - 2]) {
        --q;
        rest += d1;
    }
    return q;
}

// Multiply and subtract: window[0 .. n] -= q * V in one pass, the product's
// carry and the borrow travelling together as one signed carry. True when
// the window went below zero, in which case it holds its complement.
template <typename Base>
bool multiplyAndSubtract(int16_t* window, const int16_t* v, int16_t n, int32_t q, Base base) {
    const int32_t b = base.value;
    const int32_t lift = b * b;  // makes every t below non-negative
    int32_t carry = 0;           // zero or negative
    for (int32_t i = 0; i < n; ++i) {
        const int32_t t = window[i] - q * v[i] + carry + lift;
        const int32_t high = t / b;
        window[i] = static_cast<int16_t>(t - high * b);
        carry = high - b;
    }
    const int32_t top = window[n] + carry;
    assert(top == 0 || top == -1);  // the estimate is at most one too large
    window[n] = static_cast<int16_t>(top < 0 ? top + b : top);
    return top < 0;
}

// Add back: the estimate was one too large, so V goes back into the window;
// the carry out of its top cancels the borrow.
void addBack(int16_t* window, const int16_t* v, int16_t n, int16_t base) {
    [[maybe_unused]] const int16_t carry = apmAddDigits(window, v, n, base);
    assert(carry == 1);
    window[n] = 0;
}

// u[0 .. uLength] (top slot 0) divided by v[0 .. vLength-1], whose top digit
// is not 0: quotient[0 .. uLength - vLength]. U and V are scaled on the way.
template <typename Base>
void divideInItsBase(int16_t* u, int16_t uLength, int16_t* v, int16_t vLength, Base fixedOrRuntime,
                     int16_t* quotient) {
    const int16_t base = static_cast<int16_t>(fixedOrRuntime.value);
    assert(vLength >= 1 && v[vLength - 1] != 0 && u[uLength] == 0);
    if (vLength == 1) {
        divideByDigit(u, uLength, v[0], base, quotient);
        return;
    }
    normaliseOperands(u, uLength, v, vLength, base);
    for (int32_t k = uLength - vLength; k >= 0; --k) {
        int16_t* window = u + k;
        int32_t q = estimateQuotientDigit(window, vLength, v, fixedOrRuntime);
        if (multiplyAndSubtract(window, v, vLength, q, fixedOrRuntime)) {
            --q;
            addBack(window, v, vLength, base);
            ++corrections;
        }
        quotient[k] = static_cast<int16_t>(q);
    }
}

// ---- The long division in base 10000 with deferred carries

constexpr int64_t WideBase = PackedBase;
// A wide digit starts below the base and each pass moves it by at most
// |q| (B - 1); the carries are propagated before a pass could take it
// beyond 32 bits.
constexpr int64_t WideHeadroom = INT32_MAX - (WideBase - 1);
// After a pass the remainder is above -V B^k and below 2 V B^k, so the top
// digit folded into the one below it, with the carries still due from the
// digits under it, stays within 2 B + 2^31 / (B - 1).
constexpr int64_t FoldedTopBound = 2 * WideBase + INT32_MAX / (WideBase - 1) + 1;

// The wide partial remainder: slot p in the first block below MostWideSlots,
// in the second from there on.
struct WideDigits {
    int32_t* low;
    int32_t* high;

    int32_t& at(int32_t p) const { return p < MostWideSlots ? low[p] : high[p - MostWideSlots]; }

    // step(piece, first, count) for the slots from..from+count-1 in at most
    // two runs that each lie in one block: piece[i] is slot from + first + i.
    template <typename Step>
    void forEachRun(int32_t from, int32_t count, Step&& step) const {
        const int32_t inLow = std::clamp(MostWideSlots - from, int32_t{0}, count);
        if (inLow > 0) step(low + from, int32_t{0}, inLow);
        if (inLow < count) step(high + (from + inLow - MostWideSlots), inLow, count - inLow);
    }
};

int64_t floorDivide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;  // b > 0
}

// Estimate: the quotient digit from the window's top three digits and V's
// top two, read as they stand. The digits below the top three add at most
// 2^31 / (B - 1) to it and the cut of V at most one part in B^2 / 2, so the
// estimate is the true digit or one off either way; the true digit itself
// lies between -B and 2 B, as the window does by V.
int16_t estimateWideDigit(const WideDigits& u, int32_t k, int16_t n, int64_t divisorTop) {
    const int64_t top =
        (int64_t{u.at(k + n)} * WideBase + u.at(k + n - 1)) * WideBase + u.at(k + n - 2);
    const int64_t q = floorDivide(top, divisorTop);
    assert(q >= -(WideBase + 1) && q <= 2 * WideBase + 1);
    return static_cast<int16_t>(q);
}

// Multiply and subtract with the carries deferred: the window's slots
// k .. k+n-1 less q * V, each digit on its own, so the loop has no chain from
// one digit to the next. The estimate fits 16 bits, so each product is one of
// 16 by 16 bits.
void multiplyAndSubtractWide(const WideDigits& u, int32_t k, const int16_t* v, int16_t n,
                             int16_t q) {
    u.forEachRun(k, n, [&](int32_t* piece, int32_t first, int32_t count) {
        const int16_t* divisor = v + first;
        for (int32_t i = 0; i < count; ++i) piece[i] -= int32_t{q} * int32_t{divisor[i]};
    });
}

// Propagates the deferred carries: the window's slots k .. k+n-1 below the
// base, the rest of the value in slot k + n.
void carryWindow(const WideDigits& u, int32_t k, int16_t n) {
    int64_t carry = 0;
    u.forEachRun(k, n, [&](int32_t* piece, int32_t, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const int64_t t = piece[i] + carry;
            carry = floorDivide(t, WideBase);
            piece[i] = static_cast<int32_t>(t - carry * WideBase);
        }
    });
    const int64_t top = u.at(k + n) + carry;
    assert(top >= -FoldedTopBound && top <= FoldedTopBound);
    u.at(k + n) = static_cast<int32_t>(top);
}

// The remainder now fits the window's lower digits, so the top digit, with
// whatever it holds, joins the one below: the next window's top.
void foldTop(const WideDigits& u, int32_t k, int16_t n) {
    const int64_t folded = int64_t{u.at(k + n)} * WideBase + u.at(k + n - 1);
    assert(folded >= -FoldedTopBound && folded <= FoldedTopBound);
    u.at(k + n - 1) = static_cast<int32_t>(folded);
    u.at(k + n) = 0;
}

// The exact remainder, slots 0 .. n-1 and the top slot n, lies between -V
// and 2 V: add back while it is negative, subtract again while it is V or
// more, in rest[0 .. n-1]. The lowest quotient digit takes each correction.
void settleRemainder(const WideDigits& u, int16_t* rest, const int16_t* v, int16_t n,
                     int16_t* lowestDigit) {
    u.forEachRun(0, n, [&](int32_t* piece, int32_t first, int32_t count) {
        for (int32_t i = 0; i < count; ++i) rest[first + i] = static_cast<int16_t>(piece[i]);
    });
    int32_t top = u.at(n);
    assert(top >= -1 && top <= 1);
    while (top < 0) {
        top += apmAddDigits(rest, v, n, PackedBase);
        --*lowestDigit;
        ++corrections;
    }
    for (;;) {
        const int16_t borrow = apmSubtractDigits(rest, v, n, PackedBase);  // 0 or -1
        if (top + borrow < 0) {
            apmAddDigits(rest, v, n, PackedBase);
            break;
        }
        top += borrow;
        ++*lowestDigit;
        ++corrections;
    }
    assert(top == 0);
}

// The quotient's digits, each within a little more than a base of its final
// value, carried into digits below the base. The carry out of the top is 0:
// the quotient fits its digits.
void carryQuotient(int16_t* q, int16_t count) {
    int32_t carry = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = q[i] + carry;
        carry = static_cast<int32_t>(floorDivide(t, WideBase));
        q[i] = static_cast<int16_t>(t - carry * WideBase);
    }
    assert(carry == 0);
}

// Slots 0 .. uLength of U (exact digits, scaled, top slot included) divided
// by v[0 .. vLength-1] (scaled, vLength >= 2): q[0 .. uLength - vLength]. The
// rest is the scratch for the final remainder, vLength digits.
void divideWide(const WideDigits& u, int16_t uLength, const int16_t* v, int16_t vLength, int16_t* q,
                int16_t* rest) {
    assert(vLength >= 2 && 2 * v[vLength - 1] >= PackedBase);
    const int64_t divisorTop = int64_t{v[vLength - 1]} * WideBase + v[vLength - 2];
    int64_t spent = 0;  // the most any wide digit has moved since its carries were taken
    for (int32_t k = uLength - vLength; k >= 0; --k) {
        const int16_t digit = estimateWideDigit(u, k, vLength, divisorTop);
        // A digit outside the base corrects the one before it: below 0 it adds
        // the divisor back, at B or above it subtracts once more.
        if (digit < 0 || digit >= WideBase) ++corrections;
        const int64_t move = (digit < 0 ? -int64_t{digit} : int64_t{digit}) * (WideBase - 1);
        if (spent + move > WideHeadroom) {
            carryWindow(u, k, vLength);
            spent = 0;
        }
        multiplyAndSubtractWide(u, k, v, vLength, digit);
        spent += move;
        q[k] = digit;
        if (k > 0) foldTop(u, k, vLength);
    }
    carryWindow(u, 0, vLength);
    settleRemainder(u, rest, v, vLength, &q[0]);
    carryQuotient(q, static_cast<int16_t>(uLength - vLength + 1));
}

// Normalises U and V in base 10000, widens U and divides; the quotient's
// digits, below the base, end in Q.
void divideInPackedBase(const LongDivision& d) {
    int16_t* u = bufferU.data;
    normaliseOperands(u, d.dividendSpan, bufferV.data, d.divisorSpan, PackedBase);
    const WideDigits wide{bufferWide.data, bufferWideHigh.data};
    wide.forEachRun(0, int32_t{d.dividendSpan} + 1,
                    [&](int32_t* piece, int32_t first, int32_t count) {
                        for (int32_t i = 0; i < count; ++i) piece[i] = u[first + i];
                    });
    divideWide(wide, d.dividendSpan, bufferV.data, d.divisorSpan, bufferQ.data, u);
}

// The quotient's decimal digits 0 .. count-1 from its groups; any digits of
// the groups above them are zeros.
void spreadGroups(int16_t* digits, int16_t count, const int16_t* groups, int16_t groupCount) {
    for (int32_t j = 0; j < groupCount; ++j) {
        int16_t four[GroupDigits];
        apmSplitGroup(groups[j], four);
        for (int32_t p = 0; p < GroupDigits; ++p) {
            const int32_t i = GroupDigits * j + p;
            if (i < count) digits[i] = four[p];
            assert(i < count || four[p] == 0);
        }
    }
}

// The loaded division, its quotient's `count` digits into `quotient`.
void divideLoaded(const LongDivision& d, int16_t* quotient, int16_t count) {
    int16_t* u = bufferU.data;
    int16_t* v = bufferV.data;
    switch (d.route) {
        case Route::DecimalInGroups:
            divideInPackedBase(d);
            spreadGroups(quotient, count, bufferQ.data, quotientSpan(d));
            break;
        case Route::Packed:
            assert(quotientSpan(d) == count);
            divideInPackedBase(d);
            apmMoveDigits(quotient, bufferQ.data, count);
            break;
        case Route::InItsBase:
            assert(quotientSpan(d) == count);
            apmWithBase(d.base, [&](auto base) {
                divideInItsBase(u, d.dividendSpan, v, d.divisorSpan, base, quotient);
            });
            break;
    }
}

// The unrounded quotient in the work value: exact, cut toward zero after
// quotientDp places, and quotientDp is beyond the places asked for. Digits
// below the guard place change no rounding, so they are left 0 and not
// developed: dividing the dividend shifted up by that many places less (or
// cut by as many digits) gives the digits above them. A long divisor saves
// half the work, as G counts at least the dividend's digits.
int16_t computeQuotient(APM dividend, APM divisor, const DivisionLayout& plan, int16_t sign) {
    const int16_t digits = static_cast<int16_t>(plan.lastIndex + 1);
    int16_t code = apmTakeScratchValue(&work);
    if (code >= 0) code = apmReserveDigits(work, digits);
    if (code < 0) return code;
    const int16_t unused = plan.unusedDigits;
    if (unused < digits) {
        const int16_t shift = static_cast<int16_t>(plan.shift - unused);
        const int16_t cut = shift < 0 ? static_cast<int16_t>(-shift) : int16_t{0};
        code = apmLongDivideDigits(work->digits + unused, dividend->digits + cut,
                                   static_cast<int16_t>(dividend->length - cut),
                                   shift < 0 ? int16_t{0} : shift, divisor->digits,
                                   plan.divisorDigits, plan.base);
        if (code < 0) return code;
    }
    apmZeroDigits(work->digits, unused);
    work->length = static_cast<int16_t>(plan.lastIndex + 1);
    work->dp = plan.quotientDp;
    work->base = plan.base;
    work->sign = sign;
    return ApmSuccess;
}

void setZero(APM v, int16_t base) {
    v->length = 0;
    v->dp = 0;
    v->base = base;
    v->sign = 1;  // a stale sign would make the zero look negative to apmSign
}

void setZeroResults(APM quotient, APM remainder, int16_t base) {
    setZero(quotient, base);
    if (remainder != nullptr) setZero(remainder, base);
}

int16_t roundQuotient(APM dst, int16_t places) {
    int16_t code = apmRoundToPlaces(dst, work, places);
    if (code >= 0) code = apmNormalizeValue(dst, 1, 1);
    return code;
}

// remainder = dividend - quotient * divisor, with the rounded quotient, so
// that dividend = quotient * divisor + remainder holds exactly. Both results
// are written only once everything has been computed and room reserved.
int16_t deliverWithRemainder(APM quotient, APM remainder, APM dividend, APM divisor,
                             int16_t places) {
    int16_t code = apmTakeScratchValue(&roundedQuotient);
    if (code >= 0) code = apmTakeScratchValue(&quotientTimesDivisor);
    if (code >= 0) code = apmTakeScratchValue(&exactRemainder);
    if (code >= 0) code = roundQuotient(roundedQuotient, places);
    if (code >= 0) code = apmMultiply(quotientTimesDivisor, roundedQuotient, divisor);
    if (code >= 0) code = apmSubtract(exactRemainder, dividend, quotientTimesDivisor);
    if (code >= 0) code = apmReserveDigits(quotient, roundedQuotient->length);
    if (code >= 0) code = apmReserveDigits(remainder, exactRemainder->length);
    if (code >= 0) code = apmAssign(quotient, roundedQuotient);
    if (code >= 0) code = apmAssign(remainder, exactRemainder);
    return code;
}

int16_t checkDivisionOperands(APM quotient, APM remainder, APM dividend, APM divisor) {
    int16_t code = apmCheckMagic(quotient);
    if (code >= 0 && remainder != nullptr) code = apmCheckMagic(remainder);
    if (code >= 0) code = apmCheckValue(dividend);
    if (code >= 0) code = apmCheckValue(divisor);
    if (code < 0) return code;
    if (dividend->base != divisor->base) return ApmErrBadBase;
    bool overlaps = remainder == quotient || quotient == dividend || quotient == divisor ||
                    remainder == dividend || remainder == divisor;
    return overlaps ? ApmErrOverlap : ApmSuccess;
}

}  // namespace

int16_t apmDivide(APM quotient, int16_t places, APM remainder, APM dividend, APM divisor) {
    apmClearError();
    if (places < 1) return apmSetError(ApmErrBadParameter);
    int16_t code = checkDivisionOperands(quotient, remainder, dividend, divisor);
    if (code < 0) return apmReportError(code);

    const int16_t base = dividend->base;
    code = apmNormalizeValue(divisor, 1, 1);
    if (code < 0) return apmReportError(code);
    if (divisor->length == 0) {
        setZeroResults(quotient, remainder, base);
        return apmReportError(ApmWarnDivideByZero);
    }
    code = apmNormalizeValue(dividend, 1, 1);
    if (code < 0) return apmReportError(code);
    if (dividend->length == 0) {
        setZeroResults(quotient, remainder, base);
        return apmClearError();
    }

    const int16_t sign = static_cast<int16_t>(apmSignOf(dividend) * apmSignOf(divisor));
    DivisionLayout plan{};
    code = planDivision(dividend, divisor, places, remainder != nullptr, &plan);
    if (code >= 0) code = computeQuotient(dividend, divisor, plan, sign);
    if (code < 0) return apmReportError(code);

    if (remainder == nullptr) {
        code = roundQuotient(quotient, places);
    } else {
        code = deliverWithRemainder(quotient, remainder, dividend, divisor, places);
    }
    if (code < 0) return apmReportError(code);
    assert(apmIsNormal(quotient));
    assert(remainder == nullptr || apmIsNormal(remainder));
    return apmClearError();
}

int16_t apmLongDivideDigits(int16_t* quotient, const int16_t* dividend, int16_t count,
                            int16_t shift, const int16_t* divisor, int16_t divisorCount,
                            int16_t base) {
    apmClearError();
    assert(apmCheckBase(base) == 0 && quotient != nullptr && dividend != nullptr &&
           divisor != nullptr);
    assert(count >= 1 && shift >= 0 && divisorCount >= 1 && divisor[divisorCount - 1] != 0);
    assert(int32_t{count} + shift >= divisorCount);
    assert(apmDigitsBelow(dividend, count, base) && apmDigitsBelow(divisor, divisorCount, base));
    int16_t unused = 0;
    if (apmFitInt16(int32_t{count} + shift + 2, &unused) < 0) return ApmErrBadParameter;

    LongDivision d{};
    d.base = base;
    d.dividend = dividend;
    d.dividendCount = count;
    d.divisor = divisor;
    d.divisorCount = divisorCount;
    chooseRoute(shift, &d);
    const int16_t code = reserveBuffers(d);
    if (code < 0) return code;
    loadOperands(d);
    divideLoaded(d, quotient, static_cast<int16_t>(count + shift - divisorCount + 1));
    return ApmSuccess;
}

int64_t apmDivideCorrections() { return corrections; }

int16_t apmInvert(APM result, int16_t places, APM value) {
    apmClearError();
    int16_t code = apmCheckMagic(result);
    if (code >= 0) code = apmCheckValue(value);
    if (code >= 0 && result == value) code = ApmErrOverlap;
    if (code < 0) return apmReportError(code);

    if (constantOne == nullptr) constantOne = apmNew(1, 0, 0);
    if (constantOne == nullptr) return apmReportError(ApmErrNoMemory);
    // The single digit 1 is one in every base.
    constantOne->base = value->base;
    return apmDivide(result, places, nullptr, constantOne, value);
}

int16_t apmDivideDigits(APM result, const int16_t* digits, int16_t count, int16_t dp, int16_t sign,
                        int16_t base, int16_t divisor) {
    apmClearError();
    if (result == nullptr || digits == nullptr) return apmSetError(ApmErrNullValue);
    if (apmCheckBase(base) < 0) return ApmErrBadBase;
    // Digits outside the base would carry the estimate beyond 32 bits.
    if (count < 0 || divisor <= -base || divisor >= base) return apmSetError(ApmErrBadParameter);
    if (!apmDigitsBelow(digits, count, base)) return apmSetError(ApmErrBadParameter);

    int16_t code = apmTakeScratchValue(&dividendView);
    if (code >= 0) code = apmTakeScratchValue(&smallDivisor);
    if (code >= 0) code = apmReserveDigits(smallDivisor, 1);
    if (code >= 0) code = apmReserveDigits(dividendView, count);
    if (code < 0) return code;

    apmMoveDigits(dividendView->digits, digits, count);
    dividendView->length = count;
    dividendView->dp = dp;
    dividendView->sign = sign < 0 ? int16_t{-1} : int16_t{1};
    dividendView->base = base;
    smallDivisor->digits[0] = static_cast<int16_t>(divisor < 0 ? -divisor : divisor);
    smallDivisor->length = 1;
    smallDivisor->dp = 0;
    smallDivisor->sign = divisor < 0 ? int16_t{-1} : int16_t{1};
    smallDivisor->base = base;
    return apmDivide(result, count, nullptr, dividendView, smallDivisor);
}
