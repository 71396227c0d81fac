// The "^" operator. Its rule is that of repeated exact multiplication: n
// factors of the base, n the integer part of |exponent| but at least 1, the
// reciprocal to the places asked for a negative exponent, and the code of the first
// multiplication that fails, which leaves the last product that succeeded.
//
// The product is formed by squaring (O(log n) multiplications) in the packed
// base 10000, and only the end of the rule is taken from the lengths: the
// repeated multiplication fails with -2 on the first product b^k whose digits
// and the base's together pass 32767 (apmMultiply counts La + Lb). That point
// is found from the base's logarithm and confirmed with the exact lengths.
#include "frontend/power.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "frontend/tally.h"

namespace {

constexpr int16_t DecimalBase = 10;
constexpr int16_t PackedBase = 0;  // base 10000, as apmNew and apmAssignString name it
constexpr int32_t MaxDigits = 32767;  // the most digits a value holds
// apmConvert fills at most 32766 characters and the NUL; apmAssignString
// reads texts of up to 32766 characters.
constexpr int16_t TextSize = 32767;
// A base other than 0, 1 and -1 gains at least log10(2) digits per factor or
// one digit per factor for each place, so its products pass 32767 digits
// well before 2^17 factors; counting factors up to 2^20 keeps every exponent
// apart that can end differently.
constexpr int32_t FactorLimit = 1 << 20;
// Margin of the length estimate over the rounding of log10 and of k * log10.
constexpr double LogSlack = 1e-6;

// The texts of the base and of the power; one calculation at a time.
char powerText[TextSize];

struct PowerTemporaries {
    APM powerSoFar;     // the product so far; |exponent| while the count is set up
    APM constantValue;  // 0 for the zero test, then 2, then 1
    APM countdown;      // |exponent| - 2, one less per multiplication
    int16_t places;     // of the reciprocal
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

// ---- The step-by-step loop: the bases 0, 1 and -1, and other radices ----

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

int16_t raiseStepByStep(PowerTemporaries& t, APM result, APM base, APM exponent) {
    const int16_t code = setUpCountdown(t, base, exponent);
    return code == ApmSuccess ? multiplyOut(t, result, base) : code;
}

// ---- What the loop's end depends on ----

// n: the integer part of |exponent|, at least 1, counted up to FactorLimit.
int16_t countFactors(APM exponent, int32_t* factors) {
    char text[24];
    const int16_t code = APM_CALL(apmConvert)(text, sizeof text, 0, 0, 1, exponent);
    if (code == ApmWarnTruncated) {
        *factors = FactorLimit;  // more than 20 integer digits
        return ApmSuccess;
    }
    if (code != ApmSuccess) return code;
    int32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9' && n < FactorLimit) n = n * 10 + (*p - '0');
    }
    *factors = n < 1 ? 1 : (n > FactorLimit ? FactorLimit : n);
    return ApmSuccess;
}

// The base as the loop's length test sees it, from its text: its digits m
// read as an integer (leading and trailing zeros of the fraction aside), the
// places d, and its length in normal form, which for a value below one is d.
struct BaseFacts {
    int32_t length;
    int32_t places;
    double log10Digits;  // log10(m)
};

BaseFacts baseFactsOf(const char* text) {
    if (*text == '-') ++text;
    while (*text == '0') ++text;
    const char* point = text;
    while (*point >= '0' && *point <= '9') ++point;
    const int32_t integerDigits = static_cast<int32_t>(point - text);
    int32_t places = 0;
    if (*point == '.') {
        for (int32_t i = 1; point[i] != '\0'; ++i) {
            if (point[i] != '0') places = i;
        }
    }

    // The leading digits of m give its logarithm to far better than the
    // estimate needs.
    const char* first = integerDigits > 0 ? text : point + 1;
    int32_t skipped = 0;
    while (integerDigits == 0 && first[skipped] == '0') ++skipped;
    first += skipped;
    const int32_t digitsOfM = integerDigits > 0 ? integerDigits + places : places - skipped;
    double leading = 0;
    int32_t used = 0;
    for (const char* p = first; used < 17 && used < digitsOfM; ++p) {
        if (*p == '.') continue;
        leading = leading * 10 + (*p - '0');
        ++used;
    }
    BaseFacts facts{};
    facts.places = places;
    facts.length = integerDigits > 0 ? integerDigits + places : places;
    facts.log10Digits = std::log10(leading) + (digitsOfM - used);
    return facts;
}

// An upper bound of the length of b^k in normal form: b^k has the digits of
// m^k, floor(k log10 m) + 1 of them, and exactly k d places, since m has no
// factor 10 when d > 0; below one its length is its places.
int32_t lengthBound(const BaseFacts& base, int32_t k) {
    const double digits = std::floor(k * base.log10Digits + LogSlack) + 1;
    const double places = static_cast<double>(k) * base.places;
    const double bound = digits > places ? digits : places;
    return bound > 2.0 * MaxDigits ? 2 * MaxDigits : static_cast<int32_t>(bound);
}

bool mayOverflow(const BaseFacts& base, int32_t k) {
    return lengthBound(base, k) + base.length > MaxDigits;
}

// The first k at which the bound says the next multiplication fails: the
// true failure point is not before it.
int32_t firstPossibleFailure(const BaseFacts& base) {
    int32_t low = 1;
    int32_t high = FactorLimit;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (mayOverflow(base, middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// Decimal places and digits of a base-10000 value in normal form, counted as
// its base-10 normal form holds them: a position after the point holds four
// places, less the zeros at the end of the lowest one.
int32_t decimalPlaces(APM packed) {
    int32_t places = 4 * int32_t{packed->dp};
    if (packed->dp > 0) {
        for (int32_t low = packed->digits[0]; low != 0 && low % 10 == 0; low /= 10) --places;
    }
    return places;
}

int32_t decimalLength(APM packed) {
    if (packed->length == 0) return 0;
    const int32_t integerGroups = packed->length - packed->dp;
    if (integerGroups == 0) return decimalPlaces(packed);  // below one: its places
    int32_t topDigits = 0;
    for (int32_t top = packed->digits[packed->length - 1]; top > 0; top /= 10) ++topDigits;
    return 4 * (integerGroups - 1) + topDigits + decimalPlaces(packed);
}

// ---- Powers in base 10000 ----

struct PackedValues {
    APM base;
    APM power;    // b^k so far
    APM product;  // the next product; swapped with power when it succeeds
};

bool createPacked(PackedValues& p) {
    return createValues(PackedBase, {&p.base, &p.power, &p.product});
}

void disposePacked(PackedValues& p) { disposeValues({p.base, p.power, p.product}); }

int16_t multiplyInto(PackedValues& p, APM factor) {
    const int16_t code = APM_CALL(apmMultiply)(p.product, p.power, factor);
    if (code == ApmSuccess) std::swap(p.power, p.product);
    return code;
}

// power = b^k for k >= 1, by squaring from the highest bit of k down.
int16_t raisePacked(PackedValues& p, int32_t k) {
    int16_t code = APM_CALL(apmAssign)(p.power, p.base);
    int32_t bit = 0;
    while ((k >> (bit + 1)) != 0) ++bit;
    for (--bit; bit >= 0 && code == ApmSuccess; --bit) {
        code = multiplyInto(p, p.power);
        if (code == ApmSuccess && ((k >> bit) & 1) != 0) code = multiplyInto(p, p.base);
    }
    return code;
}

// With power = b^k and k at or before the failure point: one multiplication
// at a time, as the loop does, until n factors or the product whose next
// multiplication would pass 32767 digits. The latter gives -2 with that
// product, as the loop leaves it; *reached is its number of factors.
int16_t continueToEnd(PackedValues& p, const BaseFacts& base, int32_t k, int32_t factors,
                      int32_t* reached) {
    int16_t code = ApmSuccess;
    while (code == ApmSuccess && k < factors) {
        if (decimalLength(p.power) + base.length > MaxDigits) {
            code = ApmErrBadParameter;
            break;
        }
        code = multiplyInto(p, p.base);
        if (code == ApmSuccess) ++k;
    }
    *reached = k;
    return code;
}

// ---- Bringing the power out in base 10 ----

// The longest power brought out as text in one piece: its text (at most
// three characters more) passes apmConvert and apmAssignString, and it takes
// at most 8191 base-10000 positions, which apmConvert regroups to base 10
// within the 16-bit counts.
constexpr int32_t LongestTextPower = 32758;

// result = the packed value in base 10, in normal form.
int16_t bringOut(APM result, APM packed) {
    const int16_t code = APM_CALL(apmConvert)(powerText, TextSize, -1, 0, 1, packed);
    if (code != ApmSuccess) return code;
    return APM_CALL(apmAssignString)(result, powerText, DecimalBase);
}

// result = b^k for a b^k longer than LongestTextPower digits: b^(k-j) comes
// out as text and the last j multiplications are the loop's own, in base 10.
// They cannot fail on length: k is at most the loop's failure point.
int16_t bringOutStepwise(APM result, PackedValues& p, APM base, const BaseFacts& facts, int32_t k) {
    int32_t j = 1;
    while (lengthBound(facts, k - j) > LongestTextPower) ++j;
    int16_t code = raisePacked(p, k - j);
    APM factor = p.product;  // b^(k-j) in base 10 from here on
    if (code == ApmSuccess) code = bringOut(factor, p.power);
    for (; code == ApmSuccess && j > 0; --j) {
        code = APM_CALL(apmMultiply)(result, factor, base);
        if (code == ApmSuccess && j > 1) code = APM_CALL(apmAssign)(factor, result);
    }
    return code;
}

// ---- The operator ----

// The base alone is longer than half of 32767 digits: the loop's first
// multiplication fails and leaves the copy of the base.
int16_t firstProductFails(APM result, APM base) {
    const int16_t code = APM_CALL(apmAssign)(result, base);
    return code == ApmSuccess ? ApmErrBadParameter : code;
}

// n >= 2 factors of a base-10 base other than 0, 1 and -1.
int16_t raiseBySquaring(APM result, APM base, int32_t factors) {
    int16_t code = APM_CALL(apmConvert)(powerText, TextSize, -1, 0, 1, base);
    if (code == ApmWarnTruncated) return firstProductFails(result, base);
    if (code != ApmSuccess) return code;
    const BaseFacts facts = baseFactsOf(powerText);
    if (2 * facts.length > MaxDigits) return firstProductFails(result, base);

    PackedValues p{};
    code =
        createPacked(p) ? APM_CALL(apmAssignString)(p.base, powerText, PackedBase) : ApmErrNoMemory;
    int32_t factorsDone = factors;
    if (code == ApmSuccess) {
        const int32_t firstFailure = firstPossibleFailure(facts);
        if (factors <= firstFailure) {
            code = raisePacked(p, factors);  // no multiplication on the way can fail
        } else {
            code = raisePacked(p, firstFailure);
            if (code == ApmSuccess)
                code = continueToEnd(p, facts, firstFailure, factors, &factorsDone);
        }
    }
    // The power, or the product that the failing multiplication left.
    if (code == ApmSuccess || code == ApmErrBadParameter) {
        const int16_t out = decimalLength(p.power) <= LongestTextPower
                                ? bringOut(result, p.power)
                                : bringOutStepwise(result, p, base, facts, factorsDone);
        if (out != ApmSuccess) code = out;
    }
    disposePacked(p);
    return code;
}

int16_t raiseDecimal(APM result, APM base, APM exponent) {
    int32_t factors = 0;
    const int16_t code = countFactors(exponent, &factors);
    if (code != ApmSuccess) return code;
    if (factors == 1) return APM_CALL(apmAssign)(result, base);
    return raiseBySquaring(result, base, factors);
}

// result = 1 / result to the places asked. As in the loop, the quotient's value is
// copied whatever the division gave: the zero quotient of a zero divisor, or
// the power itself when the division could not be made.
int16_t takeReciprocal(PowerTemporaries& t, APM result) {
    int16_t code = APM_CALL(apmAssignString)(t.constantValue, "1", DecimalBase);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(t.powerSoFar, result);
    if (code != ApmSuccess) return code;
    // The library divides to one place at least; the driver's division also
    // gives whole numbers.
    code = t.places > 0
               ? APM_CALL(apmDivide)(t.powerSoFar, t.places, nullptr, t.constantValue, result)
               : divideToPlaces(t.powerSoFar, t.places, t.constantValue, result);
    const int16_t copied = APM_CALL(apmAssign)(result, t.powerSoFar);
    return code == ApmSuccess ? copied : code;
}

int16_t raiseToPower(PowerTemporaries& t, APM result, APM base, APM exponent) {
    const int16_t comparison = APM_CALL(apmCompare)(exponent, t.constantValue);
    if (apmLastError < 0) return apmLastError;  // -1 is also a comparison result
    if (comparison == 0) return APM_CALL(apmAssignString)(result, "1", DecimalBase);
    // The copy also checks the base, whose record is read below.
    int16_t code = APM_CALL(apmAssign)(t.powerSoFar, base);
    if (code != ApmSuccess) return code;

    // Squaring reproduces the loop for base-10 values; the values that never
    // grow, and other radices, go through the loop itself.
    const bool decimal = base->base == DecimalBase && exponent->base == DecimalBase;
    if (decimal && !isShortcutBase(base)) {
        code = raiseDecimal(result, base, exponent);
    } else {
        code = raiseStepByStep(t, result, base, exponent);
    }
    if (code == ApmSuccess && APM_CALL(apmSign)(exponent) < 0) code = takeReciprocal(t, result);
    return code;
}

}  // namespace

int16_t computePower(APM result, APM base, APM exponent, int16_t places) {
    PowerTemporaries t{};
    t.places = places;
    int16_t code = ApmErrNoMemory;
    if (createTemporaries(t)) code = raiseToPower(t, result, base, exponent);
    disposeTemporaries(t);
    return code;
}
