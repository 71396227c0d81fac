// Products, quotients, remainders and comparisons against GMP's exact
// rationals on seeded random operands, in base 10 and base 10000 (quotients
// also in a few other bases). The seed is fixed, so a failure names its seed
// and case and reproduces run after run; every mismatch found here becomes a
// row of the unit tests' tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

using gmp_oracle::TextGenerator;
using gmp_oracle::TextShape;

constexpr uint64_t Seed = 20240612;

mpq_class exactOf(const std::string& text) {
    std::optional<mpq_class> exact = gmp_oracle::exactFromText(text);
    EXPECT_TRUE(exact.has_value()) << "not a number text: \"" << text << "\"";
    return exact.value_or(0);
}

std::string traceOf(int16_t base, int index, const std::string& a, const std::string& b,
                    int places = 0) {
    std::string trace = "seed " + std::to_string(Seed) + " base " + std::to_string(base) +
                        " case " + std::to_string(index) + ": a=\"" + a + "\" b=\"" + b + "\"";
    if (places > 0) trace += " places " + std::to_string(places);
    return trace;
}

// Operands of 1 to 40 digits, with the generator's runs of nines and zeros.
TextShape operandShape() {
    TextShape shape;
    shape.maxIntegerDigits = 20;
    shape.maxFractionDigits = 20;
    return shape;
}

// Divisors that stress the long division besides plain random ones: far
// below one (0.000...07), runs of nines and 1000...01 just below and above
// powers of the base, and powers themselves.
class DivisorGenerator {
  public:
    explicit DivisorGenerator(uint64_t seed)
        : texts_(seed, operandShape()), engine_(seed ^ 0x5DEECE66Dull) {}

    std::string next() {
        std::string text;
        switch (below(8)) {
            case 0:
                text = "0." + std::string(static_cast<size_t>(3 + below(30)), '0') +
                       randomDigits(1 + below(5));
                break;
            case 1:
                text = withPoint(std::string(static_cast<size_t>(1 + below(40)), '9'));
                break;
            case 2:
                text = withPoint("1" + std::string(static_cast<size_t>(below(38)), '0') + "1");
                break;
            case 3:
                text = withPoint("1" + std::string(static_cast<size_t>(below(39)), '0'));
                break;
            default:
                return texts_.next();
        }
        return below(3) == 0 ? "-" + text : text;
    }

  private:
    int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

    std::string randomDigits(int count) {
        std::string digits(1, static_cast<char>('1' + below(9)));
        while (static_cast<int>(digits.size()) < count)
            digits += static_cast<char>('0' + below(10));
        return digits;
    }

    // A point somewhere in the digits, or none.
    std::string withPoint(std::string digits) {
        if (below(2) == 0) return digits;
        digits.insert(static_cast<size_t>(below(static_cast<int>(digits.size()) + 1)), ".");
        return digits == "." ? "0" : digits;
    }

    TextGenerator texts_;
    std::mt19937_64 engine_;
};

class DifferentialArith : public ::testing::TestWithParam<int16_t> {};

TEST_P(DifferentialArith, ProductsAreExact) {
    const int16_t base = GetParam();
    TextGenerator texts(Seed + 1, operandShape());
    Value a, b, product;
    for (int i = 0; i < 10000; ++i) {
        const std::string textA = texts.next(), textB = texts.next();
        ASSERT_EQ(apmAssignString(a.v, textA.c_str(), base), 0) << textA;
        ASSERT_EQ(apmAssignString(b.v, textB.c_str(), base), 0) << textB;
        const mpq_class exact = exactOf(textA) * exactOf(textB);
        ASSERT_EQ(apmMultiply(product.v, a.v, b.v), 0) << traceOf(base, i, textA, textB);
        ASSERT_TRUE(apmIsNormal(product.v)) << traceOf(base, i, textA, textB);
        ASSERT_EQ(textOf(product.v), gmp_oracle::canonicalText(exact))
            << traceOf(base, i, textA, textB);
    }
}

TEST_P(DifferentialArith, SquaresAreExact) {
    const int16_t base = GetParam();
    TextGenerator texts(Seed + 2, operandShape());
    Value a, square;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = texts.next();
        ASSERT_EQ(apmAssignString(a.v, text.c_str(), base), 0) << text;
        const mpq_class exact = exactOf(text) * exactOf(text);
        ASSERT_EQ(apmMultiply(square.v, a.v, a.v), 0) << traceOf(base, i, text, text);
        ASSERT_EQ(textOf(square.v), gmp_oracle::canonicalText(exact))
            << traceOf(base, i, text, text);
    }
}

