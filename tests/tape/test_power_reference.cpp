// The "^" operator against references: the repeated multiplication it
// stands for, run step by step on seeded random pairs; the value that loop
// provably gives for the bases 0, 1 and -1; and, at the 32767-digit limit
// where the loop is too slow to run, GMP's exact powers and the exact point
// where the loop's next multiplication would be refused.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "apm/apm.h"
#include "support/apm_support.h"
#include "tape/power.h"

namespace {

constexpr int32_t MaxDigits = 32767;

struct Outcome {
    int16_t code;
    int16_t sign;
    int16_t dp;
    int16_t base;
    std::vector<int16_t> digits;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{code " << o.code << ", sign " << o.sign << ", dp " << o.dp << ", base " << o.base
        << ", " << o.digits.size() << " digits, high first:";
    for (size_t i = 0; i < o.digits.size() && i < 40; ++i) *os << o.digits[o.digits.size() - 1 - i];
    if (o.digits.size() > 40) *os << "...";
    *os << '}';
}

Outcome outcomeOf(int16_t code, APM v) { return {code, v->sign, v->dp, v->base, digitsOf(v)}; }

// The repeated multiplication, step for step: the library calls in their
// order, and only the codes of the multiplication and the division used.
int16_t loopPower(APM result, APM base, APM exponent) {
    APM powerSoFar = apmNew(0, 0, 10);
    APM constantValue = apmNew(0, 0, 10);
    APM countdown = apmNew(0, 0, 10);
    int16_t code = 0;
    if (apmCompare(exponent, constantValue) == 0) {
        apmAssignString(result, "1", 10);
    } else {
        apmAssignString(constantValue, "2", 10);
        apmAbsoluteValue(powerSoFar, exponent);
        apmSubtract(countdown, powerSoFar, constantValue);
        apmAssignString(constantValue, "1", 10);
        apmAssign(powerSoFar, base);
        apmAssign(result, base);
        while (apmSign(countdown) > 0) {
            code = apmMultiply(result, powerSoFar, base);
            if (code != 0) break;
            apmSubtract(powerSoFar, countdown, constantValue);
            apmAssign(countdown, powerSoFar);
            apmAssign(powerSoFar, result);
        }
        if (code == 0 && apmSign(exponent) < 0) {
            code = apmDivide(powerSoFar, 20, nullptr, constantValue, result);
            apmAssign(result, powerSoFar);
        }
    }
    apmDispose(powerSoFar);
    apmDispose(constantValue);
    apmDispose(countdown);
    return code;
}

Outcome viaOperator(const std::string& base, const std::string& exponent) {
    Value b(base), e(exponent), result;
    return outcomeOf(computePower(result.v, b.v, e.v), result.v);
}

Outcome viaLoop(const std::string& base, const std::string& exponent) {
    Value b(base), e(exponent), result;
    return outcomeOf(loopPower(result.v, b.v, e.v), result.v);
}

// ---- Random pairs against the loop ----

class PairSource {
  public:
    explicit PairSource(uint64_t seed) : engine_(seed) {}

    // 1 to 16 digits, up to 6 of them after the point, either sign; now and
    // then all nines or a one followed by zeros, the edges of every carry.
    std::string base() { return baseOf(between(1, 16)); }
    // 15 or 16 digits: 2200 factors or more pass the digit limit.
    std::string longBase() { return baseOf(between(15, 16)); }

    std::string baseOf(int digits) {
        const int places = between(0, digits < 6 ? digits : 6);
        std::string text;
        const int style = between(0, 9);
        if (between(0, 1) == 0) text += '-';
        if (places == digits) text += '0';
        for (int i = 0; i < digits; ++i) {
            if (i == digits - places) text += '.';
            char digit = static_cast<char>('0' + between(0, 9));
            if (style == 0) digit = '9';
            if (style == 1) digit = i == 0 ? '1' : '0';
            text += digit;
        }
        return text;
    }

    // Mostly small, one in twenty up to 300; a third with a fraction.
    std::string exponent() {
        const int whole = between(0, 19) == 0 ? between(41, 300) : between(-40, 40);
        return withFraction(whole);
    }

    // Up to 3000, for the short bases that get that far before the limit,
    // and from 2200 for the long ones that do not.
    std::string largeExponent() { return withFraction(between(301, 3000)); }
    std::string limitExponent() { return withFraction(between(2200, 3000)); }
    // A base cut after its third significant digit.
    std::string shortBase() {
        const std::string text = base();
        std::string cut;
        int significant = 0;
        for (char ch : text) {
            if (significant == 3) break;
            if (ch >= '1' && ch <= '9') ++significant;
            if (significant > 0 && ch == '0') ++significant;
            cut += ch;
        }
        if (cut.back() == '.') cut.pop_back();
        return cut;
    }

