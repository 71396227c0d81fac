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

// The text must be a number the oracle can parse, since its result is dereferenced with no test
// for failure.
mpq_class exactOf(const std::string& text) { return *gmp_oracle::exactFromText(text); }

// The quotient rounded half away from zero, as the number it is.
mpq_class roundedQuotient(const std::string& dividend, const std::string& divisor, int places) {
    // The division is done on rationals, so the one rounding is the step after it. For 1 / -8 the
    // exact value is -0.125, which two places turn into -0.13. The divisor must not be zero, as
    // GMP cannot divide a rational by it.
    const mpq_class exact = exactOf(dividend) / exactOf(divisor);
    return exactOf(gmp_oracle::roundHalfAwayFromZero(exact, places));
}

// One row serves both base 10 and base 10000, so its texts are decimal and must hold for either
// base. The expected quotient is written in normal form: 7 / 2 at 20 places is 3.5, with no zeros
// after it.
struct QuotientCase {
    const char* name;
    const char* dividend;
    const char* divisor;
    // Decimal places in both bases, although a base-10000 digit holds four of them. Rows with 6 or
    // 7 places therefore round in the middle of such a digit.
    int16_t places;
    const char* quotient;
};

// The parameter pairs a row with a base, so each pairing is a test of its own and fails under its
// own name.
class Divide : public ::testing::TestWithParam<std::tuple<QuotientCase, int16_t>> {};