// ---- Long products: every split of the long-product method, beside GMP ----

// n random digits of the base, highest not zero, with runs of the top digit
// and of zeros (the carries and borrows of the halves' sums and differences).
std::vector<int16_t> longDigits(int32_t n, int16_t base, std::mt19937_64& engine) {
    std::vector<int16_t> digits(static_cast<size_t>(n));
    const auto draw = [&](uint64_t below) { return static_cast<int16_t>(engine() % below); };
    for (int32_t i = 0; i < n;) {
        const int32_t run = 1 + static_cast<int32_t>(engine() % 64);
        const int style = static_cast<int>(engine() % 4);
        for (int32_t k = 0; k < run && i < n; ++k, ++i) {
            const size_t at = static_cast<size_t>(i);
            digits[at] = style == 0   ? static_cast<int16_t>(base - 1)
                         : style == 1 ? int16_t{0}
                                      : draw(static_cast<uint64_t>(base));
        }
    }
    if (digits.back() == 0)
        digits.back() = static_cast<int16_t>(1 + draw(static_cast<uint64_t>(base - 1)));
    return digits;
}

// The integer of digits (least significant first) in base 10000 or 2..36.
mpz_class integerOf(const std::vector<int16_t>& digits, int16_t base) {
    std::string text;
    for (size_t i = digits.size(); i-- > 0;) {
        if (base == 10000) {
            const std::string group = std::to_string(digits[i]);
            text += std::string(4 - group.size(), '0') + group;
        } else {
            text += "0123456789abcdefghijklmnopqrstuvwxyz"[digits[i]];
        }
    }
    return mpz_class(text, base == 10000 ? 10 : base);
}

std::vector<int16_t> digitsOfInteger(const mpz_class& n, int16_t base) {
    std::vector<int16_t> digits;
    if (base == 10000) {
        const std::string text = n.get_str(10);
        for (size_t end = text.size(); end > 0; end = end >= 4 ? end - 4 : 0) {
            const size_t begin = end >= 4 ? end - 4 : 0;
            digits.push_back(static_cast<int16_t>(std::stoi(text.substr(begin, end - begin))));
        }
    } else {
        const std::string text = n.get_str(base);
        for (size_t i = text.size(); i-- > 0;)
            digits.push_back(static_cast<int16_t>(std::stoi(text.substr(i, 1), nullptr, base)));
    }
    return digits;
}

struct LongShape {
    int32_t a;  // digits of the base
    int32_t b;
};

// Around the switch to the long-product method and far above it, balanced
// and unbalanced (a factor cut into pieces, a last piece shorter than the
// rest), up to the longest product a value holds.
const LongShape longShapes[] = {
    {39, 39},     {40, 40},       {41, 41},       {47, 40},       {79, 79},
    {80, 81},     {160, 159},     {257, 255},     {1000, 999},    {1000, 501},
    {1000, 499},  {4000, 4000},   {8000, 7999},   {8000, 41},     {8000, 3999},
    {12000, 200}, {16384, 16383}, {20000, 12767}, {21844, 10923}, {30000, 2767},
};

class LongProducts : public ::testing::TestWithParam<int16_t> {};

// a × b into `product`, digit for digit as GMP multiplies the same integers.
void expectProduct(Value& product, const Value& a, const std::vector<int16_t>& da, const Value& b,
                   const std::vector<int16_t>& db, int16_t base) {
    ASSERT_EQ(apmMultiply(product.v, a.v, b.v), 0);
    EXPECT_EQ(digitsOf(product.v),
              digitsOfInteger(integerOf(da, base) * integerOf(db, base), base));
}

TEST_P(LongProducts, MatchGmpAroundAndAboveTheThreshold) {
    const int16_t base = GetParam();
    std::mt19937_64 engine(Seed + 11);
    Value product;
    for (const LongShape& shape : longShapes) {
        SCOPED_TRACE("seed " + std::to_string(Seed) + " base " + std::to_string(base) + " shape " +
                     std::to_string(shape.a) + " x " + std::to_string(shape.b));
        const std::vector<int16_t> da = longDigits(shape.a, base, engine);
        const std::vector<int16_t> db = longDigits(shape.b, base, engine);
        Value a(da, 0, 1, base), b(db, 0, -1, base);
        expectProduct(product, a, da, b, db, base);
        ASSERT_TRUE(apmIsNormal(product.v));
        EXPECT_EQ(product.v->sign, -1);
        // The factors in the other order, and the square of the longer one.
        expectProduct(product, b, db, a, da, base);
        if (2 * shape.a <= ApmMaxCount) expectProduct(product, a, da, a, da, base);
    }
}

