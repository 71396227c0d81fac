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
    APM v;
    Held(const Digits& digits, int16_t dp, int16_t sign, int16_t base)
        : v(valueOf(digits, dp, sign, base)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { apmDispose(v); }
};

struct Layout {
    Digits digits;
    int16_t dp;
    int16_t sign;
};

void expectLayout(APM v, const Layout& expected, int16_t base) {
    EXPECT_EQ(digitsOf(v), expected.digits);
    EXPECT_EQ(v->length, static_cast<int16_t>(expected.digits.size()));
    EXPECT_EQ(v->dp, expected.dp);
    EXPECT_EQ(v->sign, expected.sign);
    EXPECT_EQ(v->base, base);
}

struct RegroupCase {
    const char* name;
    Layout from;
    Layout to;
};

class RegroupTo10000 : public ::testing::TestWithParam<RegroupCase> {};

TEST_P(RegroupTo10000, GroupsFourDecimalDigitsAlignedOnThePoint) {
    const RegroupCase& c = GetParam();
    Held value(c.from.digits, c.from.dp, c.from.sign, 10);
    ASSERT_EQ(apmRegroupTo10000(value.v), 0);
    expectLayout(value.v, c.to, 10000);
}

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
    [](const ::testing::TestParamInfo<RegroupCase>& row) { return row.param.name; });

class RegroupTo10 : public ::testing::TestWithParam<RegroupCase> {};

TEST_P(RegroupTo10, SplitsEachPositionIntoFourDigitsInNormalForm) {
    const RegroupCase& c = GetParam();
    Held value(c.from.digits, c.from.dp, c.from.sign, 10000);
    ASSERT_EQ(apmRegroupTo10(value.v), 0);
    expectLayout(value.v, c.to, 10);
    EXPECT_TRUE(apmIsNormal(value.v));
}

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
    [](const ::testing::TestParamInfo<RegroupCase>& row) { return row.param.name; });

