// The value record: checks, growth of digit arrays, padding, trims, normal
// form, exact copies and the memory routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

using Digits = std::vector<int16_t>;

// Values made for one test. make() takes them from the pool (which may hand
// back a recycled value with a large array); record() builds one outside the
// pool whose array holds exactly max(size, 8) slots, for tests about growth.
class Values : public ::testing::Test {
  protected:
    // EXPECT is used instead of ASSERT because ASSERT macros need a function that returns void.
    // The value is noted in `made`, so a test must not dispose of it itself.
    APM make(const Digits& digits, int16_t dp, int16_t sign = 1, int16_t base = 10) {
        APM v = valueOf(digits, dp, sign, base);
        EXPECT_NE(v, nullptr);
        made.push_back(v);
        return v;
    }
    // A value straight from the pool has base 0: it passes the magic test but is refused as an
    // operand until something gives it a base.
    APM fresh() {
        APM v = apmTakeFromPool();
        EXPECT_NE(v, nullptr);
        made.push_back(v);
        return v;
    }
    APM record(const Digits& digits, int16_t dp, int16_t base = 10) {
        APM v = apmCreateRecord();
        EXPECT_NE(v, nullptr);
        // EXPECT_NE lets the function run on after a failure, so this return keeps the writes
        // below off a null record.
        if (v == nullptr) return nullptr;
        owned.push_back(v);
        v->base = base;
        v->dp = dp;
        if (!digits.empty()) {
            // The array has to exist before the copy, since a new record has `digits` null and
            // `allocated` 0. With no digits asked for, the record stays that way, and some tests
            // rely on it.
            EXPECT_EQ(apmReserveDigits(v, static_cast<int16_t>(digits.size())), 0);
            std::copy(digits.begin(), digits.end(), v->digits);
            v->length = static_cast<int16_t>(digits.size());
        }
        return v;
    }
    // The two lists end differently: pooled values are disposed of, while records made outside the
    // pool are destroyed. A value must therefore be in one list only. The heap refusal is reset
    // before either list is walked.
    void TearDown() override {
        apmHeapRefuse(0, 0);
        for (APM v : made) apmDispose(v);
        for (APM v : owned) apmDestroyValue(v);
    }
    std::vector<APM> made;
    std::vector<APM> owned;
};

// A record on the stack: enough for the checks, which never allocate.
ApmValue recordWith(uint16_t magic, uint16_t magic2, int16_t base) {
    // In order the fields are the two magic words, `allocated`, `length`, `dp`, `sign`, `base` and
    // `digits`, so this is an empty positive value without an array.
    return ApmValue{magic, magic2, 0, 0, 0, 1, base, nullptr};
}

// Works for any case struct with a `name` member. GoogleTest requires the names within one table
// to be unique.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- checks ----

struct CheckCase {
    const char* name;
    uint16_t magic;
    uint16_t magic2;
    int16_t base;
    int16_t magicCode;
    int16_t valueCode;
};

class CheckValue : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckValue, TestsMagicWordsThenBase) {
    const CheckCase& c = GetParam();
    ApmValue record = recordWith(c.magic, c.magic2, c.base);
    // Seeds the last code with an unrelated error before each check, so a check that passes must
    // clear it to 0 itself instead of leaving the old code standing.
    apmSetError(ApmErrBadFormat);
    EXPECT_EQ(apmCheckMagic(&record), c.magicCode);
    EXPECT_EQ(apmLastError, c.magicCode);
    apmSetError(ApmErrBadFormat);
    EXPECT_EQ(apmCheckValue(&record), c.valueCode);
    EXPECT_EQ(apmLastError, c.valueCode);
}

// A wrong magic word gives -4 from both checks, and a refused base gives -7 from the full check
// alone. Either magic word being wrong is enough.
INSTANTIATE_TEST_SUITE_P(
    Records, CheckValue,
    ::testing::Values(CheckCase{"base_10", ApmMagic, ApmMagic2, 10, 0, 0},
                      CheckCase{"base_2", ApmMagic, ApmMagic2, 2, 0, 0},
                      CheckCase{"base_36", ApmMagic, ApmMagic2, 36, 0, 0},
                      CheckCase{"base_10000", ApmMagic, ApmMagic2, 10000, 0, 0},
                      CheckCase{"fresh_value_has_base_0", ApmMagic, ApmMagic2, 0, 0, -7},
                      CheckCase{"base_1", ApmMagic, ApmMagic2, 1, 0, -7},
                      CheckCase{"base_37", ApmMagic, ApmMagic2, 37, 0, -7},
                      CheckCase{"base_9999", ApmMagic, ApmMagic2, 9999, 0, -7},
                      CheckCase{"negative_base", ApmMagic, ApmMagic2, -10, 0, -7},
                      CheckCase{"wrong_magic", 0xC0DF, ApmMagic2, 10, -4, -4},
                      CheckCase{"wrong_magic2", ApmMagic, 0xDEAD, 10, -4, -4},
                      CheckCase{"destroyed_record", 0, 0, 10, -4, -4}),
    caseName<CheckCase>);