// 1 0 0 ... 0 d: halves whose upper part is all zeros, so that the sum of
// the halves is shorter than the low product taken from their product.
TEST_P(LongProducts, SparseFactorsMatchGmp) {
    const int16_t base = GetParam();
    std::mt19937_64 engine(Seed + 12);
    Value product;
    for (const LongShape& shape : longShapes) {
        SCOPED_TRACE("shape " + std::to_string(shape.a) + " x " + std::to_string(shape.b));
        std::vector<int16_t> da(static_cast<size_t>(shape.a), 0);
        da.front() = static_cast<int16_t>(1 + engine() % static_cast<uint64_t>(base - 1));
        da.back() = 1;
        const std::vector<int16_t> db = longDigits(shape.b, base, engine);
        Value a(da, 0, 1, base), b(db, 0, 1, base);
        expectProduct(product, a, da, b, db, base);
        if (2 * shape.a <= ApmMaxCount) expectProduct(product, a, da, a, da, base);
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, LongProducts,
                         ::testing::Values(int16_t{10000}, int16_t{10}, int16_t{7}),
                         [](const auto& row) { return "base" + std::to_string(row.param); });

// The quotient rounded half away from zero to `places` decimal places.
mpq_class roundedQuotient(const mpq_class& dividend, const mpq_class& divisor, int places) {
    return exactOf(gmp_oracle::roundHalfAwayFromZero(dividend / divisor, places));
}

TEST_P(DifferentialArith, QuotientsAreRoundedHalfAwayFromZero) {
    const int16_t base = GetParam();
    TextGenerator dividends(Seed + 3, operandShape());
    DivisorGenerator divisors(Seed + 4);
    std::mt19937_64 placesDraw(Seed + 5);
    Value a, b, quotient;
    for (int i = 0; i < 50000; ++i) {
        const std::string textA = dividends.next(), textB = divisors.next();
        const int16_t places = static_cast<int16_t>(1 + placesDraw() % 40);
        ASSERT_EQ(apmAssignString(a.v, textA.c_str(), base), 0) << textA;
        ASSERT_EQ(apmAssignString(b.v, textB.c_str(), base), 0) << textB;
        const mpq_class exactA = exactOf(textA), exactB = exactOf(textB);
        const int16_t code = apmDivide(quotient.v, places, nullptr, a.v, b.v);
        if (exactB == 0) {
            ASSERT_EQ(code, ApmWarnDivideByZero) << traceOf(base, i, textA, textB, places);
            continue;
        }
        ASSERT_EQ(code, 0) << traceOf(base, i, textA, textB, places);
        ASSERT_TRUE(apmIsNormal(quotient.v)) << traceOf(base, i, textA, textB, places);
        ASSERT_EQ(textOf(quotient.v),
                  gmp_oracle::canonicalText(roundedQuotient(exactA, exactB, places)))
            << traceOf(base, i, textA, textB, places);
    }
}

TEST_P(DifferentialArith, RemainderCompletesTheQuotientExactly) {
    const int16_t base = GetParam();
    TextGenerator dividends(Seed + 6, operandShape());
    DivisorGenerator divisors(Seed + 7);
    std::mt19937_64 placesDraw(Seed + 8);
    Value a, b, quotient, remainder;
    for (int i = 0; i < 10000; ++i) {
        const std::string textA = dividends.next(), textB = divisors.next();
        const int16_t places = static_cast<int16_t>(1 + placesDraw() % 40);
        ASSERT_EQ(apmAssignString(a.v, textA.c_str(), base), 0) << textA;
        ASSERT_EQ(apmAssignString(b.v, textB.c_str(), base), 0) << textB;
        const mpq_class exactA = exactOf(textA), exactB = exactOf(textB);
        if (exactB == 0) continue;
        ASSERT_EQ(apmDivide(quotient.v, places, remainder.v, a.v, b.v), 0)
            << traceOf(base, i, textA, textB, places);
        ASSERT_TRUE(apmIsNormal(remainder.v)) << traceOf(base, i, textA, textB, places);
        ASSERT_EQ(remainder.v->base, base);
        const mpq_class q = exactOf(textOf(quotient.v)), r = exactOf(textOf(remainder.v));
        ASSERT_EQ(q, roundedQuotient(exactA, exactB, places))
            << traceOf(base, i, textA, textB, places);
        ASSERT_EQ(exactA, q * exactB + r) << traceOf(base, i, textA, textB, places);
    }
}

// Long operands of every shape the long division meets: divisors of one
// digit up to a few thousand, dividends up to a few thousand digits, places
// from one to a few hundred. Runs of nines and zeros, and divisors just above
// half a power of the base, make a quotient digit's estimate miss now and
// then.
class LongOperandGenerator {
  public:
    explicit LongOperandGenerator(uint64_t seed) : engine_(seed) {}

    std::string next(int mostDigits) {
        const int count = lengthUpTo(mostDigits);
        std::string digits;
        switch (below(6)) {
            case 0:  // just above half a power of the base, then nines
                digits = "5" + std::string(static_cast<size_t>(below(8)), '0');
                while (static_cast<int>(digits.size()) < count) digits += '9';
                break;
            case 1:
                digits = runs(count);
                break;
            default:
                digits = uniform(count);
        }
        digits.resize(static_cast<size_t>(count));
        const std::string sign = below(3) == 0 ? "-" : "";
        switch (below(3)) {
            case 0:
                return sign + digits;
            case 1: {
                const size_t point = static_cast<size_t>(below(count + 1));
                return sign + digits.substr(0, point) + "." + digits.substr(point);
            }
            default:  // below one, often far below
                return sign + "0." + std::string(static_cast<size_t>(below(40)), '0') + digits;
        }
    }

    int places() { return 1 + lengthUpTo(300); }
    int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

  private:
    // Spread over the orders of magnitude: as many short ones as long ones.
    int lengthUpTo(int most) {
        const double fraction = static_cast<double>(engine_() % 10001) / 10000.0;
        return std::max(1, static_cast<int>(std::pow(static_cast<double>(most), fraction)));
    }

    std::string uniform(int count) {
        std::string digits(1, static_cast<char>('1' + below(9)));
        while (static_cast<int>(digits.size()) < count)
            digits += static_cast<char>('0' + below(10));
        return digits;
    }

    // Runs of nines, of zeros and of random digits, the first digit not zero.
    std::string runs(int count) {
        std::string digits(1, static_cast<char>('1' + below(9)));
        while (static_cast<int>(digits.size()) < count) {
            const size_t run = static_cast<size_t>(1 + below(60));
            const int kind = below(3);
            if (kind == 2) {
                digits += uniform(static_cast<int>(run));
            } else {
                digits += std::string(run, kind == 0 ? '9' : '0');
            }
        }
        return digits;
    }

    std::mt19937_64 engine_;
};

TEST_P(DifferentialArith, LongQuotientsAndRemaindersOfEveryShape) {
    const int16_t base = GetParam();
    LongOperandGenerator operands(Seed + 11 + static_cast<uint64_t>(base));
    Value a, b, quotient, remainder;
    const int64_t correctionsBefore = apmDivideCorrections();
    int64_t quotientDigits = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string textA = operands.next(4000), textB = operands.next(2500);
        const int16_t places = static_cast<int16_t>(operands.places());
        // Remainders cost a long product, so they come with shorter operands.
        const bool withRemainder = textA.size() + textB.size() < 1200 && operands.below(3) == 0;
        ASSERT_EQ(apmAssignString(a.v, textA.c_str(), base), 0) << textA;
        ASSERT_EQ(apmAssignString(b.v, textB.c_str(), base), 0) << textB;
        const mpq_class exactA = exactOf(textA), exactB = exactOf(textB);
        const std::string trace = traceOf(base, i, textA, textB, places);
        ASSERT_EQ(apmDivide(quotient.v, places, withRemainder ? remainder.v : nullptr, a.v, b.v), 0)
            << trace;
        ASSERT_TRUE(apmIsNormal(quotient.v)) << trace;
        const std::string text = textOf(quotient.v);
        ASSERT_EQ(text, gmp_oracle::canonicalText(roundedQuotient(exactA, exactB, places)))
            << trace;
        quotientDigits += static_cast<int64_t>(text.size());
        if (withRemainder) {
            ASSERT_TRUE(apmIsNormal(remainder.v)) << trace;
            ASSERT_EQ(exactA, exactOf(text) * exactB + exactOf(textOf(remainder.v))) << trace;
        }
    }
    // The estimate from the leading digits misses rarely, but it does miss:
    // the corrections ran, and far below once per hundred quotient digits.
    const int64_t corrections = apmDivideCorrections() - correctionsBefore;
    EXPECT_GE(corrections, 5);
    EXPECT_LT(corrections * 100, quotientDigits);
}

