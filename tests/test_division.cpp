// Long division: rounded quotients, divisors below 1/B, the remainder
// identity, the rare add-back step, zero operands, the reciprocal, division
// of a digit array by a small integer, and failures that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

// The oracle's result is dereferenced unchecked, so pass text it can read as a number. Working in
// exact rationals means no comparison below is blurred by rounding.
mpq_class exactOf(const std::string& text) { return *gmp_oracle::exactFromText(text); }

// The quotient rounded half away from zero, as the number it is.
mpq_class roundedQuotient(const std::string& dividend, const std::string& divisor, int places) {
    // The divisor must not be zero, as a rational division by zero aborts in GMP. The rounded text
    // is read back into a number, so callers compare values and not spellings such as 2 and 2.00.
    const mpq_class exact = exactOf(dividend) / exactOf(divisor);
    return exactOf(gmp_oracle::roundHalfAwayFromZero(exact, places));
}

// Places count decimal digits, also in base 10000, so one expected text serves for both bases.
struct QuotientCase {
    const char* name;
    const char* dividend;
    const char* divisor;
    int16_t places;
    const char* quotient;
};

// The second tuple member is the base the row runs in.
class Divide : public ::testing::TestWithParam<std::tuple<QuotientCase, int16_t>> {};

TEST_P(Divide, GivesTheQuotientRoundedHalfAwayFromZeroInNormalForm) {
    const auto& [c, base] = GetParam();
    Value dividend(c.dividend, base), divisor(c.divisor, base), quotient;
    // A null remainder means that none is wanted.
    ASSERT_EQ(apmDivide(quotient.v, c.places, nullptr, dividend.v, divisor.v), 0);
    EXPECT_EQ(apmLastError, 0);
    // Comparing the text also catches trailing zeros and a minus sign on zero: 7 / 2 to 20 places
    // must read 3.5, and -0.004 / 1 to 2 places must read 0.
    EXPECT_EQ(textOf(quotient.v), c.quotient);
    EXPECT_EQ(quotient.v->base, base);
    EXPECT_TRUE(apmIsNormal(quotient.v));
    EXPECT_TRUE(apmIsNormal(dividend.v));
    EXPECT_TRUE(apmIsNormal(divisor.v));
    // Checks the row against the oracle without using the library's result, so a mistyped
    // expectation can be told from a wrong division.
    EXPECT_EQ(roundedQuotient(c.dividend, c.divisor, c.places), exactOf(c.quotient)) << "row check";
}

// Ties decide some rows: 1 / -8 is -0.125, which becomes -0.13 at two places. In base 10000, 2 / 3
// to six places ends in the middle of the second group of four decimals, so rounding has to work
// inside a digit of the base.
constexpr QuotientCase quotientCases[] = {
    {"one_third", "1", "3", 20, "0.33333333333333333333"},
    {"two_thirds_round_up", "2", "3", 20, "0.66666666666666666667"},
    {"negative_rounds_away_from_zero", "-2", "3", 20, "-0.66666666666666666667"},
    {"twenty_two_sevenths", "22", "7", 20, "3.14285714285714285714"},
    {"negative_divisor_half_rounds_away", "1", "-8", 2, "-0.13"},
    {"one_place_down", "1", "7", 1, "0.1"},
    {"one_place_up", "2", "3", 1, "0.7"},
    {"trailing_zeros_go", "7", "2", 20, "3.5"},
    {"divisor_one_half", "1", "0.5", 20, "2"},
    {"divisor_one_thousandth", "123.456", "0.001", 20, "123456"},
    {"divisor_with_more_places", "1", "0.7", 20, "1.42857142857142857143"},
    {"divisor_above_one_with_places", "1", "1.5", 20, "0.66666666666666666667"},
    {"odd_places_in_a_group", "1", "3", 7, "0.3333333"},
    {"rounding_inside_a_group", "2", "3", 6, "0.666667"},
    {"long_dividend_short_divisor", "12345678901234567890.123", "7", 5,
     "1763668414462081127.16043"},
    {"dividend_with_many_places", "0.00000000000000000001", "3", 25, "0.0000000000000000000033333"},
    {"quotient_rounds_to_zero", "-0.004", "1", 2, "0"},
    {"top_digit_of_divisor_is_the_largest", "1", "9999", 12, "0.000100010001"},
    {"divisor_just_above_a_power", "1", "10001", 12, "0.000099990001"},
    // Divisors below 1/B: their top zero digits must still leave a guard place.
    {"divisor_seven_hundredths", "1", "0.07", 20, "14.28571428571428571429"},
    {"divisor_three_thousandths", "1", "0.003", 20, "333.33333333333333333333"},
    {"both_below_one_over_the_base", "0.05", "0.0007", 5, "71.42857"},
    {"divisor_below_a_packed_place", "1", "0.00007", 20, "14285.71428571428571428571"},
    {"divisor_three_hundred_thousandths", "1", "0.00003", 20, "33333.33333333333333333333"},
    {"tiny_divisor_many_places", "1", "0.000000007", 30,
     "142857142.857142857142857142857142857143"},
    {"huge_quotient_from_tiny_divisor", "99999999", "0.00000007", 3, "1428571414285714.286"},
    // Found by the differential test while G did not count the top zeros.
    {"differential_tiny_divisor_ten_places", "00007060400.0030", "0.000000814", 10,
     "8673710077395.5773955774"},
    {"differential_long_dividend_tiny_divisor", "+09600000800030000990.0908080",
     "0.0000000000000000045", 7, "2133333511117777997797957333333333333.3333333"},
    {"differential_negatives_tiny_divisor", "-602.830", "-0.00000004991", 32,
     "12078341013.82488479262672811059907834101382"},
};

