/*
 * Computes expected numbers and texts with GMP integers and rationals, so no binary rounding
 * enters a comparison. Reading runs through partsOfText, which checks and splits a text, and
 * exactFromText, which joins the digit groups into one rational. For writing, canonicalText works
 * out how many places the fraction needs, while the rounding and cutting functions scale the
 * magnitude by a power of ten, reduce it to whole units and, for text, let fixedText set point and
 * sign. Signs are kept apart from magnitudes, so both signs round and cut alike. TextGenerator
 * supplies input texts from its own seeded engine.
 */
#include "support/gmp_oracle.h"

#include <algorithm>

namespace gmp_oracle {

namespace {

enum DigitStyle { Uniform, MostlyTop, MostlyZero, AllZero };

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Digit value of a lower-case digit character, or -1.
int digitValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
    return -1;
}

mpz_class powerOf(int base, size_t exponent) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), static_cast<unsigned long>(base),
                  static_cast<unsigned long>(exponent));
    return result;
}

mpz_class integerOfDigits(const std::string& digits, int base) {
    // GMP's string constructor throws on an empty string, and a text such as ".5" has no integer
    // digits.
    if (digits.empty()) return 0;
    return mpz_class(digits, base);
}

// |value| * 10^places as an exact rational.
mpq_class scaledMagnitude(const mpq_class& value, int places) {
    mpq_class magnitude = abs(value);
    magnitude *= mpq_class(powerOf(10, static_cast<size_t>(places)));
    magnitude.canonicalize();
    return magnitude;
}

// The integer `units` (in units of 10^-places) written with exactly `places`
// places, signed as apmConvert signs a cut or rounded value.
std::string fixedText(const mpz_class& units, int places, bool negative) {
    std::string digits = units.get_str(10);
    if (places > 0) {
        // Padding guarantees a digit before the point: 4 units at 2 places become "004", then
        // "0.04".
        if (digits.size() < static_cast<size_t>(places) + 1)
            digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(places), ".");
    }
    bool showsSign = negative && (places > 0 || units != 0);
    return showsSign ? "-" + digits : digits;
}

// |value| * 10^places rounded to an integer, halves away from zero.
mpz_class roundedUnits(const mpq_class& value, int places) {
    // With 2.345 at 2 places the magnitude is 469/2, and (938 + 2) / 4 gives 235. The integer
    // division truncates, which equals floor because the magnitude is never negative.
    mpq_class magnitude = scaledMagnitude(value, places);
    // floor(m + 1/2) = floor((2 num + den) / (2 den))
    return (2 * magnitude.get_num() + magnitude.get_den()) / (2 * magnitude.get_den());
}

// The fewest places after which a fraction over `denominator` ends in the
// base: the smallest k with denominator dividing base^k. Empty when a prime
// of the denominator does not divide the base, so the fraction never ends.
std::optional<size_t> placesToEnd(const mpz_class& denominator, int base) {
    mpz_class rest = denominator;
    size_t places = 0;
    int factors = base;
    // Composite candidates never divide here, since their prime factors have already been taken
    // out of `factors`.
    for (int prime = 2; factors > 1; ++prime) {
        size_t perDigit = 0;
        while (factors % prime == 0) {
            factors /= prime;
            ++perDigit;
        }
        if (perDigit == 0) continue;
        mpz_class primeFactor(prime);
        const size_t count =
            mpz_remove(rest.get_mpz_t(), rest.get_mpz_t(), primeFactor.get_mpz_t());
        // Each place supplies `perDigit` copies of the prime, so the count is divided rounding up.
        // For 1/72 in base 12, the three 2s at two per place need 2 places, and the two 3s at one
        // per place also need 2.
        places = std::max(places, (count + perDigit - 1) / perDigit);
    }
    // A remainder other than 1 holds a prime the base lacks, such as the 3 of 1/3 in base 10.
    if (rest != 1) return std::nullopt;
    return places;
}

}  // namespace

TextGenerator::TextGenerator(uint64_t seed, TextShape shape) : engine_(seed), shape_(shape) {}

int TextGenerator::below(int n) {
    // The standard leaves the distribution's algorithm open, so a seed is sure to repeat its texts
    // only with the same standard library.
    return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(engine_));
}

std::string TextGenerator::digits(int count, int style) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        int value = below(shape_.base);
        // About seven digits in ten are forced to the top digit; the others keep their uniform
        // draw, which breaks up the runs.
        if (style == MostlyTop && below(10) < 7) value = shape_.base - 1;
        if (style == MostlyZero && below(10) < 7) value = 0;
        if (style == AllZero) value = 0;
        out += "0123456789abcdefghijklmnopqrstuvwxyz"[value];
    }
    return out;
}