TEST(CheckValue, NullIsANullValue) {
    EXPECT_EQ(apmCheckMagic(nullptr), ApmErrNullValue);
    EXPECT_EQ(apmCheckValue(nullptr), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
}

TEST(CheckBase, AcceptsTheBasesOfTextAndThePackedBase) {
    // The range crosses each edge of the accepted set: 1 to 2, 36 to 37, and 9999 to 10001 around
    // the packed base. All of it fits 16 bits, so the cast changes no number.
    for (int base = -2; base <= 10001; ++base) {
        bool valid = (base >= 2 && base <= 36) || base == 10000;
        EXPECT_EQ(apmCheckBase(static_cast<int16_t>(base)), valid ? 0 : -7) << "base " << base;
    }
}

// ---- apmFitInt16 and apmIsNormal ----

struct FitCase {
    const char* name;
    int32_t wide;
    bool fits;
};

class FitInt16 : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitInt16, NarrowsOnlyWithinTheSigned16BitRange) {
    const FitCase& c = GetParam();
    // 1234 is a marker that no row uses as input. Finding it afterwards proves that a refused
    // number, such as 32768, did not reach the output as a wrapped -32768.
    int16_t narrow = 1234;
    apmSetError(ApmSuccess);
    EXPECT_EQ(apmFitInt16(c.wide, &narrow), c.fits ? 0 : -2);
    EXPECT_EQ(narrow, c.fits ? c.wide : 1234);
    EXPECT_EQ(apmLastError, c.fits ? 0 : -2);
}

INSTANTIATE_TEST_SUITE_P(Bounds, FitInt16,
                         ::testing::Values(FitCase{"zero", 0, true}, FitCase{"top", 32767, true},
                                           FitCase{"bottom", -32768, true},
                                           FitCase{"one_above", 32768, false},
                                           FitCase{"one_below", -32769, false},
                                           FitCase{"far_above", INT32_MAX, false}),
                         caseName<FitCase>);

struct NormalCase {
    const char* name;
    Digits digits;
    int16_t dp;
    int16_t base;
    bool normal;
};

class IsNormal : public ::testing::TestWithParam<NormalCase> {};

TEST_P(IsNormal, HoldsExactlyForTheNormalForm) {
    const NormalCase& c = GetParam();
    // The parameter is const while the record holds a pointer to writable digits, so the row is
    // copied first. `allocated` is set equal to `length`, leaving the layout and the base to
    // decide the answer.
    Digits digits = c.digits;
    ApmValue record{ApmMagic,
                    ApmMagic2,
                    static_cast<int16_t>(digits.size()),
                    static_cast<int16_t>(digits.size()),
                    c.dp,
                    1,
                    c.base,
                    digits.empty() ? nullptr : digits.data()};
    EXPECT_EQ(apmIsNormal(&record), c.normal);
}

// A zero on top is normal only if the fraction needs the place: {5, 0} with `dp` 2 is 0.05 and
// normal, but with `dp` 0 it is 05 and not. A zero at the bottom is normal only in an integer, so
// 300 passes and 5.0 does not. Zero itself has no digits and `dp` 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, IsNormal,
    ::testing::Values(NormalCase{"twelve_and_a_half", {5, 2, 1}, 1, 10, true},
                      NormalCase{"five_hundredths", {5, 0}, 2, 10, true},
                      NormalCase{"three_hundred", {0, 0, 3}, 0, 10, true},
                      NormalCase{"zero", {}, 0, 10, true},
                      NormalCase{"packed_one_and_a_half", {5000, 1}, 1, 10000, true},
                      NormalCase{"zero_with_stored_fraction", {0, 0}, 2, 10, false},
                      NormalCase{"leading_zero", {5, 0}, 0, 10, false},
                      NormalCase{"trailing_fraction_zero", {0, 5}, 1, 10, false},
                      NormalCase{"negative_dp", {5}, -1, 10, false},
                      NormalCase{"fraction_not_stored", {5}, 2, 10, false},
                      NormalCase{"no_base", {5}, 0, 0, false}),
    caseName<NormalCase>);