TEST(Regrouping, RefusesTheWrongBaseAndNull) {
    Held packed({1}, 0, 1, 10000), decimal({1}, 0, 1, 10), hex({1}, 0, 1, 16);
    EXPECT_EQ(apmRegroupTo10000(packed.v), ApmErrBadFormat);
    EXPECT_EQ(apmRegroupTo10000(hex.v), ApmErrBadFormat);
    EXPECT_EQ(apmRegroupTo10(decimal.v), ApmErrBadFormat);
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
    const Digits positions(6000, 1234);
    Digits split;
    for (size_t i = 0; i < positions.size(); ++i) split.insert(split.end(), {4, 3, 2, 1});
    int failures = 0;
    bool succeeded = false;
    for (int32_t k = 0; k < 10 && !succeeded; ++k) {
        SCOPED_TRACE("refused from request " + std::to_string(k));
        apmGarbageCollect();
        Held value(positions, 1, -1, 10000);
        int16_t code = 0;
        {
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
    EXPECT_GE(failures, 1);
}

TEST(Regrouping, CountsBeyond16BitsAreRefusedAndChangeNothing) {
    // 8192 positions would be 32768 decimal digits.
    Held packed(Digits(8192, 1111), 0, 1, 10000);
    EXPECT_EQ(apmRegroupTo10(packed.v), ApmErrBadParameter);
    EXPECT_EQ(packed.v->length, 8192);
    EXPECT_EQ(packed.v->base, 10000);
    // 32767 decimal digits round up to 32768 in whole groups, yet they are
    // only 8192 positions: they regroup.
    Held decimal(Digits(32767, 3), 0, 1, 10);
    EXPECT_EQ(apmRegroupTo10000(decimal.v), 0);
    EXPECT_EQ(decimal.v->length, 8192);
    EXPECT_EQ(decimal.v->base, 10000);
    EXPECT_EQ(decimal.v->digits[8191], 333);
    // The largest that fits both ways.
    Held largest(Digits(8191, 9999), 0, 1, 10000);
    ASSERT_EQ(apmRegroupTo10(largest.v), 0);
    EXPECT_EQ(largest.v->length, 32764);
    ASSERT_EQ(apmRegroupTo10000(largest.v), 0);
    EXPECT_EQ(digitsOf(largest.v), Digits(8191, 9999));
}

// ---- At the 16-bit limits ----

// The decimal digits of base-10000 positions (lowest first) with `groupDp`
// fraction positions, most significant first, as the decimal normal form
// keeps them: no zero before the first integer digit, none after the last
// fraction digit that is not zero. Worked out on text, apart from the code.
struct DecimalText {
    std::string digits;
    int32_t dp;
};

DecimalText decimalTextOf(const Digits& positions, int32_t groupDp) {
    std::string text;
    for (size_t i = positions.size(); i-- > 0;) {
        const std::string group = std::to_string(positions[i]);
        text += std::string(4 - group.size(), '0') + group;
    }
    int32_t dp = 4 * groupDp;
    const size_t integerDigits = text.size() - static_cast<size_t>(dp);
    size_t leading = 0;
    while (leading < integerDigits && text[leading] == '0') ++leading;
    text.erase(0, leading);
    while (dp > 0 && text.back() == '0') {
        text.pop_back();
        --dp;
    }
    return {text, dp};
}

std::string mostSignificantFirst(APM v) {
    std::string text;
    for (int32_t i = v->length - 1; i >= 0; --i) text += static_cast<char>('0' + v->digits[i]);
    return text;
}

// 8192 positions (or `count`) filled with `fill`, the lowest and the top one set apart.
Digits positionsOf(size_t count, int16_t lowest, int16_t fill, int16_t top) {
    Digits positions(count, fill);
    positions.front() = lowest;
    positions.back() = top;
    return positions;
}

struct PackedLimitCase {
    const char* name;
    Digits positions;
    int16_t groupDp;
    int16_t code;  // 0, or the refusal
};

class RegroupTo10AtTheLimit : public ::testing::TestWithParam<PackedLimitCase> {};

// What fits is regrouped digit for digit and goes back to the same positions;
// what does not is refused and left as it was.
TEST_P(RegroupTo10AtTheLimit, SizesByTheDigitsOfTheDecimalNormalForm) {
    const PackedLimitCase& c = GetParam();
    Held value(c.positions, c.groupDp, -1, 10000);
    ASSERT_TRUE(apmIsNormal(value.v));
    const int16_t code = apmRegroupTo10(value.v);
    ASSERT_EQ(code, c.code);
    if (code != 0) {
        EXPECT_EQ(apmLastError, code);
        expectLayout(value.v, {c.positions, c.groupDp, -1}, 10000);
        return;
    }
    const DecimalText expected = decimalTextOf(c.positions, c.groupDp);
    EXPECT_EQ(value.v->length, static_cast<int16_t>(expected.digits.size()));
    EXPECT_EQ(value.v->dp, expected.dp);
    EXPECT_EQ(value.v->sign, -1);
    EXPECT_EQ(value.v->base, 10);
    EXPECT_TRUE(apmIsNormal(value.v));
    EXPECT_EQ(mostSignificantFirst(value.v), expected.digits);

    ASSERT_EQ(apmRegroupTo10000(value.v), 0);
    ASSERT_EQ(apmNormalizeValue(value.v, 1, 1), 0);
    expectLayout(value.v, {c.positions, c.groupDp, -1}, 10000);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RegroupTo10AtTheLimit,
    ::testing::Values(
        PackedLimitCase{"IntegerOf32764Digits", positionsOf(8191, 1234, 5678, 9999), 0, 0},
        PackedLimitCase{"IntegerOf32765DigitsTopHoldsOne", positionsOf(8192, 1234, 5678, 7), 0, 0},
        PackedLimitCase{"IntegerOf32766Digits", positionsOf(8192, 1234, 5678, 42), 0, 0},
        PackedLimitCase{"IntegerOf32767Digits", positionsOf(8192, 1234, 5678, 420), 0, 0},
        PackedLimitCase{"IntegerOf32768DigitsIsRefused", positionsOf(8192, 1234, 5678, 4200), 0,
                        ApmErrBadParameter},
        PackedLimitCase{"FractionOf32765PlacesLowestEndsInThreeZeros",
                        positionsOf(8192, 5000, 1234, 9), 8192, 0},
        PackedLimitCase{"FractionOf32767Places", positionsOf(8192, 50, 1234, 1), 8192, 0},
        PackedLimitCase{"FractionOf32768PlacesIsRefused", positionsOf(8192, 5, 1234, 1), 8192,
                        ApmErrBadParameter},
        PackedLimitCase{"OneIntegerDigitAnd32764Places", positionsOf(8192, 1234, 5678, 3), 8191, 0},
        PackedLimitCase{"ThreeIntegerDigitsAnd32764Places", positionsOf(8192, 1234, 5678, 300),
                        8191, 0},
        PackedLimitCase{"FourIntegerDigitsAnd32764PlacesIsRefused",
                        positionsOf(8192, 1234, 5678, 3000), 8191, ApmErrBadParameter},
        PackedLimitCase{"TwoIntegerDigitsAnd32765Places", positionsOf(8193, 9000, 1234, 12), 8192,
                        0}),
    [](const ::testing::TestParamInfo<PackedLimitCase>& row) { return row.param.name; });

struct DecimalLimitCase {
    const char* name;
    int16_t length;
    int16_t dp;
    int16_t positions;
    int16_t groupDp;
};

class RegroupTo10000AtTheLimit : public ::testing::TestWithParam<DecimalLimitCase> {};

// Digits 1..9 in turn, so the value is in normal form and a misplaced digit
// shows; the way back to base 10 must give exactly these digits.
TEST_P(RegroupTo10000AtTheLimit, CountsPositionsNotPaddedDigits) {
    const DecimalLimitCase& c = GetParam();
    Digits digits(static_cast<size_t>(c.length));
    for (size_t i = 0; i < digits.size(); ++i) digits[i] = static_cast<int16_t>(1 + i % 9);
    Held value(digits, c.dp, 1, 10);
    ASSERT_EQ(apmRegroupTo10000(value.v), 0);
    EXPECT_EQ(value.v->length, c.positions);
    EXPECT_EQ(value.v->dp, c.groupDp);
    EXPECT_EQ(value.v->base, 10000);
    ASSERT_EQ(apmRegroupTo10(value.v), 0);
    expectLayout(value.v, {digits, c.dp, 1}, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RegroupTo10000AtTheLimit,
    ::testing::Values(DecimalLimitCase{"IntegerOf32764Digits", 32764, 0, 8191, 0},
                      DecimalLimitCase{"IntegerOf32765Digits", 32765, 0, 8192, 0},
                      DecimalLimitCase{"IntegerOf32766Digits", 32766, 0, 8192, 0},
                      DecimalLimitCase{"IntegerOf32767Digits", 32767, 0, 8192, 0},
                      DecimalLimitCase{"FractionOf32767Places", 32767, 32767, 8192, 8192},
                      DecimalLimitCase{"ThreeIntegerDigitsAnd32764Places", 32767, 32764, 8192,
                                       8191},
                      DecimalLimitCase{"TwoIntegerDigitsAnd32765Places", 32767, 32765, 8193, 8192}),
    [](const ::testing::TestParamInfo<DecimalLimitCase>& row) { return row.param.name; });

struct CopyCase {
    const char* name;
    Layout from;
    int16_t base;
    int16_t places;
    Layout to;
};

class CopyToPlaces : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyToPlaces, CutsTheMagnitudeOrAppendsZeros) {
    const CopyCase& c = GetParam();
    Held src(c.from.digits, c.from.dp, c.from.sign, c.base);
    Held dst({9, 9, 9}, 1, 1, 10);
    ASSERT_EQ(apmCopyToPlaces(dst.v, src.v, c.places), 0);
    expectLayout(dst.v, c.to, c.base);
}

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
    [](const ::testing::TestParamInfo<CopyCase>& row) { return row.param.name; });

TEST(CopyToPlacesFailures, ChecksTheSourceThenOverlapThenDestination) {
    Held src({5, 1}, 1, 1, 10), dst({7}, 0, 1, 10), fresh({1}, 0, 1, 10);
    fresh.v->base = 0;
    EXPECT_EQ(apmCopyToPlaces(dst.v, nullptr, 1), ApmErrNullValue);
    EXPECT_EQ(apmCopyToPlaces(dst.v, fresh.v, 1), ApmErrBadBase);
    src.v->magic2 = 0;
    EXPECT_EQ(apmCopyToPlaces(dst.v, src.v, 1), ApmErrBadValue);
    src.v->magic2 = ApmMagic2;
    EXPECT_EQ(apmCopyToPlaces(src.v, src.v, 1), ApmErrOverlap);
    EXPECT_EQ(apmLastError, ApmErrOverlap);
    EXPECT_EQ(apmCopyToPlaces(nullptr, src.v, 1), ApmErrNullValue);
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
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmCopyToPlaces(dst.v, src.v, 0), ApmErrNoMemory);
    }
    expectLayout(dst.v, {{7}, 0, -1}, 10);
}

}  // namespace