std::string TextGenerator::next() {
    bool shortText = below(4) == 0;
    int integerCount = below((shortText ? 3 : shape_.maxIntegerDigits) + 1);
    int fractionCount = below((shortText ? 3 : shape_.maxFractionDigits) + 1);
    // A text needs at least one digit, so two empty sides become one integer digit.
    if (integerCount + fractionCount == 0) integerCount = 1;
    int roll = below(20);
    // Of twenty rolls, ten give uniform digits, four mostly top, five mostly zero and one all
    // zeros.
    int style = roll < 10 ? Uniform : roll < 14 ? MostlyTop : roll < 19 ? MostlyZero : AllZero;

    std::string body = digits(integerCount, style);
    if (fractionCount > 0)
        body += "." + digits(fractionCount, style);
    else if (below(8) == 0)
        body += ".";

    std::string sign;
    if (shape_.signs) {
        int pick = below(8);
        sign = pick < 3 ? "-" : pick == 3 ? "+" : "";
    }
    std::string before, after;
    if (shape_.blanksAround) {
        for (int n = below(4); n > 0; --n) before += below(2) ? ' ' : '\t';
        for (int n = below(4); n > 0; --n) after += below(2) ? ' ' : '\t';
    }
    return before + sign + body + after;
}

std::optional<NumberParts> partsOfText(const std::string& text, int base) {
    size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    NumberParts parts;
    if (first < last && (text[first] == '-' || text[first] == '+')) {
        // Only one sign is skipped; a second one, or a blank after it, fails the digit check
        // below.
        parts.negative = text[first] == '-';
        ++first;
    }
    bool seenPoint = false;
    for (size_t i = first; i < last; ++i) {
        char ch = text[i];
        if (ch == '.') {
            if (seenPoint) return std::nullopt;
            seenPoint = true;
            continue;
        }
        int value = digitValue(ch);
        if (value < 0 || value >= base) return std::nullopt;
        (seenPoint ? parts.fraction : parts.integer) += ch;
    }
    // Rejects texts without digits, such as "", "-" and ".".
    if (parts.integer.empty() && parts.fraction.empty()) return std::nullopt;
    return parts;
}

std::optional<mpq_class> exactFromText(const std::string& text, int base) {
    const std::optional<NumberParts> parts = partsOfText(text, base);
    if (!parts) return std::nullopt;
    mpq_class value(integerOfDigits(parts->integer, base));
    // "1.25" adds 25/100 to 1, which reduces to 5/4.
    value +=
        mpq_class(integerOfDigits(parts->fraction, base), powerOf(base, parts->fraction.size()));
    value.canonicalize();
    // A rational has no negative zero, so "-0" comes back as plain 0; only the parts keep that
    // sign.
    return parts->negative ? mpq_class(-value) : value;
}

std::string canonicalText(const mpq_class& value, int base) {
    const mpz_class numerator = abs(value.get_num());
    const mpz_class& denominator = value.get_den();
    const mpz_class integer = numerator / denominator;
    const mpz_class rest = numerator % denominator;
    std::string text = integer.get_str(base);
    if (rest != 0) {
        // This relies on a reduced value: 3/6 would leave a factor 3 in the denominator and look
        // endless in base 10.
        const std::optional<size_t> places = placesToEnd(denominator, base);
        if (!places) return "<fraction does not end in base " + std::to_string(base) + ">";
        // All the fraction's digits at once: rest / den = units / base^places.
        const mpz_class units = rest * (powerOf(base, *places) / denominator);
        std::string fraction = units.get_str(base);
        // Restores leading zeros lost in the integer: 1/16 gives 625 units at 4 places, hence
        // "0625".
        fraction.insert(0, *places - fraction.size(), '0');
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return value < 0 ? "-" + text : text;
}

std::string roundHalfAwayFromZero(const mpq_class& value, int places) {
    // The sign comes from the original value, because the units are a magnitude and may have
    // rounded to zero.
    return fixedText(roundedUnits(value, places), places, value < 0);
}

mpq_class roundedHalfAwayFromZero(const mpq_class& value, int places) {
    mpq_class rounded(roundedUnits(value, places), powerOf(10, static_cast<size_t>(places)));
    // GMP compares rationals correctly only in lowest terms, so 50/100 must become 1/2.
    rounded.canonicalize();
    return value < 0 ? mpq_class(-rounded) : rounded;
}

std::string truncateTowardZero(const mpq_class& value, int places) {
    mpq_class magnitude = scaledMagnitude(value, places);
    // Dividing the magnitude drops the remainder toward zero: -2.349 at 2 places gives 234 units
    // and "-2.34".
    mpz_class units = magnitude.get_num() / magnitude.get_den();
    return fixedText(units, places, value < 0);
}

}  // namespace gmp_oracle