TEST_P(Divide, GivesTheQuotientRoundedHalfAwayFromZeroInNormalForm) {
    const auto& [c, base] = GetParam();
    Value dividend(c.dividend, base), divisor(c.divisor, base), quotient;
    // A null remainder means that none is asked for. A failed division ends the test here, because
    // the checks below would read a quotient that was never written.
    ASSERT_EQ(apmDivide(quotient.v, c.places, nullptr, dividend.v, divisor.v), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(textOf(quotient.v), c.quotient);
    EXPECT_EQ(quotient.v->base, base);
    EXPECT_TRUE(apmIsNormal(quotient.v));
    EXPECT_TRUE(apmIsNormal(dividend.v));
    EXPECT_TRUE(apmIsNormal(divisor.v));
    // Checks the table rather than the library: the expected text must equal the quotient GMP
    // works out. A mistyped row then shows as such and is not taken for a wrong division.
    EXPECT_EQ(roundedQuotient(c.dividend, c.divisor, c.places), exactOf(c.quotient)) << "row check";
}

// To add a row, give decimal operands with a divisor other than zero. A quotient that rounds away
// entirely is written without a sign: -0.004 at two places is 0, not -0.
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

// Combine runs the full product of rows and bases.
INSTANTIATE_TEST_SUITE_P(Quotients, Divide,
                         ::testing::Combine(::testing::ValuesIn(quotientCases),
                                            ::testing::Values(int16_t{10}, int16_t{10000})),
                         [](const auto& row) {
                             // GoogleTest needs a distinct name for each parameter; the row name
                             // alone would occur twice, once per base.
                             return std::string(std::get<0>(row.param).name) + "_base" +
                                    std::to_string(std::get<1>(row.param));
                         });

// The two operands may share a handle, as both are inputs. A result that shares one with an
// operand is refused with ApmErrOverlap, which a test further down checks.
TEST(DivideByItself, GivesOneAlsoWithOneHandleForBoth) {
    for (int16_t base : {int16_t{10}, int16_t{10000}}) {
        for (const char* text : {"7", "-0.0003", "123456789.987654321", "0.5"}) {
            Value x(text, base), y(text, base), quotient;
            ASSERT_EQ(apmDivide(quotient.v, 20, nullptr, x.v, x.v), 0) << text;
            EXPECT_EQ(textOf(quotient.v), "1") << text;
            // Equal values in separate handles must give the same answer, so the result cannot
            // hang on a comparison of handles.
            ASSERT_EQ(apmDivide(quotient.v, 3, nullptr, x.v, y.v), 0) << text;
            EXPECT_EQ(textOf(quotient.v), "1") << text;
        }
    }
}

// In base 16, 16 / 3 is 5 with 1 left over, so each place of 1 / 3 is a 5. Four places give
// 0.5555, and the next 5 is below half of 16, so nothing is rounded up. Had the places been
// counted in decimal, the text would differ.
TEST(DivideBase16, PlacesAreDigitsOfTheBase) {
    Value one("1", 16), three("3", 16), quotient;
    ASSERT_EQ(apmDivide(quotient.v, 4, nullptr, one.v, three.v), 0);
    EXPECT_EQ(textOf(quotient.v), "0.5555");
    ASSERT_EQ(apmDivide(quotient.v, 3, nullptr, three.v, one.v), 0);
    EXPECT_EQ(textOf(quotient.v), "3");
}

TEST(DivideZeros, ZeroDivisorWarnsAndGivesZeroInTheDividendsBase) {
    // The second text makes the call 0 / 0: the zero divisor decides the outcome, not the shortcut
    // for a zero dividend that the next test covers.
    for (const char* text : {"5", "0"}) {
        // Both results start out negative and in the default base, so a sign, a point position or
        // a base left over from before would show in the checks below.
        Value dividend(text, 10000), zero("0", 10000), quotient("-3.5"), remainder("-8");
        HookCounter hook;
        // A warning differs from an error here: the code is not 0, yet both results are written.
        // Callers cannot take a nonzero code to mean that the results are unchanged.
        EXPECT_EQ(apmDivide(quotient.v, 20, remainder.v, dividend.v, zero.v), ApmWarnDivideByZero);
        EXPECT_EQ(apmLastError, ApmWarnDivideByZero);
        EXPECT_EQ(hookCalls, 1) << "the warning is reported";
        for (APM v : {quotient.v, remainder.v}) {
            EXPECT_EQ(v->length, 0);
            EXPECT_EQ(v->dp, 0);
            EXPECT_EQ(v->base, 10000);
            EXPECT_EQ(v->sign, 1) << "no stale sign on the zero";
        }
    }
}

TEST(DivideZeros, ZeroDividendGivesZeroWithoutAReport) {
    // The quotient starts in base 10000 while the operands are in base 10, so the check on its
    // base proves that it was replaced. The dividend is a zero written with a minus sign, which
    // must not reach the quotient.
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

// The remainder belongs to the rounded quotient, so it can have the opposite sign to the dividend:
// 2 / 3 at one place is 0.7, 0.7 * 3 is 2.1, and -0.1 is left.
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
    // The remainder starts as 77 so that a division that forgets to write it cannot pass, not even
    // in the row whose remainder is 0.
    Value dividend(c.dividend, c.base), divisor(c.divisor, c.base), quotient, remainder("77");
    ASSERT_EQ(apmDivide(quotient.v, c.places, remainder.v, dividend.v, divisor.v), 0);
    EXPECT_EQ(textOf(quotient.v), c.quotient);
    EXPECT_EQ(textOf(remainder.v), c.remainder);
    EXPECT_EQ(remainder.v->base, c.base);
    EXPECT_TRUE(apmIsNormal(remainder.v));
    // The three texts of the row must fulfil the identity exactly, without any rounding. This ties
    // the expected remainder to the expected quotient independently of the library.
    EXPECT_EQ(exactOf(c.dividend), exactOf(c.quotient) * exactOf(c.divisor) + exactOf(c.remainder))
        << "row check";
}

// In the last row 14285.714 * 0.00007 is 0.99999998, which leaves 0.00000002: the remainder may
// need more places than the quotient was asked for, and none of them may be cut off.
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
    [](const auto& row) { return std::string(row.param.name); });

// GoogleTest registers the parameterised tests under the prefix Remainders/, so this plain test
// can carry the same suite name without a clash.
TEST(DivideWithRemainder, ZeroDividendGivesZeroRemainder) {
    Value zero("0"), three("3"), quotient("1"), remainder("1");
    ASSERT_EQ(apmDivide(quotient.v, 5, remainder.v, zero.v, three.v), 0);
    EXPECT_EQ(remainder.v->length, 0);
    EXPECT_EQ(quotient.v->length, 0);
}

// The texts are read in the row's own base, except that base 10000 is written in decimal. For base
// 16 the places are hexadecimal digits too.
struct CorrectionCase {
    const char* name;
    const char* dividend;
    const char* divisor;
    int16_t places;
    int16_t base;
    const char* quotient;
};