// Exact quotients whose last place, one beyond those asked for, is 4 or 5
// and the places after it 0: the rounding turns on that place, so a quotient
// developed one unit too large or too small at its last digit rounds the
// wrong way.
TEST_P(DifferentialArith, ExactQuotientsOnTheRoundingEdgeAreRoundedRight) {
    const int16_t base = GetParam();
    LongOperandGenerator operands(Seed + 15 + static_cast<uint64_t>(base));
    Value a, b, quotient;
    for (int i = 0; i < 2000; ++i) {
        const std::string textB = operands.next(1500);
        const mpq_class exactB = exactOf(textB);
        const int places = operands.below(60) + 1;
        std::string digits = std::to_string(1 + operands.below(999999));
        for (int d = 0; d < places; ++d) digits += static_cast<char>('0' + operands.below(10));
        digits += operands.below(2) == 0 ? "4" : "5";
        mpq_class x(mpz_class(digits),
                    mpz_class("1" + std::string(static_cast<size_t>(places) + 1, '0')));
        x.canonicalize();
        if (operands.below(2) == 0) x = -x;
        const std::string textA = gmp_oracle::canonicalText(x * exactB);
        ASSERT_EQ(apmAssignString(a.v, textA.c_str(), base), 0) << textA;
        ASSERT_EQ(apmAssignString(b.v, textB.c_str(), base), 0) << textB;
        const std::string trace = traceOf(base, i, textA, textB, places);
        ASSERT_EQ(apmDivide(quotient.v, static_cast<int16_t>(places), nullptr, a.v, b.v), 0)
            << trace;
        ASSERT_EQ(textOf(quotient.v), gmp_oracle::canonicalText(roundedQuotient(x, 1, places)))
            << trace;
    }
}