TEST(IsNormal, RejectsNullBadMagicAndLengthBeyondTheArray) {
    EXPECT_FALSE(apmIsNormal(nullptr));
    int16_t digit = 5;
    // `allocated` is 0 and `length` 1, so the record claims a digit its array does not have, even
    // though the pointer leads to one.
    ApmValue beyond{ApmMagic, ApmMagic2, 0, 1, 0, 1, 10, &digit};
    EXPECT_FALSE(apmIsNormal(&beyond));
    ApmValue dead{0, 0, 1, 1, 0, 1, 10, &digit};
    EXPECT_FALSE(apmIsNormal(&dead));
}

// ---- apmReserveDigits ----

struct ReserveCase {
    const char* name;
    int16_t before;  // 0: no array yet
    int16_t asked;
    int16_t after;
};

class ReserveDigits : public Values, public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(ReserveDigits, GrowsToExactlyTheSizeAskedWithAFloorOf8AndNeverShrinks) {
    const ReserveCase& c = GetParam();
    APM v = record({}, 0);
    ASSERT_EQ(v->allocated, 0);
    if (c.before > 0) {
        ASSERT_EQ(apmReserveDigits(v, c.before), 0);
        ASSERT_EQ(v->allocated, c.before);
        // A pattern instead of one repeated digit, so that slots lost, shifted or swapped while
        // the array grows are found below.
        for (int16_t i = 0; i < c.before; ++i) v->digits[i] = static_cast<int16_t>(i % 10);
    }
    EXPECT_EQ(apmReserveDigits(v, c.asked), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(v->allocated, c.after);
    ASSERT_NE(v->digits, nullptr);
    for (int16_t i = 0; i < c.before; ++i) ASSERT_EQ(v->digits[i], i % 10) << "slot " << i;
    v->digits[v->allocated - 1] = 1;  // the last slot is there (the sanitizers watch)
}

// Nine asked on eight gives nine, so growth is exact and adds no spare room. Callers that append
// digit by digit would thus reallocate at each step. Growth from 20000 goes straight to 32767, the
// largest count 16 bits can hold.
INSTANTIATE_TEST_SUITE_P(Sizes, ReserveDigits,
                         ::testing::Values(ReserveCase{"none_asked_gives_8", 0, 0, 8},
                                           ReserveCase{"few_asked_gives_8", 0, 3, 8},
                                           ReserveCase{"nine_on_eight_gives_nine", 8, 9, 9},
                                           ReserveCase{"enough_already", 9, 9, 9},
                                           ReserveCase{"fewer_never_shrinks", 100, 4, 100},
                                           ReserveCase{"largest_count", 0, 32767, 32767},
                                           ReserveCase{"largest_count_by_growth", 20000, 32767,
                                                       32767}),
                         caseName<ReserveCase>);

TEST_F(Values, ReserveRefusesNegativeCountsAndNull) {
    APM v = make({1, 2}, 0);
    int16_t allocated = v->allocated;
    EXPECT_EQ(apmReserveDigits(v, -1), ApmErrBadParameter);
    EXPECT_EQ(apmReserveDigits(v, INT16_MIN), ApmErrBadParameter);
    EXPECT_EQ(v->allocated, allocated);
    EXPECT_EQ(apmReserveDigits(nullptr, 5), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
}

TEST_F(Values, ReserveRefusedByTheHeapKeepsArrayAndSize) {
    APM v = record({1, 2, 3}, 0);
    int16_t* digits = v->digits;
    int16_t allocated = v->allocated;
    {
        HeapRefusal refusal(0, 1);
        // One slot more than allocated is the smallest request that must go to the heap. The
        // unchanged pointer and digits afterwards show that the old array is not given up before a
        // new one has been obtained.
        EXPECT_EQ(apmReserveDigits(v, static_cast<int16_t>(allocated + 1)), ApmErrNoMemory);
    }
    EXPECT_EQ(v->digits, digits);
    EXPECT_EQ(v->allocated, allocated);
    EXPECT_EQ(digitsOf(v), (Digits{1, 2, 3}));
}

// ---- apmNormalizeValue (with the pad and the trims under it) ----

struct NormalizeCase {
    const char* name;
    Digits digits;
    int16_t dp;
    int16_t base;
    int16_t trimHigh;
    int16_t trimLow;
    Digits expectDigits;
    int16_t expectDp;
};

class NormalizeValue : public Values, public ::testing::WithParamInterface<NormalizeCase> {};

TEST_P(NormalizeValue, TrimsHighThenLowThenPads) {
    const NormalizeCase& c = GetParam();
    APM v = make(c.digits, c.dp, -1, c.base);
    apmSetError(ApmErrBadFormat);
    EXPECT_EQ(apmNormalizeValue(v, c.trimHigh, c.trimLow), 0);
    EXPECT_EQ(apmLastError, 0);
    // The sign is expected to stay -1 in each row, even where the digits come down to zero:
    // normalising changes the digits and the point but not the sign.
    EXPECT_EQ(snapshotOf(v), (ValueSnapshot{static_cast<int16_t>(c.expectDigits.size()), c.expectDp,
                                            -1, c.base, c.expectDigits}));
    // Normal form is promised only when both trims ran; with one of them off, zeros at that end
    // may rightly remain.
    if (c.trimHigh != 0 && c.trimLow != 0) {
        EXPECT_TRUE(apmIsNormal(v));
    }
}

// Trace of 0.050, stored as {0, 5, 0} with `dp` 3: the high trim leaves {0, 5}, the low trim {5}
// with `dp` 2, and the pad puts back the zero the fraction needs, giving {5, 0}. A negative `dp`
// stands for unstored low zeros, so {5} with `dp` -3 becomes 5000 with `dp` 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, NormalizeValue,
    ::testing::Values(
        NormalizeCase{"five_point_000", {0, 0, 0, 5}, 3, 10, 1, 1, {5}, 0},
        NormalizeCase{"point_050", {0, 5, 0}, 3, 10, 1, 1, {5, 0}, 2},
        NormalizeCase{"stored_zero_fraction", {0, 0, 0}, 3, 10, 1, 1, {}, 0},
        NormalizeCase{
            "stored_zero_fraction_kept_without_trim_low", {0, 0, 0}, 3, 10, 1, 0, {0, 0, 0}, 3},
        NormalizeCase{"point_50_kept_without_trim_low", {0, 5}, 2, 10, 1, 0, {0, 5}, 2},
        NormalizeCase{"leading_integer_zeros", {5, 2, 1, 0, 0}, 1, 10, 1, 1, {5, 2, 1}, 1},
        NormalizeCase{"already_normal", {0, 0, 3}, 0, 10, 1, 1, {0, 0, 3}, 0},
        NormalizeCase{"negative_dp_pads_below", {5}, -3, 10, 1, 1, {0, 0, 0, 5}, 0},
        NormalizeCase{"unstored_fraction_pads_above", {5}, 2, 10, 0, 0, {5, 0}, 2},
        NormalizeCase{"pad_only_leaves_zeros", {0, 0, 5, 0}, -1, 10, 0, 0, {0, 0, 0, 5, 0}, 0},
        NormalizeCase{"trim_low_only", {0, 5, 0, 0}, 2, 10, 0, 1, {5, 0, 0}, 1},
        NormalizeCase{"trim_low_stops_at_the_point", {0, 0, 5}, 1, 10, 1, 1, {0, 5}, 0},
        NormalizeCase{"packed_base", {0, 5000, 0, 0}, 2, 10000, 1, 1, {5000}, 1},
        NormalizeCase{"base_2", {0, 1, 0, 1, 0}, 2, 2, 1, 1, {1, 0, 1}, 1}),
    caseName<NormalizeCase>);

// From 0.05 the trim removes the top zero though the fraction has two places, so `dp` exceeds
// `length` until a pad follows. Code that calls this trim alone must pad before it relies on
// normal form.
TEST_F(Values, TrimHighAloneMayLeaveTheFractionUnstored) {
    APM v = make({5, 0}, 2);
    EXPECT_EQ(apmTrimHighZeros(v), 0);
    EXPECT_EQ(v->length, 1);
    EXPECT_EQ(v->dp, 2);
}

TEST_F(Values, TrimLowClearsTheSlotsItVacates) {
    APM v = make({0, 0, 7}, 2);
    EXPECT_EQ(apmTrimLowZeros(v), 0);
    EXPECT_EQ(digitsOf(v), Digits{7});
    EXPECT_EQ(v->dp, 0);
    // 7.00 becomes 7 by moving the digit down two slots. Slots 1 and 2 now lie beyond `length`,
    // and the old 7 must not linger in slot 2.
    EXPECT_EQ(v->digits[1], 0);
    EXPECT_EQ(v->digits[2], 0);
}

// The record claims three fraction places but has neither digits nor an array. It must become zero
// without `digits` being followed.
TEST_F(Values, NormalizeWithoutAnArrayGivesZero) {
    APM v = record({}, 3);
    ASSERT_EQ(v->digits, nullptr);
    EXPECT_EQ(apmNormalizeValue(v, 1, 1), 0);
    EXPECT_EQ(v->length, 0);
    EXPECT_EQ(v->dp, 0);
}

TEST_F(Values, NormalizeTrimsAndPadRefuseNullAndInvalidValues) {
    EXPECT_EQ(apmNormalizeValue(nullptr, 1, 1), ApmErrNullValue);
    EXPECT_EQ(apmTrimHighZeros(nullptr), ApmErrNullValue);
    EXPECT_EQ(apmTrimLowZeros(nullptr), ApmErrNullValue);
    EXPECT_EQ(apmPadDigits(nullptr), ApmErrNullValue);

    APM v = make({0, 5}, 1);
    ValueSnapshot before = snapshotOf(v);
    // The faults are put into one record in turn and each is repaired before the next. That lets
    // the final snapshot be compared with the first, and TearDown receives a live value.
    v->base = 0;
    EXPECT_EQ(apmNormalizeValue(v, 1, 1), ApmErrBadBase);
    EXPECT_EQ(apmLastError, ApmErrBadBase);
    v->base = 10;
    v->magic2 = 0;
    EXPECT_EQ(apmPadDigits(v), ApmErrBadValue);
    v->magic2 = ApmMagic2;
    EXPECT_EQ(snapshotOf(v), before);
}

TEST_F(Values, PadBeyond32767DigitsIsRefusedAndChangesNothing) {
    // Two stored digits and 32766 zeros below them make 32768, one more than the counts can hold.
    // The sum has to be formed in a wider type, or it would wrap to a negative length. INT16_MIN
    // below is the extreme of the same case, needing 32770.
    APM below = make({1, 2}, -32766);  // would need 32768 digits
    ValueSnapshot before = snapshotOf(below);
    EXPECT_EQ(apmPadDigits(below), ApmErrBadParameter);
    EXPECT_EQ(snapshotOf(below), before);
    below->dp = INT16_MIN;
    EXPECT_EQ(apmPadDigits(below), ApmErrBadParameter);
    EXPECT_EQ(apmLastError, ApmErrBadParameter);
}

TEST_F(Values, PadReusesItsScratchAndTheValuesArray) {
    APM v = make({5}, -20);
    // Room for 64 digits means that the 21 of the padded value, one digit and twenty zeros, fit
    // without growth. The first pad also brings the scratch to size, so the second, on the same
    // shape, can be expected to make no heap request.
    ASSERT_EQ(apmReserveDigits(v, 64), 0);
    ASSERT_EQ(apmPadDigits(v), 0);  // scratch now holds at least 21 slots
    v->length = 1;
    v->digits[0] = 5;
    v->dp = -20;
    int64_t requests = apmHeapRequests();
    EXPECT_EQ(apmPadDigits(v), 0);
    EXPECT_EQ(apmHeapRequests(), requests) << "a pad that fits asks nothing of the heap";
    EXPECT_EQ(v->length, 21);
}

TEST_F(Values, PadRefusedGrowthOfTheValueLeavesItAsItWas) {
    APM large = make({1}, 0);
    large->dp = 300;
    ASSERT_EQ(apmPadDigits(large), 0);  // the scratch fits 300 from now on

    // Padding needs 2 + 200 = 202 slots and the array has 8. Since the scratch is already large
    // enough, the refused request is the growth of the value itself, not that of the scratch.
    APM v = record({4, 2}, -200);
    ASSERT_EQ(v->allocated, 8);
    ValueSnapshot before = snapshotOf(v);
    int16_t allocated = v->allocated;
    {
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmPadDigits(v), ApmErrNoMemory);
    }
    EXPECT_EQ(snapshotOf(v), before);
    EXPECT_EQ(v->allocated, allocated);
}

