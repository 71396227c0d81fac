// Regrouping between base 10 and base 10000, and the cut to a number of
// places. Values are built field by field so that layouts outside the normal
// form can be fed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

using Digits = std::vector<int16_t>;

// A value from valueOf, disposed at the end of the test.
struct Held {
    // Owned by this holder and given back by its destructor, so a pointer taken from it must not
    // be used after the holder's scope ends.
    APM v;
    Held(const Digits& digits, int16_t dp, int16_t sign, int16_t base)
        : v(valueOf(digits, dp, sign, base)) {}
    // A copy would share v, and both destructors would then dispose the same value.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { apmDispose(v); }
};

// Digits run from the lowest position to the highest, and dp counts the positions after the point:
// {5, 4, 3, 2, 1} with dp 2 is 123.45 in base 10.
struct Layout {
    Digits digits;
    int16_t dp;
    int16_t sign;
};

// The sign is compared as an exact number, so a result that is merely below zero does not pass
// where -1 is expected.
void expectLayout(APM v, const Layout& expected, int16_t base) {
    EXPECT_EQ(digitsOf(v), expected.digits);
    EXPECT_EQ(v->length, static_cast<int16_t>(expected.digits.size()));
    EXPECT_EQ(v->dp, expected.dp);
    EXPECT_EQ(v->sign, expected.sign);
    EXPECT_EQ(v->base, base);
}

// The two sides are in different bases, so their dp values count different things: decimal digits
// on one side, groups of four on the other.
struct RegroupCase {
    const char* name;
    Layout from;
    Layout to;
};

class RegroupTo10000 : public ::testing::TestWithParam<RegroupCase> {};

// Groups are counted outward from the point, not from the lowest digit. For 123.45 the fraction 45
// is filled up to 4500 and the whole part is 123, which gives {4500, 123} with dp 1.
TEST_P(RegroupTo10000, GroupsFourDecimalDigitsAlignedOnThePoint) {
    const RegroupCase& c = GetParam();
    Held value(c.from.digits, c.from.dp, c.from.sign, 10);
    ASSERT_EQ(apmRegroupTo10000(value.v), 0);
    expectLayout(value.v, c.to, 10000);
}

// NinePlaces is 0.123456789: it takes three groups after the point, the lowest being 9 filled up
// to 9000, hence dp 3.
INSTANTIATE_TEST_SUITE_P(
    Values, RegroupTo10000,
    ::testing::Values(
        RegroupCase{"Zero", {{}, 0, 1}, {{}, 0, 1}},
        RegroupCase{"Integer", {{5, 4, 3, 2, 1}, 0, 1}, {{2345, 1}, 0, 1}},
        RegroupCase{"OnePlace", {{5}, 1, 1}, {{5000}, 1, 1}},
        RegroupCase{"PointInsideAGroup", {{5, 4, 3, 2, 1}, 2, 1}, {{4500, 123}, 1, 1}},
        RegroupCase{"NinePlaces", {{9, 8, 7, 6, 5, 4, 3, 2, 1}, 9, 1}, {{9000, 5678, 1234}, 3, 1}},
        RegroupCase{"ExactlyTenThousand", {{0, 0, 0, 0, 1}, 0, 1}, {{0, 1}, 0, 1}},
        RegroupCase{"NegativeKeepsSign", {{1, 0, 0, 0}, 4, -1}, {{1}, 1, -1}},
        RegroupCase{"AnyNegativeSignBecomesMinusOne", {{7}, 0, -3}, {{7}, 0, -1}},
        // Not normalised: the high zeros become a zero group.
        RegroupCase{"HighZerosKept", {{5, 0, 0, 0, 0}, 0, 1}, {{5, 0}, 0, 1}},
        // 5 followed by five unstored zeros: 500000.
        RegroupCase{"NegativeDp", {{5}, -5, 1}, {{0, 50}, 0, 1}}),
    [](const ::testing::TestParamInfo<RegroupCase>& info) { return info.param.name; });

class RegroupTo10 : public ::testing::TestWithParam<RegroupCase> {};

// Each position gives four digits, so dp grows fourfold before the outer zeros go. {4500, 123}
// with dp 1 is 0123.4500; without its high zero and two low zeros it is {5, 4, 3, 2, 1} with dp 2.
TEST_P(RegroupTo10, SplitsEachPositionIntoFourDigitsInNormalForm) {
    const RegroupCase& c = GetParam();
    Held value(c.from.digits, c.from.dp, c.from.sign, 10000);
    ASSERT_EQ(apmRegroupTo10(value.v), 0);
    expectLayout(value.v, c.to, 10);
    EXPECT_TRUE(apmIsNormal(value.v));
}

