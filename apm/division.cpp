// Long division to a number of places. Both operands are scaled so that the
// divisor's leading digit is at least half the base; each quotient digit is
// then estimated from two leading digits of the partial remainder and of the
// divisor, corrected, and repaired by an add-back in the rare case that the
// estimate is still one too large. The quotient is developed one place
// beyond those asked for and then rounded.
#include <cassert>

#include "apm/apm_internal.h"

namespace {

constexpr int16_t ApmMinSlots = 8;

// Scratch state, kept for the life of the process. U holds the dividend and
// its partial remainders, V the divisor, W a multiple of the divisor; V and W
// always have the same size.
APM work = nullptr;
int16_t* bufferU = nullptr;
int16_t sizeU = 0;
int16_t* bufferV = nullptr;
int16_t* bufferW = nullptr;
int16_t sizeVW = 0;

// Only when a remainder is asked for: the rounded quotient, its product with
// the divisor and the difference are built here, so that a failure on the
// way leaves both results as they were.
APM roundedQuotient = nullptr;
APM quotientTimesDivisor = nullptr;
APM exactRemainder = nullptr;

APM constantOne = nullptr;   // apmInvert's dividend
APM dividendView = nullptr;  // apmDivideDigits' operands
APM smallDivisor = nullptr;

int16_t signOf(APM v) { return v->sign < 0 ? int16_t{-1} : int16_t{1}; }

int16_t slotsFor(int16_t needed) { return needed > ApmMinSlots ? needed : ApmMinSlots; }

// Grows *buffer to `slots`; on failure the old block stays in place.
int16_t resizeBuffer(int16_t** buffer, int16_t slots) {
    void* block = apmAllocateBlock(*buffer, static_cast<uint16_t>(slots), sizeof(int16_t));
    if (block == nullptr) return apmSetError(ApmErrNoMemory);
    *buffer = static_cast<int16_t*>(block);
    return ApmSuccess;
}

int16_t reserveBuffers(int16_t neededU, int16_t neededVW) {
    if (neededU > sizeU) {
        int16_t slots = slotsFor(neededU);
        if (resizeBuffer(&bufferU, slots) < 0) return ApmErrNoMemory;
        sizeU = slots;
    }
    if (neededVW > sizeVW) {
        // The shared size moves only once both buffers have grown.
        int16_t slots = slotsFor(neededVW);
        if (resizeBuffer(&bufferV, slots) < 0) return ApmErrNoMemory;
        if (resizeBuffer(&bufferW, slots) < 0) return ApmErrNoMemory;
        sizeVW = slots;
    }
    return ApmSuccess;
}

// The counts of one division, all checked against the 16-bit range.
struct DivisionLayout {
    int16_t base;
    int16_t divisorDigits;  // Nb: the divisor's digits up to its highest non-zero one
    int16_t lastIndex;      // G: the quotient has G + 1 digits
    int16_t windowTop;      // T = Nb + 1: digits of the divisor as it lies in V
    int16_t dividendTop;    // M = G + T: index of U's top digit
    int16_t quotientDp;     // places of the unrounded quotient
};

int16_t significantLength(APM v) {
    int16_t n = v->length;
    while (n > 0 && v->digits[n - 1] == 0) --n;
    return n;
}

// G counts a place beyond those asked for, the longer integer part, and
// the divisor's top zeros, which push the quotient's digits up by as many
// places; without them a divisor below 1/B would lose the guard place.
int16_t planDivision(APM dividend, APM divisor, int16_t places, DivisionLayout* plan) {
    const int32_t base = dividend->base;
    const int32_t nb = significantLength(divisor);
    const int32_t z = divisor->length - nb;
    const int32_t wantedPlaces = base == 10000 ? (int32_t{places} + 3) / 4 : places;
    const int32_t integerA = dividend->length - dividend->dp;
    const int32_t integerB = divisor->length - divisor->dp;
    const int32_t longer = integerA > integerB ? integerA - integerB : 0;
    int32_t g = wantedPlaces + longer + 1 + z;
    if (g < dividend->length) g = dividend->length;
    const int32_t t = nb + 1;
    const int32_t m = g + t;

    int16_t unused = 0;
    // U is the longest array: M + 1 digits; the work value has G + 1.
    if (apmFitInt16(m + 1, &unused) < 0) return ApmErrBadParameter;
    if (apmFitInt16(g - z - integerA + integerB, &plan->quotientDp) < 0) return ApmErrBadParameter;
    plan->base = static_cast<int16_t>(base);
    plan->divisorDigits = static_cast<int16_t>(nb);
    plan->lastIndex = static_cast<int16_t>(g);
    plan->windowTop = static_cast<int16_t>(t);
    plan->dividendTop = static_cast<int16_t>(m);
    return ApmSuccess;
}

int16_t prepareScratch(const DivisionLayout& plan) {
    int16_t code = apmTakeScratchValue(&work);
    if (code >= 0) code = apmReserveDigits(work, static_cast<int16_t>(plan.lastIndex + 1));
    if (code >= 0) {
        code = reserveBuffers(static_cast<int16_t>(plan.dividendTop + 1),
                              static_cast<int16_t>(plan.windowTop + 1));
    }
    return code;
}

// U: the dividend's digits at the top, zeros below, a zero top digit.
// V: zero, the divisor's significant digits, a zero top digit for the add-back.
void loadOperands(APM dividend, APM divisor, const DivisionLayout& plan) {
    const int16_t m = plan.dividendTop;
    const int16_t low = static_cast<int16_t>(m - dividend->length);
    apmZeroDigits(bufferU, low);
    apmMoveDigits(bufferU + low, dividend->digits, dividend->length);
    bufferU[m] = 0;
    bufferV[0] = 0;
    apmMoveDigits(bufferV + 1, divisor->digits, plan.divisorDigits);
    bufferV[plan.windowTop] = 0;
}

// Multiplies U and V by B / (leading divisor digit + 1), so that the leading
// digit becomes at least B / 2. V's carry is always 0.
void scaleOperands(const DivisionLayout& plan) {
    const int16_t base = plan.base;
    const int16_t factor = static_cast<int16_t>(base / (bufferV[plan.divisorDigits] + 1));
    if (factor <= 1) return;
    const int16_t m = plan.dividendTop;
    bufferU[m] = apmMultiplyDigits(bufferU, bufferU, m, factor, base);
    apmMultiplyDigits(bufferV, bufferV, plan.windowTop, factor, base);
}

// The quotient digit of window[0 .. t] by V, from the window's top two digits
// and V's top two, corrected until it is at most one too large. All products
// stay below 4 B^2, inside 32 bits for B = 10000.
int16_t estimateQuotientDigit(const int16_t* window, int16_t t, int16_t base) {
    const int32_t b = base;
    const int32_t d1 = bufferV[t - 1];
    const int32_t d2 = bufferV[t - 2];
    const int32_t top = window[t];
    const int32_t n = top * b + window[t - 1];
    int32_t q = top == d1 ? b - 1 : n / d1;
    while (d2 * q > (n - q * d1) * b + window[t - 2]) --q;
    return static_cast<int16_t>(q);
}

// window[0 .. t] -= q * V; when that goes below zero, q was one too large and
// V is added back. Gives the digit that holds.
int16_t subtractMultiple(int16_t* window, int16_t q, int16_t t, int16_t base) {
    const int16_t count = static_cast<int16_t>(t + 1);
    bufferW[t] = apmMultiplyDigits(bufferW, bufferV, t, q, base);
    if (apmSubtractDigits(window, bufferW, count, base) == 0) return q;
    apmAddDigits(window, bufferV, count, base);  // the carry out cancels the borrow
    return static_cast<int16_t>(q - 1);
}

void developQuotient(const DivisionLayout& plan) {
    const int16_t t = plan.windowTop;
    for (int16_t k = plan.lastIndex; k >= 0; --k) {
        int16_t* window = bufferU + k;
        const int16_t q = estimateQuotientDigit(window, t, plan.base);
        work->digits[k] = subtractMultiple(window, q, t, plan.base);
    }
}

// The unrounded quotient in the work value: exact, cut toward zero after
// quotientDp places, and quotientDp is beyond the places asked for.
void computeQuotient(APM dividend, APM divisor, const DivisionLayout& plan, int16_t sign) {
    loadOperands(dividend, divisor, plan);
    scaleOperands(plan);
    developQuotient(plan);
    work->length = static_cast<int16_t>(plan.lastIndex + 1);
    work->dp = plan.quotientDp;
    work->base = plan.base;
    work->sign = sign;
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

bool isDigitOf(int16_t digit, int16_t base) { return digit >= 0 && digit < base; }

}  // namespace

int16_t apmDivide(APM quotient, int16_t places, APM remainder, APM dividend, APM divisor) {
    apmSetError(ApmSuccess);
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
        return apmSetError(ApmSuccess);
    }

