// The long division of digit arrays, every quotient digit checked against
// GMP: random arrays in the bases the division treats apart, estimates that
// must be corrected, the edge where base-10000 operands no longer fit one
// block of wide digits, the longest reciprocals the tape asks for, and
// quotients refused for their length before any digit is developed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

const char digitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Through text, which GMP converts in less than quadratic time; base 10000
// as four decimal digits a position.
mpz_class integerOf(const std::vector<int16_t>& digitsLowFirst, int base) {
    std::string text;
    for (auto d = digitsLowFirst.rbegin(); d != digitsLowFirst.rend(); ++d) {
        if (base == 10000) {
            const std::string group = std::to_string(*d);
            text += std::string(4 - group.size(), '0') + group;
        } else {
            text += digitChars[*d];
        }
    }
    return mpz_class(text.empty() ? "0" : text, base == 10000 ? 10 : base);
}

// The `count` lowest digits of x >= 0 in the base, least significant first.
std::vector<int16_t> digitsOf(const mpz_class& x, int base, size_t count) {
    const size_t width = base == 10000 ? 4 : 1;
    const std::string text = x.get_str(base == 10000 ? 10 : base);
    std::vector<int16_t> digits(count, 0);
    size_t end = text.size();
    for (size_t i = 0; end > 0; ++i) {
        const size_t begin = end > width ? end - width : 0;
        const int16_t digit = static_cast<int16_t>(
            std::stoi(text.substr(begin, end - begin), nullptr, base == 10000 ? 10 : base));
        if (i >= count) {
            EXPECT_EQ(digit, 0) << "the quotient needs more digits than it has";
        } else {
            digits[i] = digit;
        }
        end = begin;
    }
    return digits;
}

std::vector<int16_t> topFirst(std::vector<int16_t> digits) {
    return std::vector<int16_t>(digits.rbegin(), digits.rend());
}

// floor(dividend * base^shift / divisor) by the library and by GMP.
struct Division {
    std::vector<int16_t> quotient, expected;
    int16_t code;
};

Division divide(const std::vector<int16_t>& dividend, int shift,
                const std::vector<int16_t>& divisor, int base) {
    const size_t count = dividend.size() + static_cast<size_t>(shift) - divisor.size() + 1;
    Division d{std::vector<int16_t>(count, -1), {}, 0};
    d.code = apmLongDivideDigits(d.quotient.data(), dividend.data(),
                                 static_cast<int16_t>(dividend.size()), static_cast<int16_t>(shift),
                                 divisor.data(), static_cast<int16_t>(divisor.size()),
                                 static_cast<int16_t>(base));
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), static_cast<unsigned long>(base),
                  static_cast<unsigned long>(shift));
    d.expected =
        digitsOf(integerOf(dividend, base) * power / integerOf(divisor, base), base, count);
    return d;
}

struct DigitsCase {
    const char* name;
    int16_t base;
    std::vector<int16_t> dividend;  // most significant first, as written
    std::vector<int16_t> divisor;
};

class LongDivideDigitsCorrection : public ::testing::TestWithParam<DigitsCase> {};

// Operands on which a quotient digit's estimate from the leading digits is
// wrong and must be corrected. One too large: a divisor whose top two digits
// are followed by the base's largest, the remainder's top a multiple of
// those two. One too small at the last digit, which only the deferred carries
// of base 10000 can make: found by a search over exact products with runs of
// 0, 1, 5000 and 9999, cut just after the step that misses.
TEST_P(LongDivideDigitsCorrection, CorrectedDigitGivesTheExactQuotient) {
    const DigitsCase& c = GetParam();
    const std::vector<int16_t> dividend = topFirst(c.dividend), divisor = topFirst(c.divisor);
    const int64_t before = apmDivideCorrections();
    const Division d = divide(dividend, 0, divisor, c.base);
    ASSERT_EQ(d.code, 0);
    EXPECT_GE(apmDivideCorrections() - before, 1) << "no longer a case for the correction";
    EXPECT_EQ(d.quotient, d.expected);
}