// Some outer zeros have to stay. SmallestPlace is 0.0007 and keeps the three zeros between the
// point and the 7, and TenThousand keeps its four low zeros because they lie before the point.
INSTANTIATE_TEST_SUITE_P(
    Values, RegroupTo10,
    ::testing::Values(
        RegroupCase{"Zero", {{}, 0, 1}, {{}, 0, 1}},
        RegroupCase{"PointInsideAGroup", {{4500, 123}, 1, 1}, {{5, 4, 3, 2, 1}, 2, 1}},
        RegroupCase{"SmallestPlace", {{7}, 1, 1}, {{7, 0, 0, 0}, 4, 1}},
        RegroupCase{"TenThousand", {{0, 1}, 0, 1}, {{0, 0, 0, 0, 1}, 0, 1}},
        RegroupCase{"TopPosition", {{9999, 9999}, 1, -1}, {{9, 9, 9, 9, 9, 9, 9, 9}, 4, -1}},
        // Zero positions at both ends are gone before the split.
        RegroupCase{"NotNormalInput", {{0, 5000, 0}, 2, 1}, {{5}, 1, 1}}),
    [](const ::testing::TestParamInfo<RegroupCase>& info) { return info.param.name; });

TEST(Regrouping, RefusesTheWrongBaseAndNull) {
    Held packed({1}, 0, 1, 10000), decimal({1}, 0, 1, 10), hex({1}, 0, 1, 16);
    EXPECT_EQ(apmRegroupTo10000(packed.v), ApmErrBadFormat);
    EXPECT_EQ(apmRegroupTo10000(hex.v), ApmErrBadFormat);
    EXPECT_EQ(apmRegroupTo10(decimal.v), ApmErrBadFormat);
    // The returned code is also left in apmLastError.
    EXPECT_EQ(apmLastError, ApmErrBadFormat);
    EXPECT_EQ(apmRegroupTo10000(nullptr), ApmErrNullValue);
    EXPECT_EQ(apmRegroupTo10(nullptr), ApmErrNullValue);
    EXPECT_EQ(packed.v->base, 10000);
    EXPECT_EQ(decimal.v->base, 10);
}

// Refuses the heap from the k-th request on: the scratch value may have to
// grow, and the caller's value (a new record with an array of exactly its
// 6000 positions) always has to, inside apmAssign. Either the regrouping
// succeeds or the value is left as it was.
TEST(Regrouping, RefusedHeapLeavesTheValueAsItWas) {
    // 6000 positions become 24000 digits, which fits a 16-bit length, so the count itself is no
    // reason to refuse. As 1234 holds no zero digit, nothing is trimmed from the result.
    const Digits positions(6000, 1234);
    Digits split;
    for (size_t i = 0; i < positions.size(); ++i) split.insert(split.end(), {4, 3, 2, 1});
    int failures = 0;
    bool succeeded = false;
    // Each pass lets one more request through, so the refusal reaches a later step until the whole
    // call succeeds.
    for (int32_t k = 0; k < 10 && !succeeded; ++k) {
        SCOPED_TRACE("refused from request " + std::to_string(k));
        // Without this, the record disposed by the previous pass could come back with an array
        // that is already large enough.
        apmGarbageCollect();
        Held value(positions, 1, -1, 10000);
        int16_t code = 0;
        {
            // The inner block ends the refusal before the checks and the disposal run.
            HeapRefusal refusal(k, 1000);
            code = apmRegroupTo10(value.v);
        }
        if (code == 0) {
            succeeded = true;
            expectLayout(value.v, {split, 4, -1}, 10);
        } else {
            ++failures;
            EXPECT_EQ(code, ApmErrNoMemory);
            expectLayout(value.v, {positions, 1, -1}, 10000);
        }
    }
    EXPECT_TRUE(succeeded);
    // Ensures that a refusal really struck; a call that succeeded at k = 0 would prove nothing
    // about the failure path.
    EXPECT_GE(failures, 1);
}

TEST(Regrouping, CountsBeyond16BitsAreRefusedAndChangeNothing) {
    // 8192 positions would be 32768 decimal digits.
    Held packed(Digits(8192, 1111), 0, 1, 10000);
    EXPECT_EQ(apmRegroupTo10(packed.v), ApmErrBadParameter);
    EXPECT_EQ(packed.v->length, 8192);
    EXPECT_EQ(packed.v->base, 10000);
    // 32767 decimal digits round up to 32768 in whole groups.
    Held decimal(Digits(32767, 3), 0, 1, 10);
    EXPECT_EQ(apmRegroupTo10000(decimal.v), ApmErrBadParameter);
    EXPECT_EQ(decimal.v->length, 32767);
    EXPECT_EQ(decimal.v->base, 10);
    // The largest that fits both ways.
    Held largest(Digits(8191, 9999), 0, 1, 10000);
    // 8191 times 4 is 32764, the largest multiple of four that a 16-bit length holds. The digits
    // are all 9, so no trimming shortens the count.
    ASSERT_EQ(apmRegroupTo10(largest.v), 0);
    EXPECT_EQ(largest.v->length, 32764);
    ASSERT_EQ(apmRegroupTo10000(largest.v), 0);
    EXPECT_EQ(digitsOf(largest.v), Digits(8191, 9999));
}

