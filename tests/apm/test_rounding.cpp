// Rounding to a number of places: halves away from zero in base 10 and for
// base 10000 through base 10, the rule of other bases, copies when nothing
// is cut, in-place rounding and what failures leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

using Digits = std::vector<int16_t>;

struct RoundCase {
    const char* name;
    const char* text;
    int16_t base;
    int16_t places;
    const char* expected;  // with every place the result holds (base 10000: in normal form)
    int16_t expectedDp;
};

class RoundsToPlaces : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundsToPlaces, KeepsExactlyThePlacesAsked) {
    const RoundCase& c = GetParam();
    Value src(c.text, c.base), dst("1", c.base);
    ASSERT_EQ(apmRoundToPlaces(dst.v, src.v, c.places), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(textOf(dst.v), c.expected);
    EXPECT_EQ(dst.v->dp, c.expectedDp);
    EXPECT_EQ(dst.v->base, src.v->base);
    EXPECT_EQ(dst.v->sign, src.v->sign);
    EXPECT_TRUE(dst.v->length == dst.v->dp || dst.v->digits[dst.v->length - 1] != 0)
        << "high zeros";
    Value again(c.text, c.base);
    EXPECT_EQ(textOf(src.v), textOf(again.v)) << "the source keeps its number";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundsToPlaces,
    ::testing::Values(
        RoundCase{"HalfGoesUp", "2.345", 10, 2, "2.35", 2},
        RoundCase{"BelowHalfIsCut", "2.344", 10, 2, "2.34", 2},
        RoundCase{"NegativeHalfGoesDown", "-2.345", 10, 2, "-2.35", 2},
        RoundCase{"NegativeBelowHalf", "-2.344", 10, 2, "-2.34", 2},
        RoundCase{"HalfToInteger", "0.5", 10, 0, "1", 0},
        RoundCase{"MinusHalfToInteger", "-0.5", 10, 0, "-1", 0},
        RoundCase{"BelowHalfToZero", "0.49", 10, 0, "0", 0},
        RoundCase{"MinusBelowHalfToZero", "-0.49", 10, 0, "0", 0},
        RoundCase{"CarryAddsADigit", "9.995", 10, 2, "10.00", 2},
        RoundCase{"FirstDroppedDigitDecides", "0.0449999", 10, 2, "0.04", 2},
        RoundCase{"ZeroWithPlacesKeepsThem", "0.04", 10, 1, "0.0", 1},
        RoundCase{"NegativeZeroWithPlacesKeepsItsSign", "-0.04", 10, 1, "-0.0", 1},
        RoundCase{"FewerPlacesThanAskedIsACopy", "1.5", 10, 3, "1.5", 1},
        RoundCase{"IntegerIsACopy", "-120", 10, 0, "-120", 0},
        RoundCase{"Packed", "1.23456789", 10000, 3, "1.235", 1},
        RoundCase{"PackedNegative", "-1.23456789", 10000, 3, "-1.235", 1},
        RoundCase{"PackedCopyWhenAllPlacesKept", "1.23456789", 10000, 8, "1.23456789", 2},
        RoundCase{"PackedMorePlacesThanHeld", "1.23456789", 10000, 9, "1.23456789", 2},
        RoundCase{"PackedInsideAGroup", "1.23456789", 10000, 6, "1.234568", 2},
        RoundCase{"PackedCarryIntoNewPosition", "9999.99995", 10000, 4, "10000", 1},
        RoundCase{"PackedToInteger", "0.00005", 10000, 0, "0", 0},
        RoundCase{"HexHalf", "0.8", 16, 0, "1", 0},
        RoundCase{"HexBelowHalf", "0.7f", 16, 0, "0", 0},
        RoundCase{"OddBaseLowDigitIsCut", "0.12", 3, 0, "0", 0},
        RoundCase{"OddBaseHighDigitGoesUp", "0.2", 3, 0, "1", 0},
        RoundCase{"OddBaseIgnoresLaterDigits", "0.112", 3, 1, "0.1", 1},
        RoundCase{"OddBaseOnePlace", "0.12", 3, 1, "0.2", 1},
        RoundCase{"BinaryHalf", "0.11", 2, 1, "1.0", 1}),
    [](const ::testing::TestParamInfo<RoundCase>& row) { return row.param.name; });

TEST(Rounding, PackedResultHoldsWholeGroupsOfPlaces) {
    Value src({6789, 2345, 1}, 2, 1, 10000), dst;  // 1.23456789
    ASSERT_EQ(apmRoundToPlaces(dst.v, src.v, 3), 0);
    EXPECT_EQ(digitsOf(dst.v), (Digits{2350, 1}));
    EXPECT_EQ(dst.v->dp, 1);
    ASSERT_EQ(apmRoundToPlaces(dst.v, src.v, 8), 0);
    EXPECT_EQ(digitsOf(dst.v), (Digits{6789, 2345, 1}));
    EXPECT_EQ(dst.v->dp, 2);
    Value nines({9995, 9999}, 1, 1, 10000);  // 9999.9995 to 3 places: 10000.000
    ASSERT_EQ(apmRoundToPlaces(dst.v, nines.v, 3), 0);
    EXPECT_EQ(digitsOf(dst.v), (Digits{0, 0, 1}));
    EXPECT_EQ(dst.v->dp, 1);
}

TEST(Rounding, TrailingZerosOfTheSourceCountAsPlaces) {
    // -0.500000000000000000000 held with 21 places, rounded to 20.
    Digits digits(21, 0);
    digits[20] = 5;
    Value src(digits, 21, -1, 10), dst;
    ASSERT_EQ(apmRoundToPlaces(dst.v, src.v, 20), 0);
    EXPECT_EQ(dst.v->dp, 20);
    EXPECT_EQ(dst.v->length, 20);
    EXPECT_EQ(dst.v->digits[19], 5);
    EXPECT_EQ(textOf(dst.v), "-0.50000000000000000000");
    // 1.20 held with 2 places, rounded to 1.
    Value held({0, 2, 1}, 2, 1, 10);
    ASSERT_EQ(apmRoundToPlaces(dst.v, held.v, 1), 0);
    EXPECT_EQ(digitsOf(dst.v), (Digits{2, 1}));
    EXPECT_EQ(dst.v->dp, 1);
}

TEST(Rounding, SourceGetsItsHighZerosTrimmedOnly) {
    Value src({0, 5, 0, 0}, 2, 1, 10), dst;  // 00.50
    ASSERT_EQ(apmRoundToPlaces(dst.v, src.v, 3), 0);
    EXPECT_EQ(digitsOf(src.v), (Digits{0, 5}));
    EXPECT_EQ(src.v->dp, 2);
    EXPECT_EQ(digitsOf(dst.v), (Digits{0, 5}));
}

TEST(Rounding, RoundsInPlaceInBothPaths) {
    for (int16_t base : {int16_t{10}, int16_t{10000}}) {
        Value v("-2.71828", base);
        ASSERT_EQ(apmRoundToPlaces(v.v, v.v, 3), 0) << base;
        EXPECT_EQ(gmp_oracle::canonicalText(*gmp_oracle::exactFromText(textOf(v.v))), "-2.718")
            << base;
        EXPECT_EQ(v.v->base, base);
    }
}

TEST(RoundingFailures, NegativePlacesAreRecordedNotReported) {
    Value src("1.25", 10), dst("7", 10);
    hookCalls = 0;
    apmSetErrorHook(countingHook);
    EXPECT_EQ(apmRoundToPlaces(dst.v, src.v, -1), ApmErrBadParameter);
    EXPECT_EQ(apmLastError, ApmErrBadParameter);
    EXPECT_EQ(hookCalls, 0);
    // Invalid values are reported.
    EXPECT_EQ(apmRoundToPlaces(nullptr, src.v, 1), ApmErrNullValue);
    EXPECT_EQ(hookCalls, 1);
    apmSetErrorHook(nullptr);
    EXPECT_EQ(apmRoundToPlaces(dst.v, nullptr, 1), ApmErrNullValue);
    src.v->base = 11111;
    EXPECT_EQ(apmRoundToPlaces(dst.v, src.v, 1), ApmErrBadBase);
    src.v->base = 10;
    dst.v->magic = 0;
    EXPECT_EQ(apmRoundToPlaces(dst.v, src.v, 1), ApmErrBadValue);
    dst.v->magic = ApmMagic;
    EXPECT_EQ(textOf(dst.v), "7");
}

// Refuses the heap from the k-th request on, with a longer source each time
// so that every scratch value must grow again: whatever step fails, a value
// rounded in place is either rounded or keeps its number and base. The
// source is built digit by digit, with an array of exactly its length, so
// that the regrouping back to base 10000 also has to grow.
TEST(RoundingFailures, RefusedHeapAtAnyStepLeavesTheValueWhole) {
    for (int16_t base : {int16_t{10}, int16_t{10000}}) {
        const int16_t digit = base == 10 ? 6 : 6666;
        const std::string digitText = base == 10 ? "6" : "6666";
        int failures = 0;
        bool succeeded = false;
        for (int32_t k = 0; k < 40 && !succeeded; ++k) {
            SCOPED_TRACE("base " + std::to_string(base) + ", refused from request " +
                         std::to_string(k));
            // -666...6.66666 (five decimal places, or one base-10000
            // position), longer than any value before.
            const size_t positions = 3000 + 50 * static_cast<size_t>(k);
            const int16_t dp = base == 10 ? 5 : 1;
            Value v(Digits(positions, digit), dp, -1, base);
            std::string text = "-";
            for (size_t i = 0; i < positions; ++i)
                text += (i + static_cast<size_t>(dp) == positions ? "." : "") + digitText;
            const mpq_class exact = *gmp_oracle::exactFromText(text);
            int16_t code = 0;
            {
                HeapRefusal refusal(k, 1000);
                code = apmRoundToPlaces(v.v, v.v, 2);
            }
            EXPECT_EQ(v.v->base, base);
            const mpq_class now = *gmp_oracle::exactFromText(textOf(v.v));
            if (code == 0) {
                succeeded = true;
                EXPECT_EQ(now,
                          *gmp_oracle::exactFromText(gmp_oracle::roundHalfAwayFromZero(exact, 2)));
            } else {
                ++failures;
                EXPECT_EQ(code, ApmErrNoMemory);
                EXPECT_EQ(now, exact);
            }
        }
        EXPECT_TRUE(succeeded);
        // Base 10 allocates only the sum; base 10000 also the copy, the
        // regroupings and the copy back, the last one after the sum.
        EXPECT_GE(failures, base == 10 ? 1 : 5);
    }
}

}  // namespace
