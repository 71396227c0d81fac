// Scaling by powers of the base (of ten in base 10000): the digits and places
// of the result, the exact copy of scale 0, scaling in place, and scales
// beyond the 16-bit counts, which must change nothing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

// Digits are stored lowest first, and `dp` says how many of them belong to the fraction. So {5000,
// 1} with `dp` 1 in base 10000 is 1.5, the groups 1 and 5000.
struct ScaleCase {
    const char* name;
    const char* value;
    int16_t base;
    // Counts places of the base itself, except in base 10000, where it counts decimal places and
    // four of them make up one stored digit.
    int16_t scale;
    std::vector<int16_t> digits;
    int16_t dp;
    int16_t sign;
};

class Scale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, MovesThePointAndLeavesNormalForm) {
    const ScaleCase& c = GetParam();
    // The result starts as -99.5 in base 10, so a sign, point, base or digit left over from it
    // would show up in the comparison.
    Value value(c.value, c.base), result("-99.5");
    ASSERT_EQ(apmScale(result.v, value.v, c.scale), 0);
    EXPECT_EQ(apmLastError, 0);
    expectStoredNormal(result.v, c.digits, c.dp, c.sign, c.base);
}

// Worked example for the packed rows: 123456 moved down five places is 1.23456. Grouped by four
// from the point that is 1 | 2345 | 6000, stored lowest first as {6000, 2345, 1} with `dp` 2. The
// zeros that scale by the 16-bit extremes succeed because zero has no digits whose places could
// run over.
INSTANTIATE_TEST_SUITE_P(
    Scales, Scale,
    ::testing::Values(
        ScaleCase{"hundredth_of_fifty", "50", 10, -2, {5}, 1, 1},
        ScaleCase{"up_two_places_stores_zeros", "12.5", 10, 2, {0, 5, 2, 1}, 0, 1},
        ScaleCase{"down_into_the_fraction_pads_zeros", "0.05", 10, -3, {5, 0, 0, 0, 0}, 5, 1},
        ScaleCase{"negative_keeps_sign", "-7", 10, 1, {0, 7}, 0, -1},
        ScaleCase{"base_16_places_are_hex_digits", "5", 16, 2, {0, 0, 5}, 0, 1},
        ScaleCase{"packed_up_two_decimal_places", "1.5", 10000, 2, {150}, 0, 1},
        ScaleCase{"packed_down_two_decimal_places", "150", 10000, -2, {5000, 1}, 1, 1},
        ScaleCase{"packed_down_a_whole_group", "1", 10000, -4, {1}, 1, 1},
        ScaleCase{"packed_up_a_whole_group", "1", 10000, 4, {0, 1}, 0, 1},
        ScaleCase{"packed_down_five_places", "123456", 10000, -5, {6000, 2345, 1}, 2, 1},
        ScaleCase{"zero_scaled_up", "0", 10, 5, {}, 0, 1},
        ScaleCase{"zero_scaled_down_far", "0", 10, INT16_MIN, {}, 0, 1},
        ScaleCase{"zero_scaled_up_far", "0", 10000, INT16_MAX, {}, 0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// The input is -0.000, a zero with three stored digits. A nonzero scale brings it to the form with
// no digits and `dp` 0.
TEST(ScaleZero, StoredZerosOfEitherSignBecomeNormalZero) {
    Value zeros(valueOf({0, 0, 0}, 3, -1, 10)), result;
    ASSERT_EQ(apmScale(result.v, zeros.v, -2), 0);
    EXPECT_EQ(result.v->length, 0);
    EXPECT_EQ(result.v->dp, 0);
    EXPECT_TRUE(apmIsNormal(result.v));
}

// The value is -1.50, whose trailing fraction zero a normalising step would drop. Equal snapshots
// show that length, point, sign, base and digits all came through.
TEST(ScaleByZero, CopiesTheValueExactlyWithoutNormalForm) {
    Value value(valueOf({0, 5, 1}, 2, -1, 10)), result("3");
    ASSERT_EQ(apmScale(result.v, value.v, 0), 0);
    EXPECT_EQ(snapshotOf(result.v), snapshotOf(value.v));
}

// In base 10 only the point moves: 1.2345 by 3 is 1234.5, with the same digits and `dp` down from
// 4 to 1. In base 10000 a shift that is not a multiple of four has to regroup the digits as well,
// here in the array being read.
TEST(ScaleInPlace, MultipliesTheValueItself) {
    Value x("1.2345");
    ASSERT_EQ(apmScale(x.v, x.v, 3), 0);
    EXPECT_EQ(digitsOf(x.v), (std::vector<int16_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(x.v->dp, 1);
    Value packed("1.2345", 10000);
    ASSERT_EQ(apmScale(packed.v, packed.v, -3), 0);
    EXPECT_EQ(digitsOf(packed.v), (std::vector<int16_t>{3450, 12}));  // 0.0012 3450
    EXPECT_EQ(packed.v->dp, 2);
}

// `digits` and `dp` are given raw, so a row can hold values that are not in normal form, such as
// leading zeros or a fraction longer than its stored digits.
struct RangeCase {
    const char* name;
    std::vector<int16_t> digits;
    int16_t dp;
    int16_t base;
    int16_t scale;
    bool fits;
};

class ScaleRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ScaleRange, ScalesBeyondTheCountsAreRefusedAndChangeNothing) {
    const RangeCase& c = GetParam();
    Value value(valueOf(c.digits, c.dp, 1, c.base)), result("-2.5");
    // Taken before the call, so a refusal that had already written part of the result would be
    // noticed.
    const ValueSnapshot before = snapshotOf(result.v);
    const int16_t code = apmScale(result.v, value.v, c.scale);
    if (c.fits) {
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(apmIsNormal(result.v));
    } else {
        EXPECT_EQ(code, ApmErrBadParameter);
        EXPECT_EQ(apmLastError, ApmErrBadParameter);
        EXPECT_EQ(snapshotOf(result.v), before);
    }
}

// The bound is 32767 for both the length and `dp`. The digit 5 moved up 32766 places has 32767
// digits and fits; one place more does not. With `dp` 4 the value is 0.0005, so a shift of 32767
// leaves 32764 digits. In base 10000 even 32768 places down need just 8192 fraction groups.
INSTANTIATE_TEST_SUITE_P(
    Limits, ScaleRange,
    ::testing::Values(RangeCase{"dp_32767_fits", {5}, 0, 10, -32767, true},
                      RangeCase{"dp_32768_does_not", {5}, 1, 10, -32767, false},
                      RangeCase{"most_negative_scale", {5}, 0, 10, INT16_MIN, false},
                      RangeCase{"integer_of_32767_digits_fits", {5}, 0, 10, 32766, true},
                      RangeCase{"integer_of_32768_digits_does_not", {5}, 0, 10, 32767, false},
                      RangeCase{"fraction_digits_count_against_the_shift", {5}, 4, 10, 32767, true},
                      RangeCase{
                          "zeros_above_the_digits_do_not_count", {5, 0, 0}, 0, 10, 32766, true},
                      RangeCase{"packed_largest_scale_fits", {5}, 0, 10000, INT16_MAX, true},
                      RangeCase{"packed_most_negative_scale_fits", {5}, 0, 10000, INT16_MIN, true}),
    [](const auto& row) { return std::string(row.param.name); });

enum class Fault { None, Null, Damaged, Baseless };

struct ReportCase {
    const char* name;
    bool faultInResult;  // else in the value
    Fault fault;
    int16_t code;
    int reports;
};

// The value handle to pass for a fault, made on `v` where it needs a record.
APM withFault(APM v, Fault fault) {
    if (fault == Fault::Null) return nullptr;
    // Null leaves the record alone, while these two faults are written into it. A cleared `magic2`
    // fails the magic test; a base of 0 passes that one and fails the base test, hence the
    // different codes.
    if (fault == Fault::Damaged) v->magic2 = 0;
    if (fault == Fault::Baseless) v->base = 0;
    return v;
}

class ScaleReports : public ::testing::TestWithParam<ReportCase> {};

// A bad value passes through the copy, which reports it from its operand test
// and as its own result, and then through the scaling's own report: three
// calls, as negation and the absolute value make. A bad result is only
// reported by the scaling.
TEST_P(ScaleReports, CountOfHookCallsAndResultUnchanged) {
    const ReportCase& c = GetParam();
    Value result("4"), value("2.5"), damaged("9");  // "9" carries the row's fault
    APM faulty = withFault(damaged.v, c.fault);
    APM resultArg = c.faultInResult ? faulty : result.v;
    APM valueArg = c.faultInResult ? value.v : faulty;
    const ValueSnapshot before = snapshotOf(result.v);
    {
        HookCounter hook;
        EXPECT_EQ(apmScale(resultArg, valueArg, 1), c.code);
        EXPECT_EQ(hookCalls, c.reports);
        EXPECT_EQ(lastHookCode, c.reports == 0 ? 0 : c.code);
    }
    EXPECT_EQ(apmLastError, c.code);
    // The valid row passes the untouched "9" rather than "2.5", because the value argument is
    // `faulty` even when the fault is None; 9 times 10 is 90.
    if (c.code == 0)
        EXPECT_EQ(textOf(result.v), "90");
    else
        EXPECT_EQ(snapshotOf(result.v), before);
    // Puts the magic word back before `damaged` goes out of scope, so its owner ends with a live
    // record again.
    damaged.v->magic2 = ApmMagic2;
}

INSTANTIATE_TEST_SUITE_P(
    Operands, ScaleReports,
    ::testing::Values(ReportCase{"valid_value", false, Fault::None, 0, 0},
                      ReportCase{"null_value", false, Fault::Null, ApmErrNullValue, 3},
                      ReportCase{"damaged_value", false, Fault::Damaged, ApmErrBadValue, 3},
                      ReportCase{"baseless_value", false, Fault::Baseless, ApmErrBadBase, 3},
                      ReportCase{"null_result", true, Fault::Null, ApmErrNullValue, 1},
                      ReportCase{"damaged_result", true, Fault::Damaged, ApmErrBadValue, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// Result and value are the same record here, yet the count is that of a bad value and not the
// single report of a bad result. Restoring the base afterwards shows that the digits were not
// touched.
TEST(ScaleReports, BaselessValueScaledInPlaceIsStillReportedThreeTimes) {
    Value x("7");
    x.v->base = 0;
    HookCounter hook;
    EXPECT_EQ(apmScale(x.v, x.v, 2), ApmErrBadBase);
    EXPECT_EQ(hookCalls, 3);
    x.v->base = 10;
    EXPECT_EQ(textOf(x.v), "7");
}

TEST(ScaleFailures, RefusedHeapGivesNoMemory) {
    apmGarbageCollect();  // the result below is a new record with eight slots
    std::string longText(500, '3');
    // 500 digits cannot fit the eight slots of the result, so the copy has to ask the heap for a
    // larger array and meets the refusal.
    Value value(longText.c_str()), result("-2.5");
    const ValueSnapshot before = snapshotOf(result.v);
    {
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmScale(result.v, value.v, 2), ApmErrNoMemory);
    }
    EXPECT_EQ(snapshotOf(result.v), before) << "the copy failed, so nothing changed";
    ASSERT_EQ(apmScale(result.v, value.v, 2), 0);
    // 500 digits and the two low zeros of the shift; the same call succeeds once the refusal has
    // ended.
    EXPECT_EQ(result.v->length, 502);
}

}  // namespace