  private:
    std::string withFraction(int whole) {
        std::string text = std::to_string(whole);
        if (between(0, 2) == 0) {
            text += '.';
            text += std::to_string(between(0, 999));
        }
        return text;
    }
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    std::mt19937_64 engine_;
};

TEST(PowerAgainstLoop, TenThousandRandomPairs) {
    PairSource source(20260101);
    int failures = 0;
    int refusals = 0;
    for (int i = 0; i < 10000 && failures < 10; ++i) {
        // One pair in four hundred with a large exponent, as the loop is slow
        // there: mostly on a short base, now and then on a long one that
        // reaches the digit limit.
        const bool large = i % 400 == 0;
        const bool limit = i % 2000 == 0;
        std::string base = large ? source.shortBase() : source.base();
        std::string exponent = large ? source.largeExponent() : source.exponent();
        if (limit) {
            base = source.longBase();
            exponent = source.limitExponent();
        }
        const Outcome expected = viaLoop(base, exponent);
        const Outcome actual = viaOperator(base, exponent);
        EXPECT_EQ(actual, expected) << "pair " << i << ": " << base << " ^ " << exponent;
        if (actual != expected) ++failures;
        if (expected.code == ApmErrBadParameter) ++refusals;
    }
    EXPECT_GE(refusals, 1) << "no pair reached the digit limit";
}

// Chosen pairs: where the loop ends on the digit limit with short exponents,
// the reciprocal, and exponents that only differ in their fraction.
TEST(PowerAgainstLoop, ChosenPairs) {
    const char* pairs[][2] = {
        {"9999999999999999", "2048"},  // 16 * 2048 = 32768 digits: the last step fails
        {"-9999999999.999999", "2000"},
        {"0.000001", "-3"},
        {"-7", "-2.999"},
        {"12.5", "3.999999"},
        {"3", "-1"},
        {"0.1", "-25"},
        {"-0.5", "41"},
        {"16", "-0.5"},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(viaOperator(pair[0], pair[1]), viaLoop(pair[0], pair[1]))
            << pair[0] << " ^ " << pair[1];
    }
}

// ---- Bases that never grow, with ten-digit exponents ----

struct SteadyCase {
    const char* name;
    const char* base;
    const char* exponent;
    int16_t code;
    int16_t sign;  // of the result; for code 2 only its zero is checked
    bool one;      // the result is 1 in magnitude, else 0
};

class SteadyBase : public ::testing::TestWithParam<SteadyCase> {};

// 1 and -1 multiply out to 1 with the parity's sign (a reciprocal changes
// nothing); 0 stays 0 with the sign of the factors' product, (-1)^n for a
// zero that carries -1, and a negative exponent ends on the zero divisor.
TEST_P(SteadyBase, GivesWhatTheLoopGives) {
    const SteadyCase& c = GetParam();
    const Outcome actual = viaOperator(c.base, c.exponent);
    EXPECT_EQ(actual.code, c.code);
    const std::vector<int16_t> magnitude = c.one ? std::vector<int16_t>{1} : std::vector<int16_t>{};
    EXPECT_EQ(actual.digits, magnitude);
    EXPECT_EQ(actual.dp, 0);
    if (c.code == 0) {
        EXPECT_EQ(actual.sign, c.sign);
    }
}

const SteadyCase steadyCases[] = {
    {"OneOdd", "1", "9999999999", 0, 1, true},
    {"OneNegativeExponent", "1.000", "-9999999998", 0, 1, true},
    {"MinusOneOdd", "-1", "9999999999", 0, -1, true},
    {"MinusOneEven", "-1", "9999999998", 0, 1, true},
    {"MinusOneOddWithFraction", "-1.0", "1234567891.5", 0, -1, true},
    {"MinusOneNegativeOdd", "-1", "-1234567891", 0, -1, true},
    {"MinusOneNegativeEvenWithFraction", "-1", "-1234567890.25", 0, 1, true},
    {"ZeroOdd", "0", "9999999999", 0, 1, false},
    {"MinusZeroOdd", "-0", "9999999999", 0, -1, false},
    {"MinusZeroEven", "-0", "9999999998", 0, 1, false},
    {"ZeroNegative", "0", "-9999999999", ApmWarnDivideByZero, 1, false},
    {"MinusZeroNegative", "-0.000", "-1234567890", ApmWarnDivideByZero, 1, false},
};

INSTANTIATE_TEST_SUITE_P(TenDigitExponents, SteadyBase, ::testing::ValuesIn(steadyCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The 32767-digit limit, against GMP ----

// A base as an integer m with d places: b = m / 10^d.
struct ExactBase {
    mpz_class m;
    int32_t places;
    bool negative;
};

ExactBase exactBaseOf(const std::string& text) {
    ExactBase b{0, 0, text[0] == '-'};
    std::string digits;
    bool afterPoint = false;
    for (char ch : text) {
        if (ch == '.') afterPoint = true;
        if (ch < '0' || ch > '9') continue;
        digits += ch;
        if (afterPoint) ++b.places;
    }
    while (b.places > 0 && digits.back() == '0') {
        digits.pop_back();
        --b.places;
    }
    b.m = mpz_class(digits, 10);  // base 10 said: a leading 0 would mean octal
    return b;
}

// b^k in normal form: the digits of m^k with k*d places, zeros above them
// up to the point for a value below one.
Outcome exactPower(const ExactBase& b, int32_t k, int16_t code) {
    mpz_class p;
    mpz_pow_ui(p.get_mpz_t(), b.m.get_mpz_t(), static_cast<unsigned long>(k));
    const std::string text = p.get_str();
    std::vector<int16_t> digits(text.rbegin(), text.rend());
    for (int16_t& d : digits) d = static_cast<int16_t>(d - '0');
    const int32_t dp = k * b.places;
    if (static_cast<int32_t>(digits.size()) < dp) digits.resize(static_cast<size_t>(dp), 0);
    const int16_t sign = b.negative && k % 2 == 1 ? -1 : 1;
    return {code, sign, static_cast<int16_t>(dp), 10, digits};
}

int32_t exactLength(const ExactBase& b, int32_t k) {
    return static_cast<int32_t>(exactPower(b, k, 0).digits.size());
}

// The first k whose product and the base together pass 32767 digits: the
// loop's multiplication b^k * b is refused there. Lengths grow with k.
int32_t refusedAt(const ExactBase& b) {
    const int32_t baseLength = exactLength(b, 1);
    auto refused = [&](int32_t k) { return exactLength(b, k) + baseLength > MaxDigits; };
    int32_t high = 1;
    while (!refused(high)) high *= 2;  // past the point by at most a factor of two
    int32_t low = high / 2 + 1;
    if (high == 1) low = 1;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (refused(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

struct LimitCase {
    const char* name;
    const char* base;
    int32_t offset;  // the exponent is the refusal point plus this
    bool negativeExponent;
};

class DigitLimit : public ::testing::TestWithParam<LimitCase> {};

// n factors when the loop gets there (n <= k*); otherwise -2 with b^k*, the
// last product that succeeded. A negative exponent past the limit keeps -2
// and gets no reciprocal.
TEST_P(DigitLimit, EndsWhereTheLoopEnds) {
    const LimitCase& c = GetParam();
    const ExactBase b = exactBaseOf(c.base);
    const int32_t limit = refusedAt(b);
    const int32_t n = limit + c.offset;
    ASSERT_GE(n, 1);
    const bool refused = n > limit;
    const Outcome expected = exactPower(b, refused ? limit : n, refused ? ApmErrBadParameter : 0);
    std::string exponent = c.negativeExponent ? "-" : "";
    exponent += std::to_string(n);

    Value base(c.base), e(exponent), result;
    const int16_t code = computePower(result.v, base.v, e.v);
    EXPECT_EQ(outcomeOf(code, result.v), expected) << c.base << " ^ " << exponent;
    EXPECT_TRUE(apmIsNormal(result.v));
    EXPECT_LE(result.v->length, MaxDigits);
}

const LimitCase limitCases[] = {
    {"TwoJustFits", "2", 0, false},  // 2^108847: 32767 digits, the longest a value holds
    {"TwoOneBefore", "2", -1, false},
    {"TwoOneTooMany", "2", 1, false},
    {"TwoAt108000", "2", 108000 - 108847, false},
    {"TwoAt108850", "2", 108850 - 108847, false},
    {"TwoFarBeyond", "2", 1000000, false},
    {"MinusTwoOdd", "-2", 0, false},
    {"MinusTwoBeyond", "-2", 2, false},
    {"TwoNegativeBeyond", "2", 1, true},
    {"TenJustFits", "10", 0, false},  // 10^32765: 32766 digits, and the base's two pass the limit
    {"TenOneTooMany", "10", 1, false},
    {"HundredJustFits", "100", 0, false},
    {"HalfJustFits", "0.5", 0, false},  // 0.5^32767: 32767 places, "0." and all of them
    {"HalfOneTooMany", "0.5", 1, false},
    {"MinusHalfJustFits", "-0.5", 0, false},  // the longest text: "-0." and 32767 places
    {"MinusHalfOneTooMany", "-0.5", 1, false},
    {"OneAndAHalfJustFits", "1.5", 0, false},
    {"OneAndAHalfBeyond", "1.5", 3, false},
    {"MillionthJustFits", "0.000001", 0, false},
    {"MillionthOneTooMany", "0.000001", 1, false},
    {"TenNinesJustFits", "9999999999", 0, false},  // 9999999999^3276
    {"TenNinesOneTooMany", "9999999999", 1, false},
    {"SixteenDigitsWithPlaces", "-99999999.99999999", 0, false},
    {"SixteenDigitsBeyond", "-99999999.99999999", 1, false},
    {"OneMillionthAbove", "1.000001", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Boundary, DigitLimit, ::testing::ValuesIn(limitCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Far below the limit the value comes straight from squaring; GMP says what
// it must be.
TEST(PowerAgainstGmp, LongPowersBelowTheLimit) {
    const char* bases[] = {"123456789.123456", "1.000001", "-7", "0.0625", "9999999999"};
    const int32_t exponents[] = {2000, 5000, 30000, 2500, 3000};
    for (size_t i = 0; i < std::size(bases); ++i) {
        const ExactBase b = exactBaseOf(bases[i]);
        const std::string exponent = std::to_string(exponents[i]);
        EXPECT_EQ(viaOperator(bases[i], exponent), exactPower(b, exponents[i], 0))
            << bases[i] << " ^ " << exponent;
    }
}

// A long power's reciprocal, rounded to 20 places, as the loop takes it.
TEST(PowerAgainstGmp, ReciprocalOfALongPower) {
    Value base("1.0001"), exponent("-8000"), result;  // 32001 digits
    ASSERT_EQ(computePower(result.v, base.v, exponent.v), 0);
    mpq_class exact(mpz_class(10000), mpz_class(10001));
    mpz_class num, den;
    mpz_pow_ui(num.get_mpz_t(), exact.get_num_mpz_t(), 8000);
    mpz_pow_ui(den.get_mpz_t(), exact.get_den_mpz_t(), 8000);
    // Half away from zero at the 20th place.
    mpz_class scaled = (num * mpz_class("100000000000000000000") * 2 + den) / (den * 2);
    char text[64];
    ASSERT_EQ(apmConvert(text, sizeof text, -1, 0, 1, result.v), 0);
    std::string digits = scaled.get_str();
    digits.insert(0, 21 - std::min<size_t>(21, digits.size()), '0');
    std::string expected =
        digits.substr(0, digits.size() - 20) + "." + digits.substr(digits.size() - 20);
    while (expected.back() == '0') expected.pop_back();
    EXPECT_EQ(text, expected);
}

// ---- The products the squarings rest on ----

// Products of long factors in both bases (long enough for columns of
// thousands of digits and for the factors kept off the stack), with runs of
// nines that push every column sum to its largest.
TEST(LongProducts, AgreeWithGmp) {
    std::mt19937_64 engine(77);
    auto digitsOfLength = [&engine](int length, bool nines) {
        std::string text(1, static_cast<char>('1' + engine() % 9));
        while (static_cast<int>(text.size()) < length)
            text += nines ? '9' : static_cast<char>('0' + engine() % 10);
        return text;
    };
    const int lengths[][2] = {{1, 4000},    {7, 300}, {257, 257}, {1000, 1000}, {3000, 2999},
                              {4500, 4500}, {9, 9},   {64, 65},   {520, 1}};
    for (const int16_t base : {int16_t{10}, int16_t{10000}}) {
        for (const auto& length : lengths) {
            for (bool nines : {false, true}) {
                const std::string a = digitsOfLength(length[0], nines);
                const std::string b = digitsOfLength(length[1], nines);
                Value x(a, base), y(b, base), product;
                ASSERT_EQ(apmMultiply(product.v, x.v, y.v), 0);
                const mpz_class exact = mpz_class(a, 10) * mpz_class(b, 10);
                EXPECT_EQ(textOf(product.v), exact.get_str())
                    << "base " << base << ", " << length[0] << " x " << length[1] << " digits";
                EXPECT_TRUE(apmIsNormal(product.v));
            }
        }
    }
}

}  // namespace