class DivideCorrection : public ::testing::TestWithParam<CorrectionCase> {};

// Divisors whose top two digits, in the base the division runs in, are
// followed by the base's largest digits, so that an estimate from the top
// digits is one too large where the remainder's top digits are a multiple
// of them: the quotient digit must be corrected. 5099 in base 10, divided
// digit by digit; 5000 0000 9999 9999 in base 10000 and in decimal groups;
// 80ff in base 16.
TEST_P(DivideCorrection, DigitEstimatedOneTooLargeIsCorrected) {
    const CorrectionCase& c = GetParam();
    Value dividend(c.dividend, c.base), divisor(c.divisor, c.base), quotient, remainder;
    // The counter runs on from test to test, so only the difference across this one division says
    // anything.
    const int64_t before = apmDivideCorrections();
    ASSERT_EQ(apmDivide(quotient.v, c.places, remainder.v, dividend.v, divisor.v), 0);
    // Keeps the rows meaningful: if the way digits are estimated changes, a row may still give the
    // right quotient without reaching the correction, and this check then asks for a new row.
    EXPECT_GE(apmDivideCorrections() - before, 1) << "no longer a case for the correction";
    EXPECT_EQ(textOf(quotient.v), c.quotient);
    const int textBase = c.base == 10000 ? 10 : c.base;  // packed values read as decimal text
    const auto exact = [&](const std::string& text) {
        return *gmp_oracle::exactFromText(text, textBase);
    };
    // The row holds no expected remainder, so the one returned is put through the identity. An
    // add-back that repairs the quotient digit but not the partial remainder would fail here.
    EXPECT_EQ(exact(c.dividend), exact(c.quotient) * exact(c.divisor) + exact(textOf(remainder.v)));
}