struct CopyCase {
    const char* name;
    Layout from;
    int16_t base;
    int16_t places;
    Layout to;
};

class CopyToPlaces : public ::testing::TestWithParam<CopyCase> {};

// The destination starts as 99.9 in base 10, so digits, dp or a base left over from it would show
// in the result.
TEST_P(CopyToPlaces, CutsTheMagnitudeOrAppendsZeros) {
    const CopyCase& c = GetParam();
    Held src(c.from.digits, c.from.dp, c.from.sign, c.base);
    Held dst({9, 9, 9}, 1, 1, 10);
    ASSERT_EQ(apmCopyToPlaces(dst.v, src.v, c.places), 0);
    expectLayout(dst.v, c.to, c.base);
}

// Dropped low digits leave zero slots at the top, so the length stays: 1.2345 cut to 2 places is
// 1.23, stored as {3, 2, 1, 0, 0}. Nothing is rounded, as -1.2399 becomes -1.23.
// PadsAShortFraction is 0.05: it is first filled to {5, 0}, then loses the 5.
INSTANTIATE_TEST_SUITE_P(
    Values, CopyToPlaces,
    ::testing::Values(
        CopyCase{
            "CutLeavesZeroSlotsOnTop", {{5, 4, 3, 2, 1}, 4, 1}, 10, 2, {{3, 2, 1, 0, 0}, 2, 1}},
        CopyCase{"CutIsTowardZero", {{9, 9, 3, 2, 1}, 4, -1}, 10, 2, {{3, 2, 1, 0, 0}, 2, -1}},
        CopyCase{"AppendsZeros", {{5, 1}, 1, 1}, 10, 3, {{0, 0, 5, 1}, 3, 1}},
        CopyCase{"NegativePlacesKeepsAll", {{5, 1}, 1, 1}, 10, -1, {{5, 1}, 1, 1}},
        CopyCase{
            "CutToZeroKeepsSign", {{4, 3, 2, 1, 0, 0}, 6, -1}, 10, 2, {{0, 0, 0, 0, 0, 0}, 2, -1}},
        CopyCase{"PadsANegativeDpFirst", {{1}, -2, 1}, 10, 0, {{0, 0, 1}, 0, 1}},
        CopyCase{"PadsAShortFraction", {{5}, 2, 1}, 10, 1, {{0, 0}, 1, 1}},
        CopyCase{"ZeroToPlaces", {{}, 0, 1}, 10, 2, {{0, 0}, 2, 1}},
        CopyCase{"PlacesOfTheBase", {{15, 15, 1}, 2, 1}, 16, 1, {{15, 1, 0}, 1, 1}},
        CopyCase{"Base10000Positions", {{6789, 2345, 1}, 2, 1}, 10000, 1, {{2345, 1, 0}, 1, 1}}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

TEST(CopyToPlacesFailures, ChecksTheSourceThenOverlapThenDestination) {
    Held src({5, 1}, 1, 1, 10), dst({7}, 0, 1, 10), fresh({1}, 0, 1, 10);
    fresh.v->base = 0;
    EXPECT_EQ(apmCopyToPlaces(dst.v, nullptr, 1), ApmErrNullValue);
    EXPECT_EQ(apmCopyToPlaces(dst.v, fresh.v, 1), ApmErrBadBase);
    src.v->magic2 = 0;
    EXPECT_EQ(apmCopyToPlaces(dst.v, src.v, 1), ApmErrBadValue);
    // The mark must be whole again, or the calls below would stop at the source check and never
    // reach their own errors.
    src.v->magic2 = ApmMagic2;
    EXPECT_EQ(apmCopyToPlaces(src.v, src.v, 1), ApmErrOverlap);
    EXPECT_EQ(apmLastError, ApmErrOverlap);
    EXPECT_EQ(apmCopyToPlaces(nullptr, src.v, 1), ApmErrNullValue);
    // None of the refused calls may have touched either operand.
    expectLayout(dst.v, {{7}, 0, 1}, 10);
    expectLayout(src.v, {{5, 1}, 1, 1}, 10);
}

TEST(CopyToPlacesFailures, DestinationThatCannotGrowIsUnchanged) {
    apmGarbageCollect();  // a new destination record with a small array
    Held src(Digits(32767, 4), 0, 1, 10), dst({7}, 0, -1, 10);
    // 32767 digits and one more place: a length beyond 16 bits.
    EXPECT_EQ(apmCopyToPlaces(dst.v, src.v, 1), ApmErrBadParameter);
    expectLayout(dst.v, {{7}, 0, -1}, 10);
    {
        // With 0 places the length stays at 32767, which is allowed, so this time the call gets as
        // far as asking for a larger array.
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmCopyToPlaces(dst.v, src.v, 0), ApmErrNoMemory);
    }
    expectLayout(dst.v, {{7}, 0, -1}, 10);
}

}  // namespace