// Rounding as the library does it in any base: floor(B/2) units of the first
// dropped place added to the magnitude, then the cut. For an even base that
// is half away from zero.
mpq_class roundedInBase(const mpq_class& value, int places, int base) {
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), static_cast<unsigned long>(base),
                  static_cast<unsigned long>(places));
    const mpq_class half(base / 2, mpz_class(scale * base));
    const mpq_class scaled = (abs(value) + half) * mpq_class(scale);
    const mpz_class units = scaled.get_num() / scaled.get_den();
    mpq_class rounded(units, scale);
    rounded.canonicalize();
    return value < 0 ? mpq_class(-rounded) : rounded;
}

// The other bases are divided in the base itself, digit estimates and
// add-backs included.
TEST(DifferentialOtherBases, QuotientsAndRemaindersInTheirOwnBase) {
    for (int16_t base : {int16_t{2}, int16_t{3}, int16_t{7}, int16_t{16}, int16_t{36}}) {
        TextShape shape = operandShape();
        shape.base = base;
        TextGenerator dividends(Seed + 12 + static_cast<uint64_t>(base), shape);
        TextGenerator divisors(Seed + 13 + static_cast<uint64_t>(base), shape);
        std::mt19937_64 draw(Seed + 14);
        Value a, b, quotient, remainder;
        for (int i = 0; i < 3000; ++i) {
            const std::string textA = dividends.next(), textB = divisors.next();
            const int16_t places = static_cast<int16_t>(1 + draw() % 40);
            ASSERT_EQ(apmAssignString(a.v, textA.c_str(), base), 0) << textA;
            ASSERT_EQ(apmAssignString(b.v, textB.c_str(), base), 0) << textB;
            const mpq_class exactA = *gmp_oracle::exactFromText(textA, base);
            const mpq_class exactB = *gmp_oracle::exactFromText(textB, base);
            const std::string trace = traceOf(base, i, textA, textB, places);
            if (exactB == 0) {
                ASSERT_EQ(apmDivide(quotient.v, places, nullptr, a.v, b.v), ApmWarnDivideByZero)
                    << trace;
                continue;
            }
            const bool withRemainder = i % 4 == 0;
            ASSERT_EQ(
                apmDivide(quotient.v, places, withRemainder ? remainder.v : nullptr, a.v, b.v), 0)
                << trace;
            const mpq_class q = roundedInBase(exactA / exactB, places, base);
            ASSERT_EQ(textOf(quotient.v), gmp_oracle::canonicalText(q, base)) << trace;
            if (withRemainder) {
                const mpq_class r = *gmp_oracle::exactFromText(textOf(remainder.v), base);
                ASSERT_EQ(exactA, q * exactB + r) << trace;
            }
        }
    }
}

