// Addition and subtraction: exact results, the sign table (zeros included),
// the hand-over between the two operations, the operands afterwards, the
// failures and the digit routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

using Digits = std::vector<int16_t>;

// Picks the operation, so that one table or loop can put both through the same checks.
enum Op { Add, Subtract };

int16_t apply(Op op, APM result, APM a, APM b) {
    return op == Add ? apmAdd(result, a, b) : apmSubtract(result, a, b);
}

// One sum or difference, given as texts. Base 0 reads decimal text into base 10000. The sign has
// its own column because the text of a zero is "0" for either sign.
struct ArithmeticCase {
    const char* name;
    Op op;
    const char* a;
    const char* b;
    int16_t base;
    const char* expected;
    int16_t expectedSign;
};

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

// Checks the number, the sign and the normal form of the result, then the operands. These are
// compared with values read afresh from the same texts, since the operation may rewrite its
// operands in place.
TEST_P(Arithmetic, GivesTheExactResultWithItsSign) {
    const ArithmeticCase& c = GetParam();
    Value a(c.a, c.base), b(c.b, c.base), result;
    ASSERT_EQ(apply(c.op, result.v, a.v, b.v), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(textOf(result.v), c.expected);
    EXPECT_EQ(result.v->sign, c.expectedSign);
    // Base 0 is just the way to ask for base 10000; the record itself holds 10000.
    EXPECT_EQ(result.v->base, c.base == 0 ? 10000 : c.base);
    EXPECT_TRUE(apmIsNormal(result.v));
    // Operands keep their numbers and signs, also after a hand-over.
    Value againA(c.a, c.base), againB(c.b, c.base);
    EXPECT_EQ(textOf(a.v), textOf(againA.v));
    EXPECT_EQ(textOf(b.v), textOf(againB.v));
    EXPECT_EQ(a.v->sign, againA.v->sign);
    EXPECT_EQ(b.v->sign, againB.v->sign);
}

// The zeros show the sign rule: -5 - -5 and -0 - 0 keep the minus of the first operand, while -5 +
// 5 and 5 + -5 give plus zero. Base10000Places: 0.00005 is the groups 0000 5000 and 0.99995 is
// 9999 5000; the low groups make 10000, the carry turns 9999 into 10000 as well, and 1 is left.
// Base36Fraction does the same with z = 35: z + 1 is 36, twice, giving "10".
INSTANTIATE_TEST_SUITE_P(
    Cases, Arithmetic,
    ::testing::Values(
        ArithmeticCase{"FractionsOfDifferentLength", Add, "0.001", "0.5", 10, "0.501", 1},
        ArithmeticCase{"CarryIntoANewDigit", Add, "99.99", "0.01", 10, "100", 1},
        ArithmeticCase{"CarryRunsFar", Add, "999999999999", "0.000000000001", 10,
                       "999999999999.000000000001", 1},
        ArithmeticCase{"CarryThroughEveryDigit", Add, "999999999999", "1", 10, "1000000000000", 1},
        ArithmeticCase{"SmallerMinusLarger", Subtract, "5", "7", 10, "-2", -1},
        ArithmeticCase{"NegativeFraction", Subtract, "0.5", "0.75", 10, "-0.25", -1},
        ArithmeticCase{"BorrowThroughZeros", Subtract, "1", "0.001", 10, "0.999", 1},
        ArithmeticCase{"BorrowAcrossThePoint", Subtract, "1000000", "0.0001", 10, "999999.9999", 1},
        ArithmeticCase{"ComplementOfALongDifference", Subtract, "0.0001", "1000000", 10,
                       "-999999.9999", -1},
        ArithmeticCase{"NegativePlusSmallerPositive", Add, "-5", "3", 10, "-2", -1},
        ArithmeticCase{"PositivePlusNegative", Add, "5", "-3", 10, "2", 1},
        ArithmeticCase{"NegativeMinusPositive", Subtract, "-5", "3", 10, "-8", -1},
        ArithmeticCase{"PositiveMinusNegative", Subtract, "5", "-3", 10, "8", 1},
        ArithmeticCase{"NegativeMinusSmallerNegative", Subtract, "-5", "-3", 10, "-2", -1},
        ArithmeticCase{"NegativeMinusLargerNegative", Subtract, "-3", "-5", 10, "2", 1},
        ArithmeticCase{"TwoNegatives", Add, "-2.5", "-0.75", 10, "-3.25", -1},
        ArithmeticCase{"EqualPositivesSubtractToPlusZero", Subtract, "5", "5", 10, "0", 1},
        ArithmeticCase{"NegativePlusItsOppositeIsPlusZero", Add, "-5", "5", 10, "0", 1},
        ArithmeticCase{"PositivePlusItsOppositeIsPlusZero", Add, "5", "-5", 10, "0", 1},
        ArithmeticCase{"EqualNegativesSubtractToMinusZero", Subtract, "-5", "-5", 10, "0", -1},
        ArithmeticCase{"MinusZeroMinusZeroIsMinusZero", Subtract, "-0", "0", 10, "0", -1},
        ArithmeticCase{"MinusZeroPlusMinusZero", Add, "-0", "-0", 10, "0", -1},
        ArithmeticCase{"ZeroMinusZero", Subtract, "0", "0", 10, "0", 1},
        ArithmeticCase{"Base10000Carry", Add, "9999", "1", 0, "10000", 1},
        ArithmeticCase{"Base10000Places", Add, "0.00005", "0.99995", 0, "1", 1},
        ArithmeticCase{"Base10000Borrow", Subtract, "1", "0.00001", 0, "0.99999", 1},
        ArithmeticCase{"Base10000Negative", Subtract, "0.5", "123.25", 0, "-122.75", -1},
        ArithmeticCase{"HexCarry", Add, "ff", "1", 16, "100", 1},
        ArithmeticCase{"BinaryBorrow", Subtract, "1", "10", 2, "-1", -1},
        ArithmeticCase{"Base36Fraction", Add, "z.z", "0.1", 36, "10", 1}),
    [](const ::testing::TestParamInfo<ArithmeticCase>& row) { return row.param.name; });

// Digits are stored least significant first: 9999 + 1 leaves 0 in the low position and carries 1
// into a new one, so 10000 is {0, 1}.
TEST(Addition, Base10000CarryMakesTwoPositions) {
    Value a("9999", 0), b("1", 0), sum;
    ASSERT_EQ(apmAdd(sum.v, a.v, b.v), 0);
    EXPECT_EQ(digitsOf(sum.v), (Digits{0, 1}));
    EXPECT_EQ(sum.v->dp, 0);
}

// 99.99 + 0.01 first gives five digits with two places, 100.00. The two zeros of the fraction go
// and dp falls to 0; the two zeros of the integer stay, as they carry its size.
TEST(Addition, TrailingZerosOfTheSumAreGone) {
    Value a("99.99", 10), b("0.01", 10), sum;
    ASSERT_EQ(apmAdd(sum.v, a.v, b.v), 0);
    EXPECT_EQ(digitsOf(sum.v), (Digits{0, 0, 1}));
    EXPECT_EQ(sum.v->dp, 0);
}

// Both operands may be the same handle as long as the result is another one. The difference is a
// zero in normal form: no digits and dp 0.
TEST(Addition, OneOperandTwiceDoublesOrCancels) {
    Value y("-12.5", 10), doubled, cancelled;
    ASSERT_EQ(apmAdd(doubled.v, y.v, y.v), 0);
    EXPECT_EQ(textOf(doubled.v), "-25");
    ASSERT_EQ(apmSubtract(cancelled.v, y.v, y.v), 0);
    EXPECT_EQ(cancelled.v->length, 0);
    EXPECT_EQ(cancelled.v->dp, 0);
    EXPECT_EQ(textOf(y.v), "-12.5");
}

// Operands are normalised in place, so their stored fields change while their numbers do not:
// cutting the low zero of 1.50 lowers dp from 2 to 1, the high zero of 02 goes without touching
// dp, and the sign -7 becomes -1.
TEST(Addition, OperandsAreLeftInNormalFormWithSignMinusOne) {
    // 1.50 stored with a trailing zero; -2 stored with sign -7 and a high zero.
    Value a({0, 5, 1}, 2, 1, 10), b({2, 0}, 0, -7, 10), sum;
    ASSERT_EQ(apmAdd(sum.v, a.v, b.v), 0);
    EXPECT_EQ(textOf(sum.v), "-0.5");
    EXPECT_EQ(digitsOf(a.v), (Digits{5, 1}));
    EXPECT_EQ(a.v->dp, 1);
    EXPECT_EQ(digitsOf(b.v), (Digits{2}));
    EXPECT_EQ(b.v->sign, -1);
}

// The result may be neither the first nor the second operand, so both positions are tried. The
// values are read back at the end of each round to show that a refused call wrote nothing.
TEST(AdditionFailures, OverlapAndMixedBasesChangeNothing) {
    for (Op op : {Add, Subtract}) {
        Value x("1.5", 10), y("-2", 10), packed("3", 0);
        EXPECT_EQ(apply(op, x.v, x.v, y.v), ApmErrOverlap);
        EXPECT_EQ(apply(op, y.v, x.v, y.v), ApmErrOverlap);
        EXPECT_EQ(apmLastError, ApmErrOverlap);
        Value result("7", 10);
        EXPECT_EQ(apply(op, result.v, x.v, packed.v), ApmErrBadBase);
        EXPECT_EQ(textOf(x.v), "1.5");
        EXPECT_EQ(textOf(y.v), "-2");
        EXPECT_EQ(textOf(result.v), "7");
    }
}

// Each call has exactly one bad argument, so the expected code can come from that argument alone.
TEST(AdditionFailures, InvalidValuesAreRefusedInOrder) {
    for (Op op : {Add, Subtract}) {
        Value a("1", 10), b("2", 10), result("7", 10), fresh;
        // A record with base 0 counts as a value without a base and is refused as an operand.
        fresh.v->base = 0;
        EXPECT_EQ(apply(op, nullptr, a.v, b.v), ApmErrNullValue);
        result.v->magic = 0;
        EXPECT_EQ(apply(op, result.v, a.v, b.v), ApmErrBadValue);
        // Made valid again, so that the next two codes come from the operands and not from the
        // result.
        result.v->magic = ApmMagic;
        EXPECT_EQ(apply(op, result.v, nullptr, b.v), ApmErrNullValue);
        EXPECT_EQ(apply(op, result.v, a.v, fresh.v), ApmErrBadBase);
        EXPECT_EQ(textOf(result.v), "7");
    }
}

// The hook hears of the null operand twice: from the check of the operand and from the addition
// that passes the failure on.
TEST(AdditionFailures, InvalidOperandIsReportedTwice) {
    Value a("1", 10), result;
    hookCalls = 0;
    apmSetErrorHook(countingHook);
    EXPECT_EQ(apmAdd(result.v, a.v, nullptr), ApmErrNullValue);
    // Taken out before the expectation, so that later tests run without the counting hook.
    apmSetErrorHook(nullptr);
    EXPECT_EQ(hookCalls, 2);
}

TEST(AdditionFailures, ResultThatCannotGrowIsUnchanged) {
    apmGarbageCollect();  // a new result record with a small array
    const std::string longText(200, '9');
    for (Op op : {Add, Subtract}) {
        // Equal signs do the work here; mixed signs hand it over, and the
        // inner failure is reported by both operations.
        for (const char* other : {"1", "-1"}) {
            Value a(longText.c_str(), 10), b(other, 10), result("7", 10);
            // Without this the digits would fit the array the result already has, no storage would
            // be requested and the refusal would test nothing.
            ASSERT_LT(result.v->allocated, 200);
            hookCalls = 0;
            apmSetErrorHook(countingHook);
            {
                // The block confines the refusal to the one operation; reading the texts
                // afterwards may need the heap again.
                HeapRefusal refusal(0, 1);
                EXPECT_EQ(apply(op, result.v, a.v, b.v), ApmErrNoMemory) << other;
            }
            apmSetErrorHook(nullptr);
            // The first operand is positive, so a negative second one means mixed signs for
            // addition and subtraction alike.
            const bool handedOver = other[0] == '-';
            EXPECT_EQ(hookCalls, handedOver ? 2 : 1) << other;
            EXPECT_EQ(textOf(result.v), "7");
            EXPECT_EQ(textOf(a.v), longText);
            EXPECT_EQ(textOf(b.v), other);
        }
    }
}

// The bound covers the longer integer part, the longer fraction and one position for a carry;
// together they may not exceed 32767.
TEST(AdditionFailures, LengthBeyond16BitsIsRefused) {
    // Two integers of 32767 digits need 32768 positions with the carry.
    Value a(Digits(32767, 9), 0, 1, 10), b(Digits(32767, 1), 0, 1, 10), result("7", 10);
    EXPECT_EQ(apmAdd(result.v, a.v, b.v), ApmErrBadParameter);
    // The difference is 32767 eights and would fit, yet it is refused like the sum: the spare
    // position is counted for subtraction too.
    EXPECT_EQ(apmSubtract(result.v, a.v, b.v), ApmErrBadParameter);
    // 32766 integer digits and one place: 32768 again.
    Value c(Digits(32766, 5), 0, 1, 10), d({5}, 1, 1, 10);
    EXPECT_EQ(apmAdd(result.v, c.v, d.v), ApmErrBadParameter);
    EXPECT_EQ(apmLastError, ApmErrBadParameter);
    EXPECT_EQ(textOf(result.v), "7");
    // 32766 digits each fit, carry included.
    Value e(Digits(32766, 9), 0, 1, 10), f({1}, 0, 1, 10);
    ASSERT_EQ(apmAdd(result.v, e.v, f.v), 0);
    // 32766 nines plus 1 is a 1 followed by 32766 zeros, which fills the largest allowed length
    // exactly; the 1 is at index 32766.
    EXPECT_EQ(result.v->length, 32767);
    EXPECT_EQ(result.v->digits[32766], 1);
    EXPECT_EQ(result.v->digits[0], 0);
}

// One call of a bare digit routine: arrays with the least significant digit first, no sign and no
// dp. A carry of 1 or a borrow of -1 is what is left over beyond the last position worked on.
struct DigitsCase {
    const char* name;
    Op op;
    Digits dst;
    Digits src;
    int16_t count;
    int16_t base;
    Digits expected;
    int16_t carry;
};

class DigitRoutines : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(DigitRoutines, WorkInPlaceAndGiveTheCarry) {
    const DigitsCase& c = GetParam();
    // The routines write into their first array, and the row is const, so they get a copy.
    Digits dst = c.dst;
    const int16_t carry = c.op == Add
                              ? apmAddDigits(dst.data(), c.src.data(), c.count, c.base)
                              : apmSubtractDigits(dst.data(), c.src.data(), c.count, c.base);
    EXPECT_EQ(carry, c.carry);
    EXPECT_EQ(dst, c.expected);
}

// AddRipples is 199 + 1 = 200 and SubtractRipples is 100 - 1 = 99, both with the carry used up
// inside the array. CountLimitsTheWork adds just the lowest pair: 9 + 9 leaves 8 and returns 1,
// and the second 9 does not receive that carry. A count of zero or less leaves the array as it is
// and returns 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DigitRoutines,
    ::testing::Values(
        DigitsCase{"AddCarriesOut", Add, {9}, {1}, 1, 10, {0}, 1},
        DigitsCase{"SubtractBorrowsOut", Subtract, {0}, {1}, 1, 10, {9}, -1},
        DigitsCase{"AddRipples", Add, {9, 9, 1}, {1, 0, 0}, 3, 10, {0, 0, 2}, 0},
        DigitsCase{"SubtractRipples", Subtract, {0, 0, 1}, {1, 0, 0}, 3, 10, {9, 9, 0}, 0},
        DigitsCase{"Base10000", Add, {9999, 9999}, {1, 0}, 2, 10000, {0, 0}, 1},
        DigitsCase{"Base10000Borrow", Subtract, {0, 0}, {1, 0}, 2, 10000, {9999, 9999}, -1},
        DigitsCase{"CountLimitsTheWork", Add, {9, 9}, {9, 9}, 1, 10, {8, 9}, 1},
        DigitsCase{"CountZeroDoesNothing", Add, {9}, {9}, 0, 10, {9}, 0},
        DigitsCase{"NegativeCountDoesNothing", Subtract, {0}, {9}, -1, 10, {0}, 0}),
    [](const ::testing::TestParamInfo<DigitsCase>& row) { return row.param.name; });

}  // namespace