// Combine runs each row once in base 10 and once in base 10000.
INSTANTIATE_TEST_SUITE_P(Quotients, Divide,
                         ::testing::Combine(::testing::ValuesIn(quotientCases),
                                            ::testing::Values(int16_t{10}, int16_t{10000})),
                         [](const auto& info) {
                             // Test names must be unique within the suite, and the row name alone
                             // would occur twice, hence the base as a suffix.
                             return std::string(std::get<0>(info.param).name) + "_base" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(DivideByItself, GivesOneAlsoWithOneHandleForBoth) {
    for (int16_t base : {int16_t{10}, int16_t{10000}}) {
        for (const char* text : {"7", "-0.0003", "123456789.987654321", "0.5"}) {
            // y holds the same number under a second handle, so equal operands are tried both
            // shared and separate. Sharing a handle between the two operands is allowed, unlike
            // sharing one with a result.
            Value x(text, base), y(text, base), quotient;
            ASSERT_EQ(apmDivide(quotient.v, 20, nullptr, x.v, x.v), 0) << text;
            EXPECT_EQ(textOf(quotient.v), "1") << text;
            ASSERT_EQ(apmDivide(quotient.v, 3, nullptr, x.v, y.v), 0) << text;
            EXPECT_EQ(textOf(quotient.v), "1") << text;
        }
    }
}

TEST(DivideBase16, PlacesAreDigitsOfTheBase) {
    // In base 16 a third is 0.5555..., because 5/15 is 1/3. Four places therefore mean four
    // hexadecimal digits, and the next digit, 5, is below 8 and rounds down.
    Value one("1", 16), three("3", 16), quotient;
    ASSERT_EQ(apmDivide(quotient.v, 4, nullptr, one.v, three.v), 0);
    EXPECT_EQ(textOf(quotient.v), "0.5555");
    ASSERT_EQ(apmDivide(quotient.v, 3, nullptr, three.v, one.v), 0);
    EXPECT_EQ(textOf(quotient.v), "3");
}

TEST(DivideZeros, ZeroDivisorWarnsAndGivesZeroInTheDividendsBase) {
    for (const char* text : {"5", "0"}) {
        // Both results start with a minus sign, digits and base 10, so anything the division
        // forgets to reset shows up below. The text 0 covers 0 / 0, which has to warn as well.
        Value dividend(text, 10000), zero("0", 10000), quotient("-3.5"), remainder("-8");
        HookCounter hook;
        EXPECT_EQ(apmDivide(quotient.v, 20, remainder.v, dividend.v, zero.v), ApmWarnDivideByZero);
        EXPECT_EQ(apmLastError, ApmWarnDivideByZero);
        EXPECT_EQ(hookCalls, 1) << "the warning is reported";
        // The remainder becomes zero too, even for 5 / 0; the identity of dividend, quotient and
        // remainder does not apply here.
        for (APM v : {quotient.v, remainder.v}) {
            EXPECT_EQ(v->length, 0);
            EXPECT_EQ(v->dp, 0);
            EXPECT_EQ(v->base, 10000);
            EXPECT_EQ(v->sign, 1) << "no stale sign on the zero";
        }
    }
}

TEST(DivideZeros, ZeroDividendGivesZeroWithoutAReport) {
    // The quotient starts negative and in base 10000, so base 10 and sign 1 afterwards must come
    // from the division. The dividend is spelled with a minus sign, which must not reach the
    // result.
    Value zero("-0.000"), five("5"), quotient("-3.5", 10000);
    HookCounter hook;
    EXPECT_EQ(apmDivide(quotient.v, 20, nullptr, zero.v, five.v), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(quotient.v->length, 0);
    EXPECT_EQ(quotient.v->base, 10);
    EXPECT_EQ(quotient.v->sign, 1);
    EXPECT_TRUE(apmIsNormal(quotient.v));
}

// The base is part of the row here, and quotient times divisor plus remainder must equal the
// dividend exactly.
struct RemainderCase {
    const char* name;
    const char* dividend;
    const char* divisor;
    int16_t places;
    int16_t base;
    const char* quotient;
    const char* remainder;
};

class DivideWithRemainder : public ::testing::TestWithParam<RemainderCase> {};

TEST_P(DivideWithRemainder, RemainderIsDividendLessQuotientTimesDivisor) {
    const RemainderCase& c = GetParam();
    // The remainder starts at 77, in a base that differs from some rows, to show that its old
    // content and base are replaced.
    Value dividend(c.dividend, c.base), divisor(c.divisor, c.base), quotient, remainder("77");
    ASSERT_EQ(apmDivide(quotient.v, c.places, remainder.v, dividend.v, divisor.v), 0);
    EXPECT_EQ(textOf(quotient.v), c.quotient);
    // The remainder belongs to the rounded quotient, so its sign can differ from the dividend's: 2
    // / 3 to one place gives 0.7, and 2 - 0.7 * 3 = -0.1.
    EXPECT_EQ(textOf(remainder.v), c.remainder);
    EXPECT_EQ(remainder.v->base, c.base);
    EXPECT_TRUE(apmIsNormal(remainder.v));
    EXPECT_EQ(exactOf(c.dividend), exactOf(c.quotient) * exactOf(c.divisor) + exactOf(c.remainder))
        << "row check";
}

INSTANTIATE_TEST_SUITE_P(
    Remainders, DivideWithRemainder,
    ::testing::Values(
        RemainderCase{"exact_quotient_leaves_nothing", "7", "2", 1, 10, "3.5", "0"},
        RemainderCase{"rounded_down_leaves_a_positive_rest", "1", "3", 2, 10, "0.33", "0.01"},
        RemainderCase{"rounded_up_leaves_a_negative_rest", "2", "3", 1, 10, "0.7", "-0.1"},
        RemainderCase{"negative_dividend", "-1", "3", 2, 10, "-0.33", "-0.01"},
        RemainderCase{"negative_divisor", "1", "-3", 2, 10, "-0.33", "0.01"},
        RemainderCase{"packed_decimal_places", "10", "3", 5, 10000, "3.33333", "0.00001"},
        RemainderCase{"divisor_below_one_over_the_base", "1", "0.07", 20, 10,
                      "14.28571428571428571429", "-0.0000000000000000000003"},
        RemainderCase{"packed_tiny_divisor", "1", "0.00007", 3, 10000, "14285.714", "0.00000002"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DivideWithRemainder, ZeroDividendGivesZeroRemainder) {
    // Both results start at 1, so a shortcut for the zero dividend that skips either of them is
    // noticed.
    Value zero("0"), three("3"), quotient("1"), remainder("1");
    ASSERT_EQ(apmDivide(quotient.v, 5, remainder.v, zero.v, three.v), 0);
    EXPECT_EQ(remainder.v->length, 0);
    EXPECT_EQ(quotient.v->length, 0);
}

// Replays the long division's digit estimates on exact integers and counts
// the steps where the corrected estimate is still one too large, that is,
// where the divisor must be added back. The layout is the library's: the
// quotient has G + 1 digits, the divisor lies one position up in T digits.
int countAddBacks(APM dividend, APM divisor, int places) {
    // Neither operand may be zero, and both must share this base. An empty divisor would make the
    // search for its top digit read before the array, so callers filter zeros out first.
    const int base = dividend->base;
    const mpz_class b = base;
    // Gives B to the power n; n must not be negative, as the cast would turn it into a huge
    // exponent.
    auto power = [&](int n) {
        mpz_class p;
        mpz_pow_ui(p.get_mpz_t(), b.get_mpz_t(), static_cast<unsigned long>(n));
        return p;
    };
    // Digits are stored lowest first, so the sum runs from the top down: {5, 2, 1} in base 10
    // becomes 125.
    auto integerOf = [&](const int16_t* digits, int count) {
        mpz_class x = 0;
        for (int i = count - 1; i >= 0; --i) x = x * b + digits[i];
        return x;
    };
    // Position 0 is the lowest digit, and positions above the number's top give 0.
    auto digitOf = [&](const mpz_class& x, int i) {
        mpz_class d = (x / power(i)) % b;
        return static_cast<int64_t>(d.get_si());
    };
    // nb becomes the divisor's length without its top zero digits. The scan ends because a nonzero
    // divisor has a nonzero digit.
    int nb = divisor->length;
    while (divisor->digits[nb - 1] == 0) --nb;
    // A divisor 0.003 held in base 10 as {3, 0, 0} has nb = 1 and z = 2.
    const int z = divisor->length - nb;
    // Converts decimal places to digits of the base, rounding up: 5 places need 2 groups of four
    // decimals.
    const int wanted = base == 10000 ? (places + 3) / 4 : places;
    const int integerA = dividend->length - dividend->dp, integerB = divisor->length - divisor->dp;
    // The 1 is the guard place, and z makes up for the divisor's top zeros. For 1 / 0.003 to 20
    // places in base 10 this gives 20 + 1 + 1 + 2 = 24. Taking at least the dividend's length
    // keeps the shift of the dividend below from going negative.
    const int g =
        std::max<int>(wanted + std::max(0, integerA - integerB) + 1 + z, dividend->length);
    // The extra position gives even a one-digit divisor two digits, which the estimate needs for
    // d1 and d2.
    const int t = nb + 1, m = g + t;

    // Moves the dividend's top digit to position m - 1. The first window is then smaller than B
    // times the divisor, so the first quotient digit fits in one digit.
    mpz_class u = integerOf(dividend->digits, dividend->length) * power(m - dividend->length);
    mpz_class v = integerOf(divisor->digits, nb) * b;
    // Scaling both numbers leaves the quotient as it is but lifts the divisor's top digit to at
    // least B / 2, which keeps the estimates close. A top digit 3 in base 10 gives factor 10 / 4 =
    // 2, and (3 + 1) * 2 <= 10 shows that no extra digit appears.
    const int factor = base / (divisor->digits[nb - 1] + 1);
    u *= factor;
    v *= factor;
    const int64_t d1 = digitOf(v, t - 1), d2 = digitOf(v, t - 2);
    int addBacks = 0;
    // One quotient digit per step, highest first, which makes g + 1 steps.
    for (int k = g; k >= 0; --k) {
        // What is left of u is below v times B to the power k + 1, so the window has at most t + 1
        // digits.
        const mpz_class window = u / power(k);
        const int64_t top = digitOf(window, t);
        const int64_t n = top * base + digitOf(window, t - 1);
        // When the top digits are equal, n / d1 would reach B or more, so the largest digit is
        // taken instead. The loop below then lowers q while the divisor's second digit proves it
        // too large.
        int64_t q = top == d1 ? base - 1 : n / d1;
        while (d2 * q > (n - q * d1) * base + digitOf(window, t - 2)) --q;
        // For divisor 588 in base 10, v is 5880. A window of 41000 gives 41 / 5 = 8; 8 * 8 > 10
        // lowers it to 7, and 7 * 8 <= 60 keeps it there. The true digit is 6, so this step needs
        // the add-back.
        const mpz_class exact = window / v;
        EXPECT_TRUE(exact == q || exact + 1 == q) << "estimate off by more than one";
        if (exact != q) ++addBacks;
        // Subtracts with the true digit, not the estimate, so the rest stays nonnegative and below
        // the divisor's multiple for the next step.
        u -= exact * v * power(k);
    }
    return addBacks;
}

struct AddBackCase {
    const char* name;
    const char* dividend;
    const char* divisor;
    int16_t places;
    int16_t base;
};

// Rows carry no expected quotient; the oracle supplies it.
class DivideAddBack : public ::testing::TestWithParam<AddBackCase> {};

// Operands found by the search below; kept so that the add-back stays tested
// whatever the generator draws.
TEST_P(DivideAddBack, StepThatAddsTheDivisorBackGivesTheCorrectQuotient) {
    const AddBackCase& c = GetParam();
    Value dividend(c.dividend, c.base), divisor(c.divisor, c.base), quotient, remainder;
    // A row that no longer reaches the add-back would pass without testing it, so the replay has
    // to confirm it first.
    ASSERT_GE(countAddBacks(dividend.v, divisor.v, c.places), 1) << "no longer an add-back case";
    ASSERT_EQ(apmDivide(quotient.v, c.places, remainder.v, dividend.v, divisor.v), 0);
    EXPECT_EQ(exactOf(textOf(quotient.v)), roundedQuotient(c.dividend, c.divisor, c.places));
    // Uses the library's own quotient, so the remainder is checked against the value actually
    // returned.
    EXPECT_EQ(exactOf(c.dividend),
              exactOf(textOf(quotient.v)) * exactOf(c.divisor) + exactOf(textOf(remainder.v)));
}

// Whether a step needs the add-back depends on the digits in the given base and on the number of
// places, so changing either can make a row useless.
INSTANTIATE_TEST_SUITE_P(
    AddBacks, DivideAddBack,
    ::testing::Values(
        AddBackCase{"negative_by_negative", "-04727444197368562373.072123", "-987967514449.9570241",
                    36, 10},
        AddBackCase{"dividend_below_one", ".18", "+43917.75965718981", 33, 10},
        AddBackCase{"nines_in_the_dividend", "91996364699999999499.19999998", "968.", 37, 10},
        AddBackCase{"few_places", "+9094687549.19247025", "-7442778077799.716899492840954", 2, 10},
        AddBackCase{"divisor_below_one", "-0451300062165.4912822637989", ".110787280337", 22, 10},
        AddBackCase{"packed_one_digit_dividend", "-9", "40000000020.00085031", 38, 10000},
        AddBackCase{"packed_integer_quotient", "004600000000.000008800", "+00400.0000007", 7,
                    10000},
        AddBackCase{"packed_divisor_near_ten", "93919999099999939", "+9.99999999999299", 37, 10000},
        AddBackCase{"packed_divisor_below_one", "10", "000.500000007", 24, 10000},
        AddBackCase{"packed_nines_by_nines", "-9459999999.4795928992999999", "999.99999999999", 33,
                    10000},
        AddBackCase{"packed_negative_divisor", "+.9", "-00300000.00060000", 12, 10000},
        AddBackCase{"packed_tiny_dividend", "+.006", "-4000000010000.503000091000020", 29, 10000},
        AddBackCase{"packed_zero_groups", "-00010000000000004.030000004405000130",
                    "80000000005025.0", 39, 10000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DivideAddBackSearch, RandomOperandsThatNeedTheAddBackAreDividedCorrectly) {
    // A fixed seed makes each run draw the same operands; adding the base gives the two bases
    // different sequences.
    constexpr uint64_t seed = 7031;
    for (int16_t base : {int16_t{10}, int16_t{10000}}) {
        gmp_oracle::TextShape shape;
        shape.maxIntegerDigits = 20;
        shape.maxFractionDigits = 20;
        shape.blanksAround = false;
        gmp_oracle::TextGenerator texts(seed + static_cast<uint64_t>(base), shape);
        int found = 0;
        // Stops at 20 hits to save time, and at 40000 draws so that the loop ends even when hits
        // are scarce.
        for (int i = 0; i < 40000 && found < 20; ++i) {
            const std::string a = texts.next(), b = texts.next();
            const int16_t places = static_cast<int16_t>(1 + texts.engine()() % 40);
            Value dividend(a, base), divisor(b, base), quotient;
            // Zero operands must be skipped before the replay, which cannot handle them.
            if (dividend.v->length == 0 || divisor.v->length == 0) continue;
            if (countAddBacks(dividend.v, divisor.v, places) == 0) continue;
            ++found;
            SCOPED_TRACE("seed " + std::to_string(seed) + " base " + std::to_string(base) +
                         " case " + std::to_string(i) + ": " + a + " / " + b + " places " +
                         std::to_string(places));
            ASSERT_EQ(apmDivide(quotient.v, places, nullptr, dividend.v, divisor.v), 0);
            EXPECT_EQ(exactOf(textOf(quotient.v)), roundedQuotient(a, b, places));
        }
        // Without a lower limit the test would pass even if no draw had needed the add-back.
        EXPECT_GE(found, 5) << "base " << base << ": the search found too few add-back cases";
    }
}

TEST(DivideFailures, PlacesBelowOneIsOnlyRecordedAndTouchesNothing) {
    // These digits stand for 05.0, with a zero at both ends. Normalising the dividend would change
    // them, so the snapshot shows whether the call touched it before refusing.
    Value dividend(valueOf({0, 5, 0}, 1, 1, 10)), divisor("3"), quotient("9");
    const ValueSnapshot before = snapshotOf(dividend.v);
    HookCounter hook;
    for (int16_t places : {int16_t{0}, int16_t{-1}, int16_t{INT16_MIN}}) {
        EXPECT_EQ(apmDivide(quotient.v, places, nullptr, dividend.v, divisor.v),
                  ApmErrBadParameter);
        EXPECT_EQ(apmLastError, ApmErrBadParameter);
    }
    // A bad parameter is stored in apmLastError but does not call the hook, unlike the warning for
    // a zero divisor.
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(snapshotOf(dividend.v), before) << "not even normalised";
    EXPECT_EQ(textOf(quotient.v), "9");
}

TEST(DivideFailures, OverlapsMixedBasesAndInvalidValuesChangeNothing) {
    Value a("6"), b("3"), q("9"), r("8"), packed("3", 10000), fresh;
    // Base 0 is set by hand to get an operand without a valid base.
    fresh.v->base = 0;
    // The handles are borrowed from the values above, which must outlive the table. Rows share
    // them, which works because no call may change anything.
    struct Call {
        const char* name;
        APM quotient, remainder, dividend, divisor;
        int16_t code;
    } calls[] = {
        {"quotient_is_dividend", q.v, nullptr, q.v, b.v, ApmErrOverlap},
        {"quotient_is_divisor", q.v, nullptr, a.v, q.v, ApmErrOverlap},
        {"remainder_is_quotient", q.v, q.v, a.v, b.v, ApmErrOverlap},
        {"remainder_is_dividend", q.v, r.v, r.v, b.v, ApmErrOverlap},
        {"remainder_is_divisor", q.v, r.v, a.v, r.v, ApmErrOverlap},
        {"mixed_bases", q.v, nullptr, a.v, packed.v, ApmErrBadBase},
        {"null_quotient", nullptr, nullptr, a.v, b.v, ApmErrNullValue},
        {"null_dividend", q.v, nullptr, nullptr, b.v, ApmErrNullValue},
        {"divisor_without_base", q.v, nullptr, a.v, fresh.v, ApmErrBadBase},
    };
    for (const Call& call : calls) {
        EXPECT_EQ(apmDivide(call.quotient, 20, call.remainder, call.dividend, call.divisor),
                  call.code)
            << call.name;
        EXPECT_EQ(apmLastError, call.code) << call.name;
    }
    // Damages the mark on the remainder alone, to show that an optional result is validated too.
    // The mark is put back before r is read again.
    r.v->magic = 0;
    EXPECT_EQ(apmDivide(q.v, 20, r.v, a.v, b.v), ApmErrBadValue);
    r.v->magic = ApmMagic;
    EXPECT_EQ(textOf(q.v), "9");
    EXPECT_EQ(textOf(r.v), "8");
}

TEST(DivideFailures, CountsBeyondTheSixteenBitRangeAreRefusedAndChangeNothing) {
    Value one("1"), three("3"), quotient("9");
    // 32766 places and a guard place: U would need more than 32767 digits.
    EXPECT_EQ(apmDivide(quotient.v, 32766, nullptr, one.v, three.v), ApmErrBadParameter);
    // The smallest count refused here: G = 32764 + 1 and T = 2 give M = 32767, so U would need M +
    // 1 = 32768 digits. One place fewer fits, as the end of the next test shows.
    EXPECT_EQ(apmDivide(quotient.v, 32764, nullptr, one.v, three.v), ApmErrBadParameter);
    // A long dividend counts by its length.
    Value longDividend(valueOf(std::vector<int16_t>(32765, 1), 32765, 1, 10));
    // The quotient alone needs 1 + 32764 + 1 = 32766 digits here, though just one place is asked
    // for.
    EXPECT_EQ(apmDivide(quotient.v, 1, nullptr, longDividend.v, three.v), ApmErrBadParameter);
    EXPECT_EQ(textOf(quotient.v), "9");
    // In base 10000 the long division fits, but rounding in decimal places
    // would need more than 32767 decimal digits.
    Value packedOne("1", 10000), packedThree("3", 10000);
    // 32767 places take 8192 groups, which hold 32768 decimal digits, one beyond the range.
    EXPECT_EQ(apmDivide(quotient.v, 32767, nullptr, packedOne.v, packedThree.v),
              ApmErrBadParameter);
    EXPECT_EQ(textOf(quotient.v), "9");
}

// Each division below needs more room than any before it in this program
// (the other tests here stay below 8200 digits), so the n-th heap request
// can be refused in turn: every refusal gives -1 with the results untouched,
// until the division gets all it needs.
TEST(DivideFailures, EveryRefusedHeapRequestLeavesTheResultsUnchanged) {
    apmGarbageCollect();
    // Declared outside both loops so that it keeps growing: the second pass must also ask for more
    // than the first has already obtained.
    int16_t places = 9000;
    for (bool withRemainder : {false, true}) {
        int refusals = 0;
        // allow is the number of requests granted before one is refused. It rises until the
        // division succeeds, which is the way out of the loop.
        for (int32_t allow = 0;; ++allow) {
            places = static_cast<int16_t>(places + 500);
            // Stops a loop that never succeeds, and keeps places well inside the 16-bit range.
            ASSERT_LT(places, 30000) << "too many requests";
            Value dividend("1"), divisor("7"), quotient("-2.5"), remainder("4");
            const ValueSnapshot quotientBefore = snapshotOf(quotient.v),
                                remainderBefore = snapshotOf(remainder.v);
            int16_t code = 0;
            {
                // Lives in its own block so that requests are granted again before the snapshots
                // and messages below, which may need memory themselves.
                HeapRefusal refusal(allow, 1);
                code = apmDivide(quotient.v, places, withRemainder ? remainder.v : nullptr,
                                 dividend.v, divisor.v);
            }
            if (code == 0) {
                // The length after the point is exact because no digit of 1 / 7, rounded or not,
                // is 0, so normal form removes nothing at the end.
                EXPECT_EQ(quotient.v->dp, places);
                break;
            }
            ++refusals;
            EXPECT_EQ(code, ApmErrNoMemory) << "request " << allow;
            EXPECT_EQ(snapshotOf(quotient.v), quotientBefore) << "request " << allow;
            // Holds in the pass without a remainder too, where the value is not handed over at
            // all.
            EXPECT_EQ(snapshotOf(remainder.v), remainderBefore) << "request " << allow;
        }
        EXPECT_GE(refusals, 2) << "the work value and U at least";
    }

    // Last, as the buffers never shrink: the most places that fit a one-digit
    // divisor, G = 32764 and M + 1 = 32767.
    Value one("1"), three("3"), quotient;
    ASSERT_EQ(apmDivide(quotient.v, 32763, nullptr, one.v, three.v), 0);
    EXPECT_EQ(quotient.v->dp, 32763);
    // digits[0] is the last place; it stays 3 because the guard digit 3 rounds down.
    EXPECT_EQ(quotient.v->digits[0], 3);
}

struct InvertCase {
    const char* name;
    const char* value;
    int16_t base;
    int16_t places;
    const char* result;
};

class Invert : public ::testing::TestWithParam<InvertCase> {};

TEST_P(Invert, GivesTheReciprocalInTheValuesBase) {
    const InvertCase& c = GetParam();
    Value value(c.value, c.base), result;
    // The base comes from the value, as the result has no say in it.
    ASSERT_EQ(apmInvert(result.v, c.places, value.v), 0);
    EXPECT_EQ(textOf(result.v), c.result);
    EXPECT_EQ(result.v->base, c.base);
}

// In base 2 the text 10 is two, and its half is written 0.1. The negative eighth is a tie, -0.125,
// and rounds away from zero.
INSTANTIATE_TEST_SUITE_P(Reciprocals, Invert,
                         ::testing::Values(InvertCase{"quarter", "4", 10, 20, "0.25"},
                                           InvertCase{"packed_quarter", "4", 10000, 20, "0.25"},
                                           InvertCase{"packed_third", "3", 10000, 5, "0.33333"},
                                           InvertCase{"negative_eighth", "-8", 10, 2, "-0.13"},
                                           InvertCase{"base_2_half", "10", 2, 3, "0.1"},
                                           InvertCase{"of_a_tiny_value", "0.0004", 10, 1, "2500"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InvertFailures, ZeroWarnsAndOverlapIsRefused) {
    Value zero("0"), four("4");
    // The result handle is four, so it holds zero from here on.
    EXPECT_EQ(apmInvert(four.v, 20, zero.v), ApmWarnDivideByZero);
    EXPECT_EQ(four.v->length, 0);
    // Overlap is reported although the value is zero as well, so that check wins over the warning.
    EXPECT_EQ(apmInvert(zero.v, 20, zero.v), ApmErrOverlap);
    EXPECT_EQ(apmInvert(nullptr, 20, zero.v), ApmErrNullValue);
    // four is zero by now, yet the answer is the bad parameter and not the warning: places are
    // checked before the divisor.
    EXPECT_EQ(apmInvert(zero.v, 0, four.v), ApmErrBadParameter);
}

// Digits are listed lowest first, and dp says how many of them lie after the point. Refused rows
// expect 9, the value the result starts with.
struct SmallDivisorCase {
    const char* name;
    std::vector<int16_t> digits;
    int16_t dp;
    int16_t sign;
    int16_t base;
    int16_t divisor;
    int16_t code;
    const char* result;
};

class DivideDigits : public ::testing::TestWithParam<SmallDivisorCase> {};

TEST_P(DivideDigits, DividesTheArrayReadWithItsPlacesBySmallInteger) {
    const SmallDivisorCase& c = GetParam();
    Value result("9");
    const int16_t code =
        apmDivideDigits(result.v, c.digits.data(), static_cast<int16_t>(c.digits.size()), c.dp,
                        c.sign, c.base, c.divisor);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(textOf(result.v), c.result);
}

// The quotient gets as many decimal places as the array has digits: {0, 1} is 10, and 10 / 3 gives
// 3.33. In base 10000, {1, 3} is 30001, and 30001 / 7 gives 4285.86, so two groups still mean two
// decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, DivideDigits,
    ::testing::Values(
        SmallDivisorCase{"exact", {5, 2, 1}, 0, 1, 10, 5, 0, "25"},
        SmallDivisorCase{"to_count_places", {0, 1}, 0, 1, 10, 3, 0, "3.33"},
        SmallDivisorCase{"negative_divisor", {5, 2, 1}, 1, 1, 10, -5, 0, "-2.5"},
        SmallDivisorCase{"negative_digits_positive_divisor", {7}, 0, -1, 10, 2, 0, "-3.5"},
        SmallDivisorCase{"packed_places_are_decimal", {1, 3}, 0, 1, 10000, 7, 0, "4285.86"},
        SmallDivisorCase{"zero_divisor_warns", {7}, 0, 1, 10, 0, ApmWarnDivideByZero, "0"},
        SmallDivisorCase{"divisor_beyond_the_base", {7}, 0, 1, 10, 10, ApmErrBadParameter, "9"},
        SmallDivisorCase{"digit_beyond_the_base", {7, 12}, 0, 1, 10, 3, ApmErrBadParameter, "9"},
        SmallDivisorCase{"invalid_base", {7}, 0, 1, 37, 3, ApmErrBadBase, "9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DivideDigitsFailures, NullArgumentsAndEmptyArraysAreRecordedNotReported) {
    Value result("9");
    const int16_t digit = 1;
    HookCounter hook;
    EXPECT_EQ(apmDivideDigits(nullptr, &digit, 1, 0, 1, 10, 3), ApmErrNullValue);
    EXPECT_EQ(apmDivideDigits(result.v, nullptr, 1, 0, 1, 10, 3), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
    // The digit pointer is valid here, so the refusal comes from the count of 0 alone.
    EXPECT_EQ(apmDivideDigits(result.v, &digit, 0, 0, 1, 10, 3), ApmErrBadParameter)
        << "no digits means no places";
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(textOf(result.v), "9");
}

}  // namespace