// Pairs that are often equal or one unit apart, written in different layouts.
std::string relatedText(const std::string& blankedText, std::mt19937_64& engine) {
    const size_t first = blankedText.find_first_not_of(" \t");
    const size_t last = blankedText.find_last_not_of(" \t");
    const std::string text = blankedText.substr(first, last - first + 1);
    switch (engine() % 4) {
        case 0:
            return text.find('.') == std::string::npos ? text + ".000" : text + "00";
        case 1: {
            size_t digit = text.find_last_of("0123456789");
            std::string other = text;
            if (digit != std::string::npos)
                other[digit] = other[digit] == '9' ? '8' : static_cast<char>(other[digit] + 1);
            return other;
        }
        default:
            return "";
    }
}

TEST_P(DifferentialArith, ComparisonsAgreeWithGmp) {
    const int16_t base = GetParam();
    TextGenerator texts(Seed + 9, operandShape());
    std::mt19937_64 engine(Seed + 10);
    Value a, b;
    for (int i = 0; i < 10000; ++i) {
        const std::string textA = texts.next();
        std::string textB = relatedText(textA, engine);
        if (textB.empty()) textB = texts.next();
        ASSERT_EQ(apmAssignString(a.v, textA.c_str(), base), 0) << textA;
        ASSERT_EQ(apmAssignString(b.v, textB.c_str(), base), 0) << textB;
        const int expected = cmp(exactOf(textA), exactOf(textB));
        const int16_t order = apmCompare(a.v, b.v);
        ASSERT_EQ(apmLastError, 0) << traceOf(base, i, textA, textB);
        ASSERT_EQ(order, (expected > 0) - (expected < 0)) << traceOf(base, i, textA, textB);
    }
}

// An operand at the far ends of the 16-bit counts, in normal form.
struct FarOperand {
    std::vector<int16_t> digits;  // least significant first
    int16_t dp = 0;
    int16_t sign = 1;
};

// Long integers, long fractions and values of the full 32767 digits, so that
// many pairs span more positions than a value holds; and partners that are
// equal, negated, or one unit apart in the first or the last place.
class FarOperandGenerator {
  public:
    FarOperandGenerator(uint64_t seed, int16_t base) : engine_(seed), base_(base) {}

    FarOperand next() {
        int32_t integerDigits = 0, places = 0;
        switch (below(4)) {
            case 0:
                integerDigits = 16000 + below(16768);
                places = below(32768 - integerDigits < 2001 ? 32768 - integerDigits : 2001);
                break;
            case 1:
                places = 16000 + below(16768);
                integerDigits = below(32768 - places < 2001 ? 32768 - places : 2001);
                break;
            case 2:
                integerDigits = below(32768);
                places = 32767 - integerDigits;
                break;
            default:
                break;  // zero, of either sign
        }
        FarOperand x;
        x.digits = digits(integerDigits + places);
        x.dp = static_cast<int16_t>(places);
        x.sign = below(2) == 0 ? int16_t{-1} : int16_t{1};
        if (integerDigits > 0 && x.digits.back() == 0) x.digits.back() = 1;
        if (places > 0 && x.digits.front() == 0) x.digits.front() = 1;
        return x;
    }

    FarOperand relatedTo(FarOperand x) {
        switch (below(5)) {
            case 0:
                x.sign = static_cast<int16_t>(-x.sign);
                break;
            case 1:
                if (!x.digits.empty()) nudge(x, 0);
                break;
            case 2:
                if (!x.digits.empty()) nudge(x, x.digits.size() - 1);
                break;
            case 3:
                if (x.digits.size() < 32767) {  // one place more, a little further from zero
                    x.digits.insert(x.digits.begin(), static_cast<int16_t>(1 + below(base_ - 1)));
                    ++x.dp;
                }
                break;
            default:
                break;  // equal
        }
        return x;
    }