    const int16_t sign = static_cast<int16_t>(signOf(dividend) * signOf(divisor));
    DivisionLayout plan{};
    code = planDivision(dividend, divisor, places, &plan);
    if (code >= 0) code = prepareScratch(plan);
    if (code < 0) return apmReportError(code);
    computeQuotient(dividend, divisor, plan, sign);

    if (remainder == nullptr) {
        code = roundQuotient(quotient, places);
    } else {
        code = deliverWithRemainder(quotient, remainder, dividend, divisor, places);
    }
    if (code < 0) return apmReportError(code);
    assert(apmIsNormal(quotient));
    assert(remainder == nullptr || apmIsNormal(remainder));
    return apmSetError(ApmSuccess);
}

int16_t apmInvert(APM result, int16_t places, APM value) {
    apmSetError(ApmSuccess);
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
    apmSetError(ApmSuccess);
    if (result == nullptr || digits == nullptr) return apmSetError(ApmErrNullValue);
    if (apmCheckBase(base) < 0) return ApmErrBadBase;
    // Digits outside the base would carry the estimate beyond 32 bits.
    if (count < 0 || divisor <= -base || divisor >= base) return apmSetError(ApmErrBadParameter);
    for (int16_t i = 0; i < count; ++i) {
        if (!isDigitOf(digits[i], base)) return apmSetError(ApmErrBadParameter);
    }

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