// The same group digits in decimal: the division in groups of four finds the
// same estimates.
std::vector<int16_t> asDecimal(const std::vector<int16_t>& groupsTopFirst) {
    std::string text = std::to_string(groupsTopFirst.front());
    for (size_t i = 1; i < groupsTopFirst.size(); ++i) {
        const std::string group = std::to_string(groupsTopFirst[i]);
        text += std::string(4 - group.size(), '0') + group;
    }
    std::vector<int16_t> digits;
    for (char ch : text) digits.push_back(static_cast<int16_t>(ch - '0'));
    return digits;
}

const std::vector<int16_t> tooSmallDividend = {7501, 334,  3053, 85,   1038,
                                               104,  1299, 9855, 8011, 994};
const std::vector<int16_t> tooSmallDivisor = {5000, 5000, 146, 0, 9006};
const std::vector<int16_t> scaledTooSmallDividend = {9999, 0,    6696, 2686, 1417, 3047,
                                                     3551, 9488, 9431, 8256, 0};
const std::vector<int16_t> scaledTooSmallDivisor = {1, 0, 0, 5000, 7687, 8256};

INSTANTIATE_TEST_SUITE_P(
    Corrections, LongDivideDigitsCorrection,
    ::testing::Values(
        DigitsCase{"base_10_one_too_large", 10, {1, 0, 0, 0, 0, 0, 0}, {5, 0, 9, 9}},
        DigitsCase{"base_16_one_too_large", 16, {1, 0, 0, 0, 0, 0}, {8, 0, 15, 15}},
        DigitsCase{"packed_one_too_large", 10000, {1, 0, 0, 0, 0, 0}, {5000, 0, 9999, 9999}},
        DigitsCase{"decimal_groups_one_too_large", 10, asDecimal({1, 0, 0, 0, 0, 0}),
                   asDecimal({5000, 0, 9999, 9999})},
        DigitsCase{"packed_last_digit_one_too_small", 10000, tooSmallDividend, tooSmallDivisor},
        DigitsCase{"packed_scaled_last_digit_one_too_small", 10000, scaledTooSmallDividend,
                   scaledTooSmallDivisor},
        DigitsCase{"decimal_groups_last_digit_one_too_small", 10, asDecimal(tooSmallDividend),
                   asDecimal(tooSmallDivisor)}),
    [](const auto& row) { return std::string(row.param.name); });

// Random arrays: lengths spread over the orders of magnitude, digits uniform
// or in runs of the largest digit and of zeros, and now and then an exact
// product, on which the estimates miss most often.
class DigitArrays {
  public:
    DigitArrays(uint64_t seed, int base) : engine_(seed), base_(base) {}

    std::vector<int16_t> next(int most) {
        const int count = lengthUpTo(most);
        std::vector<int16_t> digits(static_cast<size_t>(count));
        const int style = below(3);
        for (int16_t& d : digits) {
            d = static_cast<int16_t>(below(base_));
            if (style == 1 && below(4) != 0)
                d = static_cast<int16_t>(below(2) == 0 ? 0 : base_ - 1);
        }
        if (digits.back() == 0) digits.back() = static_cast<int16_t>(1 + below(base_ - 1));
        return digits;
    }

    int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

    int lengthUpTo(int most) {
        const double fraction = static_cast<double>(engine_() % 10001) / 10000.0;
        return std::max(1, static_cast<int>(std::pow(static_cast<double>(most), fraction)));
    }

  private:
    std::mt19937_64 engine_;
    int base_;
};

class LongDivideDigitsAgainstGmp : public ::testing::TestWithParam<int16_t> {};

