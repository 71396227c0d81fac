// The long division of digit arrays, every quotient digit checked against
// GMP: random arrays in the bases the division treats apart, estimates that
// must be corrected, the edge where base-10000 operands no longer fit one
// block of wide digits, and the longest reciprocals the tape asks for.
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

// Base-10000 operands whose dividend with its top slot passes 16383 digits
// no longer fit one 64 KB block of 32-bit digits: the partial remainder is
// held in two, and the loops over a window split where the first ends. The
// quotient is exact on both sides of the edge, with windows in either block
// and across both (a divisor longer than a block included), and a digit
// estimated one too large is corrected on the far side too.
TEST(LongDivideDigitsWideEdge, QuotientIsExactOnBothSides) {
    std::mt19937_64 engine(71);
    const auto randomDigits = [&](size_t count) {
        std::vector<int16_t> digits(count);
        for (int16_t& d : digits) d = static_cast<int16_t>(engine() % 10000);
        digits.back() = 1 + static_cast<int16_t>(engine() % 9999);
        return digits;
    };
    for (int count = 16378; count <= 16384; ++count) {
        const Division d =
            divide(randomDigits(static_cast<size_t>(count)), 0, {123, 4567, 8901}, 10000);
        ASSERT_EQ(d.code, 0) << count;
        EXPECT_EQ(d.quotient, d.expected) << count;
    }
    struct Shape {
        int count, shift, divisorCount;
    } shapes[] = {{16370, 6, 8300},   {16400, 6, 8330},  {24000, 0, 2},
                  {20000, 12765, 40}, {32765, 0, 16390}, {16000, 16765, 16500}};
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
// of as many steps each. The runs take turns; the medians are compared.
TEST(LongDivideDigitsWideEdge, TimeFollowsTheWorkAcrossTheEdge) {
    std::mt19937_64 engine(73);
    const auto randomDigits = [&](size_t count) {
        std::vector<int16_t> digits(count);
        for (int16_t& d : digits) d = static_cast<int16_t>(engine() % 10000);
        digits.back() = 1 + static_cast<int16_t>(engine() % 9999);
        return digits;
    };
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
    EXPECT_LT(ratio, 3.0) << "16376-digit span " << below.seconds[1] << " s, 16406-digit span "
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

}  // namespace