// ---- apmAssign ----

TEST_F(Values, AssignCopiesExactlyWithoutNormalising) {
    // 0.050 carries a spare zero at both ends, and the copy must keep them. The destination
    // differs in length, point and base, so each of these has to be taken over from the source.
    APM src = make({0, 5, 0, 0}, 3, 1, 10);
    APM dst = make({9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 0, 1, 10000);
    int16_t* dstDigits = dst->digits;
    int16_t dstAllocated = dst->allocated;
    apmSetError(ApmErrBadFormat);
    EXPECT_EQ(apmAssign(dst, src), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(snapshotOf(dst), snapshotOf(src));
    EXPECT_EQ(dst->digits, dstDigits) << "a large enough array is kept";
    EXPECT_EQ(dst->allocated, dstAllocated);
    EXPECT_EQ(dst->magic, ApmMagic);
    EXPECT_EQ(dst->magic2, ApmMagic2);
}

// The copy reduces the sign to its direction: -7 becomes -1 and 5 becomes 1. INT16_MIN is among
// the cases because its negation does not fit 16 bits.
TEST_F(Values, AssignGivesAnyNegativeSignAsMinusOne) {
    APM dst = make({1}, 0);
    for (int16_t sign : {int16_t{-1}, int16_t{-7}, int16_t{INT16_MIN}}) {
        APM src = make({2}, 0, sign);
        ASSERT_EQ(apmAssign(dst, src), 0);
        EXPECT_EQ(dst->sign, -1) << "source sign " << sign;
    }
    APM positive = make({2}, 0, 5);
    ASSERT_EQ(apmAssign(dst, positive), 0);
    EXPECT_EQ(dst->sign, 1);
}

// The value is -0.50, not in normal form, so a self-copy that trimmed it, or cleared the
// destination before reading the source, would show.
TEST_F(Values, AssignToItselfChangesNothing) {
    APM v = make({0, 5}, 2, -1);
    ValueSnapshot before = snapshotOf(v);
    EXPECT_EQ(apmAssign(v, v), 0);
    EXPECT_EQ(snapshotOf(v), before);
}

TEST_F(Values, AssignOfZeroGivesZero) {
    APM zero = make({}, 0);
    APM dst = make({1, 2, 3}, 1, -1);
    EXPECT_EQ(apmAssign(dst, zero), 0);
    // The sign comes from the source too: the old -1 of the destination must not survive as a
    // negative zero.
    EXPECT_EQ(snapshotOf(dst), (ValueSnapshot{0, 0, 1, 10, {}}));
}

TEST_F(Values, AssignFailuresLeaveTheDestinationUntouched) {
    APM dst = make({7, 1}, 1);
    ValueSnapshot before = snapshotOf(dst);
    APM src = make({3}, 0);

    EXPECT_EQ(apmAssign(nullptr, src), ApmErrNullValue);
    EXPECT_EQ(apmAssign(dst, nullptr), ApmErrNullValue);
    // A pooled value without a base is refused as a source. Elsewhere such a value is a proper
    // starting point for a result.
    APM noBase = fresh();
    EXPECT_EQ(apmAssign(dst, noBase), ApmErrBadBase);
    src->magic = 0x1234;
    EXPECT_EQ(apmAssign(dst, src), ApmErrBadValue);
    src->magic = ApmMagic;
    EXPECT_EQ(snapshotOf(dst), before);

    // The destination is tested for life as well: with both magic words 0 it is refused and left
    // unwritten, although the source is whole again by now.
    ApmValue notAlive = recordWith(0, 0, 10);
    ApmValue copyBefore = notAlive;
    EXPECT_EQ(apmAssign(&notAlive, src), ApmErrBadValue);
    EXPECT_EQ(apmLastError, ApmErrBadValue);
    EXPECT_EQ(std::memcmp(&notAlive, &copyBefore, sizeof notAlive), 0);
}

TEST_F(Values, AssignRefusedByTheHeapLeavesTheDestinationUntouched) {
    APM src = make(Digits(40, 3), 0);
    // Built outside the pool so that its array has exactly 8 slots. A recycled value might already
    // have room for the 40 digits, and then no heap request would be made to refuse.
    APM dst = record({7, 1}, 1);
    ASSERT_EQ(dst->allocated, 8);
    ValueSnapshot before = snapshotOf(dst);
    int16_t* digits = dst->digits;
    {
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmAssign(dst, src), ApmErrNoMemory);
        EXPECT_EQ(apmLastError, ApmErrNoMemory);
    }
    EXPECT_EQ(snapshotOf(dst), before);
    EXPECT_EQ(dst->digits, digits);
}

// ---- values at the 16-bit limit ----

TEST_F(Values, ValueOf32767DigitsIsReservedPaddedTrimmedCopiedAndNormalised) {
    APM v = fresh();
    // Gives the fresh value its base, without which the calls below would refuse it.
    ASSERT_EQ(apmLoadInteger(v, 10, 0), 0);
    ASSERT_EQ(apmReserveDigits(v, INT16_MAX), 0);
    EXPECT_EQ(v->allocated, INT16_MAX);

    // 32000 stored digits and 767 zeros below them: exactly 32767 after the pad.
    for (int16_t i = 0; i < 32000; ++i) v->digits[i] = static_cast<int16_t>(1 + i % 9);
    v->digits[31999] = 0;  // one high zero for the trim
    v->length = 32000;
    v->dp = -767;
    ASSERT_EQ(apmPadDigits(v), 0);
    ASSERT_EQ(v->length, INT16_MAX);
    ASSERT_EQ(v->dp, 0);
    EXPECT_EQ(v->digits[0], 0);
    // The 767 new zeros fill slots 0 to 766 and old slot 0 moves to 767. Old slot 31998 lands at
    // 32765, which is INT16_MAX - 2, just below the high zero.
    EXPECT_EQ(v->digits[766], 0);
    EXPECT_EQ(v->digits[767], 1);
    EXPECT_EQ(v->digits[INT16_MAX - 2], 1 + 31998 % 9);

    ASSERT_EQ(apmTrimHighZeros(v), 0);
    EXPECT_EQ(v->length, INT16_MAX - 1);
    v->dp = INT16_MAX;  // the whole fraction unstored by one digit: pads above, to 32767
    ASSERT_EQ(apmPadDigits(v), 0);
    EXPECT_EQ(v->length, INT16_MAX);
    EXPECT_EQ(v->digits[INT16_MAX - 1], 0);
    // Now all fraction: 767 trailing zeros below, and a leading zero on top
    // that stays because the fraction needs it.

    APM copy = make({1}, 0);
    ASSERT_EQ(apmAssign(copy, v), 0);
    EXPECT_EQ(snapshotOf(copy), snapshotOf(v));

    // Traced: the high trim drops the top zero, leaving 32766 digits; the low trim removes 767
    // zeros, leaving 31999 digits with `dp` 32000; the pad then adds one zero above. So `length`
    // and `dp` both end at 32000.
    ASSERT_EQ(apmNormalizeValue(copy, 1, 1), 0);
    EXPECT_TRUE(apmIsNormal(copy));
    EXPECT_EQ(copy->length, INT16_MAX - 767);
    EXPECT_EQ(copy->dp, INT16_MAX - 767);
    EXPECT_EQ(copy->digits[0], 1);
    EXPECT_EQ(copy->digits[copy->length - 2], 1 + 31998 % 9);
    EXPECT_EQ(copy->digits[copy->length - 1], 0) << "the top zero belongs to the fraction";
}

// ---- memory routines ----

TEST(MoveDigits, MovesOverlappingRangesInBothDirections) {
    Digits up(12);
    std::iota(up.begin(), up.end(), 0);
    // The target lies above the source, so a plain upward loop would read slots it had already
    // overwritten and repeat 0, 1 throughout. The move down further below needs the opposite
    // order.
    EXPECT_EQ(apmMoveDigits(up.data() + 2, up.data(), 10), 10);
    EXPECT_EQ(up, (Digits{0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    Digits down(12);
    std::iota(down.begin(), down.end(), 0);
    EXPECT_EQ(apmMoveDigits(down.data(), down.data() + 2, 10), 10);
    EXPECT_EQ(down, (Digits{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 10, 11}));

    Digits same{4, 5, 6};
    EXPECT_EQ(apmMoveDigits(same.data(), same.data(), 3), 3);
    EXPECT_EQ(same, (Digits{4, 5, 6}));
}

// A count of zero or less and a null pointer on either side all return 0, the number of digits
// handled. Callers can therefore pass an empty value whose `digits` is null.
TEST(MoveDigits, NothingToDoGivesZeroAndTouchesNothing) {
    Digits dst{1, 2};
    Digits src{8, 9};
    EXPECT_EQ(apmMoveDigits(dst.data(), src.data(), 0), 0);
    EXPECT_EQ(apmMoveDigits(dst.data(), src.data(), -3), 0);
    EXPECT_EQ(apmMoveDigits(nullptr, src.data(), 2), 0);
    EXPECT_EQ(apmMoveDigits(dst.data(), nullptr, 2), 0);
    EXPECT_EQ(apmZeroDigits(dst.data(), 0), 0);
    EXPECT_EQ(apmZeroDigits(nullptr, 2), 0);
    EXPECT_EQ(dst, (Digits{1, 2}));
}

// 16383 digits of two bytes are 32766 bytes, the last size a signed 16-bit byte count can hold.
// The full 32767 digits take 65534 bytes, so the size must be computed in a wider type.
TEST(MoveDigits, CopiesAndClearsBeyond16383Digits) {
    Digits src(INT16_MAX);
    std::iota(src.begin(), src.end(), 1);
    Digits dst(INT16_MAX, -1);
    EXPECT_EQ(apmMoveDigits(dst.data(), src.data(), INT16_MAX), INT16_MAX);
    EXPECT_EQ(dst, src);
    EXPECT_EQ(apmZeroDigits(dst.data(), INT16_MAX), INT16_MAX);
    EXPECT_EQ(dst, Digits(INT16_MAX, 0));
}

TEST(MoveBytes, CopiesOverlappingBytesAndClears) {
    char text[] = "abcdefgh";
    EXPECT_EQ(apmMoveBytes(text + 1, text, 6), 6);
    EXPECT_STREQ(text, "aabcdefh");
    EXPECT_EQ(apmMoveBytes(text, text + 2, 5), 5);
    EXPECT_STREQ(text, "bcdefefh");
    // Moving a range onto itself still returns the full count, not 0 as for nothing to do.
    EXPECT_EQ(apmMoveBytes(text, text, 3), 3);
    EXPECT_EQ(apmMoveBytes(nullptr, text, 3), 0);
    EXPECT_EQ(apmMoveBytes(text, nullptr, 3), 0);
    EXPECT_EQ(apmMoveBytes(text, text + 1, 0), 0);
    EXPECT_STREQ(text, "bcdefefh");

    // Zeroing bytes 4 to 7 ends the text after four letters, which is why the string comparison
    // then sees "bcde".
    EXPECT_EQ(apmZeroBytes(text + 4, 4), 4);
    EXPECT_STREQ(text, "bcde");
    EXPECT_EQ(apmZeroBytes(text, -1), 0);
    EXPECT_EQ(apmZeroBytes(nullptr, 4), 0);
    EXPECT_STREQ(text, "bcde");
}

// These helpers neither set nor clear the last code, so they can run between a failure and the
// moment its code is read without hiding it.
TEST(MemoryRoutines, LeaveTheLastCodeAlone) {
    apmSetError(ApmErrBadFormat);
    int16_t digits[2] = {1, 2};
    apmMoveDigits(digits, digits + 1, 1);
    apmZeroDigits(digits, 2);
    apmFindChar("x", 'x');
    EXPECT_EQ(apmLastError, ApmErrBadFormat);
}

struct FindCase {
    const char* name;
    char ch;
    int position;  // -1: not found
};

class FindChar : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindChar, FindsTheFirstOccurrenceInTheBlankSet) {
    // Blank and tab each occur twice, at 0 and 2 and at 1 and 3, so the expected positions 0 and 1
    // tell the first match from the last.
    static const char blanks[] = " \t \t";
    const char* found = apmFindChar(blanks, GetParam().ch);
    if (GetParam().position < 0) {
        EXPECT_EQ(found, nullptr);
    } else {
        EXPECT_EQ(found, blanks + GetParam().position);
    }
}

// Unlike `strchr`, which finds the terminator when asked for NUL, this search gives null for it.
// The high byte is negative where `char` is signed and must not match by conversion.
INSTANTIATE_TEST_SUITE_P(Blanks, FindChar,
                         ::testing::Values(FindCase{"blank", ' ', 0}, FindCase{"tab", '\t', 1},
                                           FindCase{"letter", 'x', -1},
                                           FindCase{"nul_is_never_found", '\0', -1},
                                           FindCase{"high_byte", '\xA0', -1}),
                         caseName<FindCase>);

TEST(FindChar, NullTextGivesNull) { EXPECT_EQ(apmFindChar(nullptr, ' '), nullptr); }

}  // namespace