  private:
    int32_t below(int32_t n) { return static_cast<int32_t>(engine_() % static_cast<uint64_t>(n)); }

    // Uniform digits, runs of the top digit, or zeros with a few digits among them.
    std::vector<int16_t> digits(int32_t count) {
        const int32_t style = below(3);
        std::vector<int16_t> out(static_cast<size_t>(count), 0);
        for (int16_t& d : out) {
            if (style == 0) d = static_cast<int16_t>(below(base_));
            if (style == 1) d = static_cast<int16_t>(base_ - 1);
            if (style == 2 && below(1000) == 0) d = static_cast<int16_t>(below(base_));
        }
        return out;
    }

    // One unit up or down in the given slot, kept a digit and kept in normal
    // form: the last fraction digit and the top integer digit stay non-zero.
    void nudge(FarOperand& x, size_t slot) {
        int16_t& d = x.digits[slot];
        const bool lastPlace = slot == 0 && x.dp > 0;
        const bool topInteger =
            slot + 1 == x.digits.size() && x.digits.size() > static_cast<size_t>(x.dp);
        const int16_t lowest = lastPlace || topInteger ? int16_t{1} : int16_t{0};
        const bool down = d == base_ - 1 || (d > lowest && below(2) == 0);
        d = static_cast<int16_t>(down ? d - 1 : d + 1);
    }

    std::mt19937_64 engine_;
    int16_t base_;
};

// The operand's number as an integer and a power of ten to divide it by.
struct ScaledInteger {
    mpz_class integer;
    size_t tenths;
};

ScaledInteger exactScaledOf(const FarOperand& x, int16_t base) {
    const int width = base == 10 ? 1 : 4;
    std::string text = "0";
    for (auto d = x.digits.rbegin(); d != x.digits.rend(); ++d) {
        const std::string digit = std::to_string(*d);
        text += std::string(static_cast<size_t>(width) - digit.size(), '0') + digit;
    }
    mpz_class integer(text, 10);
    if (x.sign < 0) integer = -integer;
    return {integer, static_cast<size_t>(x.dp) * static_cast<size_t>(width)};
}

// GMP takes the exponent as an unsigned long, 32 bits wide on Windows.
mpz_class powerOfTen(size_t exponent) {
    if (!std::in_range<unsigned long>(exponent))
        throw std::length_error("power of ten beyond GMP's exponent");
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(exponent));
    return power;
}

// Compares the two numbers on the finer of their two scales.
int orderOf(const ScaledInteger& a, const ScaledInteger& b) {
    mpz_class scaledA = a.integer, scaledB = b.integer;
    if (a.tenths < b.tenths) {
        scaledA *= powerOfTen(b.tenths - a.tenths);
    } else {
        scaledB *= powerOfTen(a.tenths - b.tenths);
    }
    const int order = cmp(scaledA, scaledB);
    return (order > 0) - (order < 0);
}

TEST_P(DifferentialArith, FarRangeComparisonsAgreeWithGmp) {
    const int16_t base = GetParam();
    FarOperandGenerator operands(Seed + 11, base);
    std::mt19937_64 engine(Seed + 12);
    for (int i = 0; i < 200; ++i) {
        const FarOperand x = operands.next();
        const FarOperand y = engine() % 2 == 0 ? operands.relatedTo(x) : operands.next();
        Value a(x.digits, x.dp, x.sign, base), b(y.digits, y.dp, y.sign, base);
        ASSERT_NE(a.v, nullptr);
        ASSERT_NE(b.v, nullptr);
        const std::string trace = "seed " + std::to_string(Seed) + " base " + std::to_string(base) +
                                  " far case " + std::to_string(i);
        const int expected = orderOf(exactScaledOf(x, base), exactScaledOf(y, base));
        const int16_t order = apmCompare(a.v, b.v);
        ASSERT_EQ(apmLastError, 0) << trace;
        ASSERT_EQ(order, expected) << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, DifferentialArith, ::testing::Values(int16_t{10}, int16_t{10000}),
                         [](const auto& row) { return "base" + std::to_string(row.param); });

}  // namespace