// In the first row 10000 is divided by 5099. The top digits suggest 100 / 50 = 2, but 2 * 5099 is
// 10198, which is too much, so the digit is 1. In the base 16 row, 100 / 80 suggests 2 in the same
// way, while 2 * 80ff is 101fe, above 10000.
INSTANTIATE_TEST_SUITE_P(
    Corrections, DivideCorrection,
    ::testing::Values(
        CorrectionCase{"decimal_digit_by_digit", "1", "5099", 20, 10, "0.00019611688566385566"},
        CorrectionCase{"decimal_in_groups", "1", "5000000099999999", 30, 10,
                       "0.000000000000000199999996"},
        CorrectionCase{"packed", "1", "5000000099999999", 30, 10000, "0.000000000000000199999996"},
        CorrectionCase{"packed_negative_below_one", "-3", "0.5000000099999999", 30, 10000,
                       "-5.999999880000003599999904000003"},
        CorrectionCase{"base_16", "1", "80ff", 12, 16, "0.0001fc0be057"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DivideFailures, PlacesBelowOneIsOnlyRecordedAndTouchesNothing) {
    // The digits have a zero at either end, so the dividend is not in normal form. If the operands
    // were normalised before the places are checked, the snapshot comparison below would fail.
    Value dividend(valueOf({0, 5, 0}, 1, 1, 10)), divisor("3"), quotient("9");
    const ValueSnapshot before = snapshotOf(dividend.v);
    HookCounter hook;
    // The values are the first one below the range, a plain negative, and the lowest 16-bit
    // number, whose negation does not fit 16 bits.
    for (int16_t places : {int16_t{0}, int16_t{-1}, int16_t{INT16_MIN}}) {
        EXPECT_EQ(apmDivide(quotient.v, places, nullptr, dividend.v, divisor.v),
                  ApmErrBadParameter);
        EXPECT_EQ(apmLastError, ApmErrBadParameter);
    }
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(snapshotOf(dividend.v), before) << "not even normalised";
    EXPECT_EQ(textOf(quotient.v), "9");
}

TEST(DivideFailures, OverlapsMixedBasesAndInvalidValuesChangeNothing) {
    // The values q and r keep their 9 and 8 through all the calls, so one look at the end shows
    // whether any of the refused calls wrote to them.
    Value a("6"), b("3"), q("9"), r("8"), packed("3", 10000), fresh;
    // A handle without a valid base must be refused as an operand, with the same code as two
    // operands in different bases.
    fresh.v->base = 0;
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
    // Spoils the mark by which a handle is recognised, here on the remainder, to show that outputs
    // are checked as well as operands. It is put back straight after the call because r is read
    // again below.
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
    // One place more than the largest count that works: 32763 places with the same operands
    // succeed at the end of the heap test below.
    EXPECT_EQ(apmDivide(quotient.v, 32764, nullptr, one.v, three.v), ApmErrBadParameter);
    // A long dividend counts by its length.
    Value longDividend(valueOf(std::vector<int16_t>(32765, 1), 32765, 1, 10));
    // With a single place asked for, it is the dividend's 32765 digits that use up the range.
    EXPECT_EQ(apmDivide(quotient.v, 1, nullptr, longDividend.v, three.v), ApmErrBadParameter);
    EXPECT_EQ(textOf(quotient.v), "9");
    // In base 10000 the long division fits, but rounding in decimal places
    // would need more than 32767 decimal digits.
    Value packedOne("1", 10000), packedThree("3", 10000);
    // Four decimal places go into one digit, so 32767 places are about 8192 digits of base 10000,
    // well inside the range for the long division itself.
    EXPECT_EQ(apmDivide(quotient.v, 32767, nullptr, packedOne.v, packedThree.v),
              ApmErrBadParameter);
    EXPECT_EQ(textOf(quotient.v), "9");
}

// Each division below needs more room than any before it in this program
// (the other tests here stay below 8200 digits), so the n-th heap request
// can be refused in turn: every refusal gives -1 with the results untouched,
// until the division gets all it needs. Each way of dividing has blocks of
// its own: a decimal divisor digit by digit, one in groups of four, and a
// packed one.
TEST(DivideFailures, EveryRefusedHeapRequestLeavesTheResultsUnchanged) {
    apmGarbageCollect();
    struct Route {
        const char* name;
        const char* divisor;
        int16_t base;
    } routes[] = {{"digit_by_digit", "7", 10},
                  {"decimal_in_groups", "7777777", 10},
                  {"packed", "77777777", 10000}};
    // Declared outside all the loops and never set back: a smaller division could be served from
    // buffers that an earlier one left behind, would make no heap request, and so could not be
    // refused.
    int16_t places = 9000;
    for (const Route& route : routes) {
        for (bool withRemainder : {false, true}) {
            int refusals = 0;
            // Here allow is the number of requests granted before one is refused. The loop has no
            // end condition of its own; it stops at the first division that succeeds, or at the
            // limit on places.
            for (int32_t allow = 0;; ++allow) {
                places = static_cast<int16_t>(places + 100);
                // Bounds the loop and keeps the 16-bit count from overflowing. Starting from 9100
                // in steps of 100, there are 209 attempts to share among all the routes, with and
                // without a remainder.
                ASSERT_LT(places, 30000) << "too many requests";
                // The values are built before the refusal starts, so the requests counted are
                // those of the division and not those of the setup.
                Value dividend("1", route.base), divisor(route.divisor, route.base),
                    quotient("-2.5", route.base), remainder("4", route.base);
                const ValueSnapshot quotientBefore = snapshotOf(quotient.v),
                                    remainderBefore = snapshotOf(remainder.v);
                int16_t code = 0;
                {
                    // The inner block limits the refusal to the one call. The checks after it
                    // build strings and snapshots, which need the heap themselves.
                    HeapRefusal refusal(allow, 1);
                    code = apmDivide(quotient.v, places, withRemainder ? remainder.v : nullptr,
                                     dividend.v, divisor.v);
                }
                if (code == 0) {
                    // Success after many refusals must still give the right digits, so the
                    // quotient is compared with GMP at whatever number of places the loop has
                    // reached.
                    EXPECT_EQ(exactOf(textOf(quotient.v)),
                              roundedQuotient("1", route.divisor, places))
                        << route.name;
                    break;
                }
                ++refusals;
                EXPECT_EQ(code, ApmErrNoMemory) << route.name << " request " << allow;
                EXPECT_EQ(snapshotOf(quotient.v), quotientBefore)
                    << route.name << " request " << allow;
                EXPECT_EQ(snapshotOf(remainder.v), remainderBefore)
                    << route.name << " request " << allow;
            }
            // Without this a division that made no heap request would succeed at once, and the
            // test would pass without having refused anything.
            EXPECT_GE(refusals, 2) << route.name << ": two of the division's own blocks at least";
        }
    }

    // Last, as the buffers never shrink: the most places that fit a one-digit
    // divisor, G = 32764 and M + 1 = 32767.
    Value one("1"), three("3"), quotient;
    ASSERT_EQ(apmDivide(quotient.v, 32763, nullptr, one.v, three.v), 0);
    // The digits of 1 / 3 are all 3, so no trailing zero is dropped and the places kept are
    // exactly those asked for. The lowest digit is stored first, so index 0 is the last place.
    EXPECT_EQ(quotient.v->dp, 32763);
    EXPECT_EQ(quotient.v->digits[0], 3);
}

// Value and result are both written in the row's base: in base 2 the text 10 is two, and its
// reciprocal 0.1 is one half.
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
    ASSERT_EQ(apmInvert(result.v, c.places, value.v), 0);
    EXPECT_EQ(textOf(result.v), c.result);
    // The result was created in the default base, so in the rows with another base this shows that
    // it takes over the base of the value.
    EXPECT_EQ(result.v->base, c.base);
}

INSTANTIATE_TEST_SUITE_P(Reciprocals, Invert,
                         ::testing::Values(InvertCase{"quarter", "4", 10, 20, "0.25"},
                                           InvertCase{"packed_quarter", "4", 10000, 20, "0.25"},
                                           InvertCase{"packed_third", "3", 10000, 5, "0.33333"},
                                           InvertCase{"negative_eighth", "-8", 10, 2, "-0.13"},
                                           InvertCase{"base_2_half", "10", 2, 3, "0.1"},
                                           InvertCase{"of_a_tiny_value", "0.0004", 10, 1, "2500"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(InvertFailures, ZeroWarnsAndOverlapIsRefused) {
    Value zero("0"), four("4");
    // This leaves four.v as a zero, and the last call in this test relies on that.
    EXPECT_EQ(apmInvert(four.v, 20, zero.v), ApmWarnDivideByZero);
    EXPECT_EQ(four.v->length, 0);
    // The value is zero and is also the result: the overlap is found first, so no warning is given
    // and nothing is written.
    EXPECT_EQ(apmInvert(zero.v, 20, zero.v), ApmErrOverlap);
    EXPECT_EQ(apmInvert(nullptr, 20, zero.v), ApmErrNullValue);
    // Since four.v is zero by now, the code shows that the places are checked before the zero
    // value is.
    EXPECT_EQ(apmInvert(zero.v, 0, four.v), ApmErrBadParameter);
}

// Digits are stored lowest first, so {5, 2, 1} is 125, and with dp 1 it is 12.5. The sign of the
// array and the sign of the divisor are separate and combine in the result.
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
    // The 9 is what a refused call must leave in place; the warning for a zero divisor replaces it
    // with 0.
    Value result("9");
    const int16_t code =
        apmDivideDigits(result.v, c.digits.data(), static_cast<int16_t>(c.digits.size()), c.dp,
                        c.sign, c.base, c.divisor);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(textOf(result.v), c.result);
}

// The call takes no number of places and uses the count of digits: {0, 1} is 10 with two digits,
// so 10 / 3 gives 3.33. In base 10000 these are still decimal places: {1, 3} is 30001, and a
// seventh of it is 4285.86. Divisor and digits must be smaller than the base, so 10 is refused as
// a divisor in base 10.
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
    [](const auto& row) { return std::string(row.param.name); });

TEST(DivideDigitsFailures, NullArgumentsAndEmptyArraysAreRecordedNotReported) {
    Value result("9");
    const int16_t digit = 1;
    // Set up before the first call, so that the single check at the end covers all three refusals.
    HookCounter hook;
    EXPECT_EQ(apmDivideDigits(nullptr, &digit, 1, 0, 1, 10, 3), ApmErrNullValue);
    EXPECT_EQ(apmDivideDigits(result.v, nullptr, 1, 0, 1, 10, 3), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
    EXPECT_EQ(apmDivideDigits(result.v, &digit, 0, 0, 1, 10, 3), ApmErrBadParameter)
        << "no digits means no places";
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(textOf(result.v), "9");
}

}  // namespace