TEST_P(LongDivideDigitsAgainstGmp, EveryQuotientDigitIsExact) {
    const int16_t base = GetParam();
    constexpr uint64_t seed = 4111;
    DigitArrays arrays(seed + static_cast<uint64_t>(base), base);
    for (int i = 0; i < 1500; ++i) {
        const std::vector<int16_t> divisor = arrays.next(1200);
        std::vector<int16_t> dividend = arrays.next(2400);
        if (arrays.below(4) == 0) {  // an exact product
            const std::vector<int16_t> factor = arrays.next(300);
            const mpz_class product = integerOf(divisor, base) * integerOf(factor, base);
            dividend = digitsOf(product, base, divisor.size() + factor.size());
        }
        int shift = arrays.below(3) == 0 ? 0 : arrays.lengthUpTo(60);
        if (dividend.size() + static_cast<size_t>(shift) < divisor.size())
            shift = static_cast<int>(divisor.size() - dividend.size());
        const Division d = divide(dividend, shift, divisor, base);
        ASSERT_EQ(d.code, 0);
        ASSERT_EQ(d.quotient, d.expected)
            << "seed " << seed << " base " << base << " case " << i << ": " << dividend.size()
            << " digits, shift " << shift << ", by " << divisor.size() << " digits";
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, LongDivideDigitsAgainstGmp,
                         ::testing::Values(int16_t{10}, int16_t{10000}, int16_t{2}, int16_t{7},
                                           int16_t{16}, int16_t{36}),
                         [](const auto& row) { return "base" + std::to_string(row.param); });

// `count` random base-10000 digits, the top one not 0.
std::vector<int16_t> randomPackedDigits(std::mt19937_64& engine, size_t count) {
    std::vector<int16_t> digits(count);
    for (int16_t& d : digits) d = static_cast<int16_t>(engine() % 10000);
    digits.back() = 1 + static_cast<int16_t>(engine() % 9999);
    return digits;
}

// Base-10000 operands whose dividend with its top slot passes 16383 digits
// no longer fit one 64 KB block of 32-bit digits: the partial remainder is
// held in two, and the loops over a window split where the first ends. The
// quotient is exact on both sides of the edge, with windows in either block
// and across both (a divisor longer than a block included), and a digit
// estimated one too large is corrected on the far side too.
TEST(LongDivideDigitsWideEdge, QuotientIsExactOnBothSides) {
    std::mt19937_64 engine(71);
    const auto randomDigits = [&](size_t count) { return randomPackedDigits(engine, count); };
    // Spans (dividend and shift) from 16378 to 16386 digits.
    for (int span = 16378; span <= 16386; ++span) {
        for (size_t divisorCount : {size_t{3}, size_t{1500}}) {
            const int shift = span % 7;
            const Division d = divide(randomDigits(static_cast<size_t>(span - shift)), shift,
                                      randomDigits(divisorCount), 10000);
            ASSERT_EQ(d.code, 0) << span;
            EXPECT_EQ(d.quotient, d.expected) << span << " by " << divisorCount;
        }
    }
    struct Shape {
        int count, shift, divisorCount;
    } shapes[] = {
        {16400, 6, 8330}, {24000, 0, 2}, {32765, 0, 20}, {20000, 12765, 40}, {16000, 16765, 16500}};
    for (const Shape& shape : shapes) {
        const Division d = divide(randomDigits(static_cast<size_t>(shape.count)), shape.shift,
                                  randomDigits(static_cast<size_t>(shape.divisorCount)), 10000);
        ASSERT_EQ(d.code, 0) << shape.count << " by " << shape.divisorCount;
        EXPECT_EQ(d.quotient, d.expected) << shape.count << " by " << shape.divisorCount;
    }
    std::vector<int16_t> power(16400, 0);
    power.back() = 1;
    const int64_t before = apmDivideCorrections();
    const Division d = divide(power, 0, {9999, 0, 5000}, 10000);
    ASSERT_EQ(d.code, 0);
    EXPECT_GE(apmDivideCorrections() - before, 1);
    EXPECT_EQ(d.quotient, d.expected);
}

// Time follows the work across the edge: 16400 digits by 8330 (a span of
// 16406) take about what 16370 by 8300 (16376) take, 8077 quotient digits
// of as many steps each; the route that gave up at the edge took 5.8 times
// as long. The runs take turns and the medians are compared, with room for a
// machine that is busy with other work.
TEST(LongDivideDigitsWideEdge, TimeFollowsTheWorkAcrossTheEdge) {
    std::mt19937_64 engine(73);
    const auto randomDigits = [&](size_t count) { return randomPackedDigits(engine, count); };
    struct Side {
        std::vector<int16_t> dividend, divisor;
        std::vector<double> seconds;
    } below{randomDigits(16370), randomDigits(8300), {}},
        beyond{randomDigits(16400), randomDigits(8330), {}};
    std::vector<int16_t> quotient(8077);
    for (int run = 0; run < 3; ++run) {
        for (Side* side : {&below, &beyond}) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(apmLongDivideDigits(quotient.data(), side->dividend.data(),
                                          static_cast<int16_t>(side->dividend.size()), 6,
                                          side->divisor.data(),
                                          static_cast<int16_t>(side->divisor.size()), 10000),
                      0);
            side->seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (Side* side : {&below, &beyond}) std::sort(side->seconds.begin(), side->seconds.end());
    const double ratio = beyond.seconds[1] / below.seconds[1];
    EXPECT_LT(ratio, 4.0) << "16376-digit span " << below.seconds[1] << " s, 16406-digit span "
                          << beyond.seconds[1] << " s";
}

TEST(LongDivideDigitsFailures, CountsBeyondTheSixteenBitRangeAreRefused) {
    const std::vector<int16_t> dividend(32000, 7), divisor = {3};
    std::vector<int16_t> quotient(4, -1);
    EXPECT_EQ(
        apmLongDivideDigits(quotient.data(), dividend.data(), 32000, 766, divisor.data(), 1, 10),
        ApmErrBadParameter);
    EXPECT_EQ(apmLastError, ApmErrBadParameter);
    EXPECT_EQ(quotient, std::vector<int16_t>(4, -1));
}

// The reciprocals of the tape's longest negative powers, 1 / 0.5^30000 and
// 1 / 0.2^19999: divisors of about 21000 and 6000 significant digits far
// below one, quotients of 9031 and 13980 digits.
TEST(DivideLongReciprocals, PowersOfTwoAndFiveComeOutExact) {
    struct Reciprocal {
        const char* base;
        unsigned long exponent;
    } reciprocals[] = {{"0.5", 30000}, {"0.2", 19999}};
    for (const Reciprocal& r : reciprocals) {
        mpq_class power = *gmp_oracle::exactFromText(r.base);
        mpq_class x = 1;
        for (unsigned long bit = 1ul << 15; bit != 0; bit >>= 1) {
            x *= x;
            if ((r.exponent & bit) != 0) x *= power;
        }
        Value one("1"), divisor(gmp_oracle::canonicalText(x)), quotient;
        ASSERT_EQ(apmDivide(quotient.v, 20, nullptr, one.v, divisor.v), 0) << r.base;
        EXPECT_EQ(textOf(quotient.v), gmp_oracle::canonicalText(1 / x)) << r.base;
    }
}

// A quotient whose length alone passes what the steps after the long
// division can hold is refused (-2) before any digit of it is developed.
// The divisors make the estimates miss, so a quotient developed at all
// counts a correction; a refused one counts none and changes nothing.
struct TooLongRow {
    const char* name;
    int16_t base;
    std::vector<int16_t> divisorTop;  // lowest first, zeros stored above them
    int zeros;
    int16_t places;
    bool withRemainder;
    int16_t code;
    bool developed;  // digits are developed (the refusal, if any, comes after)
};

std::string divisorText(const TooLongRow& row) {
    std::string digits;
    for (auto d = row.divisorTop.rbegin(); d != row.divisorTop.rend(); ++d) {
        const std::string one = std::to_string(*d);
        digits += row.base == 10000 ? std::string(4 - one.size(), '0') + one : one;
    }
    const size_t width = row.base == 10000 ? 4 : 1;
    return "0." + std::string(width * static_cast<size_t>(row.zeros), '0') + digits;
}

// Base 10000 rounds in decimal: 1 / (0.5000000099999999 B^-z) has z + 1
// integer positions, the top one a 1, so 4 z + 1 digits, and the sum with
// the half unit holds them, the places, a guard place and a carry. At z =
// 8188 the lengths still allow it, but the guard places developed (four
// decimal places each) pass the limit. A remainder needs the rounded
// quotient times the divisor: in base 10, 1 / (0.5099 10^-z) has z + 1
// integer digits and the divisor z + 4.
const TooLongRow tooLongRows[] = {
    {"packed_fits", 10000, {9999, 9999, 0, 5000}, 8187, 10, false, 0, true},
    {"packed_guard_places_pass", 10000, {9999, 9999, 0, 5000}, 8188, 10, false, -2, true},
    {"packed_integer_part_passes", 10000, {9999, 9999, 0, 5000}, 8189, 10, false, -2, false},
    {"packed_with_remainder", 10000, {9999, 9999, 0, 5000}, 8189, 10, true, -2, false},
    {"packed_longest_divisor", 10000, {9999, 9999, 0, 5000}, 32750, 10, false, -2, false},
    {"packed_places_fit", 10000, {9999, 9999, 0, 5000}, 4000, 16760, false, 0, true},
    {"packed_places_pass", 10000, {9999, 9999, 0, 5000}, 4000, 16765, false, -2, false},
    {"decimal_remainder_fits", 10, {9, 9, 0, 5}, 16379, 1, true, 0, true},
    {"decimal_product_passes", 10, {9, 9, 0, 5}, 16382, 1, true, -2, false},
    {"decimal_without_remainder", 10, {9, 9, 0, 5}, 16382, 1, false, 0, true},
};

class DivideTooLong : public ::testing::TestWithParam<TooLongRow> {};

TEST_P(DivideTooLong, IsRefusedBeforeAnyDigitIsDeveloped) {
    const TooLongRow& row = GetParam();
    std::vector<int16_t> digits = row.divisorTop;
    digits.resize(digits.size() + static_cast<size_t>(row.zeros), 0);
    const int16_t length = static_cast<int16_t>(digits.size());
    Value one("1", row.base), divisor(digits, length, 1, row.base), quotient("-2.5", row.base),
        remainder("4", row.base);
    const ValueSnapshot quotientBefore = snapshotOf(quotient.v),
                        remainderBefore = snapshotOf(remainder.v);
    const int64_t correctionsBefore = apmDivideCorrections();
    HookCounter hook;
    EXPECT_EQ(apmDivide(quotient.v, row.places, row.withRemainder ? remainder.v : nullptr, one.v,
                        divisor.v),
              row.code);
    EXPECT_EQ(apmDivideCorrections() > correctionsBefore, row.developed);
    if (row.code != 0) {
        if (!row.developed) {
            EXPECT_EQ(hookCalls, 1) << "reported once, by apmDivide alone";
        }
        EXPECT_EQ(snapshotOf(quotient.v), quotientBefore);
        EXPECT_EQ(snapshotOf(remainder.v), remainderBefore);
        return;
    }
    const mpq_class exactDivisor = *gmp_oracle::exactFromText(divisorText(row));
    const mpq_class rounded = *gmp_oracle::exactFromText(textOf(quotient.v));
    EXPECT_EQ(rounded, gmp_oracle::roundedHalfAwayFromZero(1 / exactDivisor, row.places));
    if (row.withRemainder) {
        EXPECT_EQ(*gmp_oracle::exactFromText(textOf(remainder.v)), 1 - rounded * exactDivisor);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DivideTooLong, ::testing::ValuesIn(tooLongRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
