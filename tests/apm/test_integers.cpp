// Values from machine integers, moving the point, and the digit-by-factor
// multiplication.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

using Digits = std::vector<int16_t>;

// Works for any case struct with a name field; each suite passes its own row type. The names must
// be unique within a table and made of letters, digits and underscores.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Takes the digit count from the vector, so a row cannot state a count that disagrees with its
// digits. The longest row has 32767 digits, the most that int16_t can count.
ValueSnapshot expected(const Digits& digits, int16_t dp, int16_t sign, int16_t base) {
    return {static_cast<int16_t>(digits.size()), dp, sign, base, digits};
}

// ---- apmNew ----

struct NewCase {
    const char* name;
    int32_t integer;
    // Decimal places in base 10000, where one stored digit holds four of them, but whole digits in
    // the other bases: 5 with scale 2 in base 16 is {0, 0, 5}.
    int16_t scale;
    // Zero selects base 10000, as expectBase shows.
    int16_t base;
    int16_t expectBase;
    // Lowest digit first: 123456 in base 10000 is {3456, 12}. Zero has no digits at all.
    Digits digits;
    // How many of the stored digits lie after the point. Zeros just below the point are stored
    // too, so -0.012 in base 10 is {2, 1, 0} with dp 3.
    int16_t dp;
    int16_t sign;
};

class NewValue : public ::testing::TestWithParam<NewCase> {};

TEST_P(NewValue, IsTheIntegerShiftedByScalePlacesInNormalForm) {
    const NewCase& c = GetParam();
    // Plants an old code, so the zero checked below shows that a successful apmNew clears it.
    apmSetError(ApmErrBadFormat);
    APM v = apmNew(c.integer, c.scale, c.base);
    ASSERT_NE(v, nullptr) << "code " << apmLastError;
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(snapshotOf(v), expected(c.digits, c.dp, c.sign, c.expectBase));
    EXPECT_TRUE(apmIsNormal(v));
    apmDispose(v);
}

// The packed rows cover scales that are not a multiple of four. 15 with scale -1 is 1.5, stored as
// {5000, 1} with dp 1; 1 with scale -5 is 0.00001, whose groups after the point are 0000 and 1000,
// stored as {1000, 0} with dp 2. INT32_MIN is included because its magnitude does not fit in
// int32_t.
INSTANTIATE_TEST_SUITE_P(
    Integers, NewValue,
    ::testing::Values(
        NewCase{"zero_in_base_10", 0, 0, 10, 10, {}, 0, 1},
        NewCase{"one_in_base_10000", 1, 0, 0, 10000, {1}, 0, 1},
        NewCase{"packed_groups_of_four", 123456, 0, 0, 10000, {3456, 12}, 0, 1},
        NewCase{"negative_hex", -255, 0, 16, 16, {15, 15}, 0, -1},
        NewCase{"most_negative_int32", INT32_MIN, 0, 10, 10, {8, 4, 6, 3, 8, 4, 7, 4, 1, 2}, 0, -1},
        NewCase{"most_positive_int32_packed", INT32_MAX, 0, 0, 10000, {3647, 4748, 21}, 0, 1},
        NewCase{"binary", 6, 0, 2, 2, {0, 1, 1}, 0, 1},
        NewCase{"base_36", 35, 1, 36, 36, {0, 35}, 0, 1},
        NewCase{"one_half", 5, -1, 10, 10, {5}, 1, 1},
        NewCase{"five_thousand", 5, 3, 10, 10, {0, 0, 0, 5}, 0, 1},
        NewCase{"hex_shift_by_digits", 5, 2, 16, 16, {0, 0, 5}, 0, 1},
        NewCase{"negative_hundredths", -12, -3, 10, 10, {2, 1, 0}, 3, -1},
        NewCase{"zero_shifted_stays_zero", 0, -5, 10, 10, {}, 0, 1},
        NewCase{"packed_five_ten_thousandths", 5, -4, 0, 10000, {5}, 1, 1},
        NewCase{"packed_whole_group_up", 5, 4, 0, 10000, {0, 5}, 0, 1},
        NewCase{"packed_one_and_a_half", 15, -1, 0, 10000, {5000, 1}, 1, 1},
        NewCase{"packed_one_place_up", 15, 1, 0, 10000, {150}, 0, 1},
        NewCase{"packed_into_the_fraction", 12345, -1, 0, 10000, {5000, 1234}, 1, 1},
        NewCase{"packed_five_places_down", 1, -5, 0, 10000, {1000, 0}, 2, 1},
        NewCase{"fills_32767_digits", 1, 32766, 10, 10,
                [] {
                    // 1 followed by 32766 zeros takes 32767 digits, the largest count allowed.
                    Digits d(32767, 0);
                    d.back() = 1;
                    return d;
                }(),
                0, 1},
        // -32768 places are only -8192 groups in base 10000.
        NewCase{"packed_smallest_scale", 1, INT16_MIN, 0, 10000,
                [] {
                    // The lowest of the 8192 groups holds the 1 and the rest are stored zeros up
                    // to the point.
                    Digits d(8192, 0);
                    d.front() = 1;
                    return d;
                }(),
                8192, 1}),
    caseName<NewCase>);

struct NewFailureCase {
    const char* name;
    int32_t integer;
    int16_t scale;
    int16_t base;
    int16_t code;
};

class NewValueFailure : public ::testing::TestWithParam<NewFailureCase> {};

TEST_P(NewValueFailure, GivesNullWithTheCodeAndLeavesNoValueInUse) {
    const NewFailureCase& c = GetParam();
    // Read before the call, so a value taken from the pool and not given back on failure shows up
    // as a difference.
    int inUse = poolValuesInUse();
    EXPECT_EQ(apmNew(c.integer, c.scale, c.base), nullptr);
    EXPECT_EQ(apmLastError, c.code);
    EXPECT_EQ(poolValuesInUse(), inUse);
}

// The limits are missed by one: 12 with 32766 zeros needs 32768 digits, and scale -32768 in base
// 10 needs a dp of 32768. The same scale succeeds in base 10000, where it is only 8192 groups.
INSTANTIATE_TEST_SUITE_P(
    Refusals, NewValueFailure,
    ::testing::Values(NewFailureCase{"base_37", 5, 0, 37, -7},
                      NewFailureCase{"base_1", 5, 0, 1, -7},
                      NewFailureCase{"negative_base", 5, 0, -10, -7},
                      NewFailureCase{"base_9999", 5, 0, 9999, -7},
                      NewFailureCase{"more_than_32767_digits", 12, 32766, 10, -2},
                      NewFailureCase{"point_beyond_16_bits", 1, INT16_MIN, 10, -2}),
    caseName<NewFailureCase>);

// Every request that apmNew makes of the heap is refused in turn: each failure
// gives null and -1 and leaves no value in use, until enough is let through.
TEST(NewValueHeap, EveryRefusedRequestFailsCleanly) {
    int failures = 0;
    // Each pass lets one more request through, moving the failure one step deeper into apmNew; the
    // first success ends the loop.
    for (int32_t allowed = 0; allowed < 20; ++allowed) {
        apmGarbageCollect();  // no recycled values: every step asks the heap
        int inUse = poolValuesInUse();
        APM v = nullptr;
        {
            // With 1000 refusals pending, a second attempt inside the call would fail as well.
            HeapRefusal refusal(allowed, 1000);
            v = apmNew(123456789, 40, 10);
        }
        if (v != nullptr) {
            // Nine digits of the integer and 40 zeros from the scale.
            EXPECT_EQ(digitsOf(v).size(), 49u);
            apmDispose(v);
            break;
        }
        ++failures;
        EXPECT_EQ(apmLastError, ApmErrNoMemory) << allowed << " requests let through";
        EXPECT_EQ(poolValuesInUse(), inUse) << allowed << " requests let through";
    }
    EXPECT_GE(failures, 2) << "the record and its digits at least";
}

// ---- apmLoadInteger ----

class LoadInteger : public ::testing::Test {
  protected:
    // A bare record from apmCreateRecord has no digit array yet, which lets the tests see when
    // loading asks for one. It goes back through apmDestroyValue.
    void SetUp() override { v = apmCreateRecord(); }
    void TearDown() override {
        // Lifts any refusal that is still set before the value is destroyed.
        apmHeapRefuse(0, 0);
        apmDestroyValue(v);
    }
    APM v = nullptr;
};

TEST_F(LoadInteger, ZeroNeedsNoArray) {
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(apmLoadInteger(v, 0, 0), 0);
    EXPECT_EQ(v->digits, nullptr);
    EXPECT_EQ(snapshotOf(v), expected({}, 0, 1, 10000));
}

TEST_F(LoadInteger, RefusalsLeaveTheValueAsItWas) {
    ASSERT_EQ(apmLoadInteger(v, 10, -42), 0);
    // A dp that loading an integer would not produce, so a refused call that resets the point
    // before failing is caught by the snapshot.
    v->dp = 1;
    ValueSnapshot before = snapshotOf(v);
    EXPECT_EQ(apmLoadInteger(v, 37, 7), ApmErrBadBase);
    EXPECT_EQ(apmLoadInteger(nullptr, 10, 7), ApmErrNullValue);
    {
        HeapRefusal refusal(0, 1);
        // The two digits of -42 fit in the first 8 slots, but 31 binary digits do not, so this
        // load has to ask the heap and meets the refusal.
        EXPECT_EQ(apmLoadInteger(v, 2, INT32_MAX), ApmErrNoMemory);  // 31 binary digits
    }
    EXPECT_EQ(snapshotOf(v), before);
}

// ---- apmShiftPlaces ----

struct ShiftCase {
    const char* name;
    Digits digits;
    int16_t dp;
    int16_t base;
    // Positive moves the value up, negative down. The unit is a decimal place in base 10000 and a
    // whole digit in other bases.
    int16_t n;
    Digits expectDigits;
    int16_t expectDp;
};

class ShiftPlaces : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftPlaces, MovesThePointAndNormalises) {
    const ShiftCase& c = GetParam();
    // Each row runs with a negative sign and expects it back, even where the result is zero.
    APM v = valueOf(c.digits, c.dp, -1, c.base);
    ASSERT_NE(v, nullptr);
    apmSetError(ApmErrBadFormat);
    EXPECT_EQ(apmShiftPlaces(v, c.n), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(snapshotOf(v), expected(c.expectDigits, c.expectDp, -1, c.base));
    EXPECT_TRUE(apmIsNormal(v));
    apmDispose(v);
}

// 12.5 down three places is 0.0125, stored as {5, 2, 1, 0} with dp 4. In base 10000 a shift may
// change the digits as well as dp: 9999 up one place is 99990, which needs a second digit and
// gives {9990, 9}. 1.5 up two places is 150, so the fraction digit disappears and dp falls to 0.
INSTANTIATE_TEST_SUITE_P(
    Shifts, ShiftPlaces,
    ::testing::Values(
        ShiftCase{"twelve_and_a_half_up_two", {5, 2, 1}, 1, 10, 2, {0, 5, 2, 1}, 0},
        ShiftCase{"twelve_and_a_half_down_three", {5, 2, 1}, 1, 10, -3, {5, 2, 1, 0}, 4},
        ShiftCase{"trailing_zeros_go", {5, 2, 1}, 2, 10, 2, {5, 2, 1}, 0},
        ShiftCase{"binary_down", {1, 1}, 0, 2, -2, {1, 1}, 2},
        ShiftCase{"binary_up", {1, 1}, 0, 2, 3, {0, 0, 0, 1, 1}, 0},
        ShiftCase{"unnormal_input_is_normalised", {0, 5, 0, 0}, 1, 10, 1, {0, 5}, 0},
        ShiftCase{"zero_stays_zero", {}, 0, 10, 5, {}, 0},
        ShiftCase{"stored_zeros_become_zero", {0, 0}, 1, 10, 3, {}, 0},
        ShiftCase{"packed_one_and_a_half_up_two", {5000, 1}, 1, 10000, 2, {150}, 0},
        ShiftCase{"packed_150_down_two", {150}, 0, 10000, -2, {5000, 1}, 1},
        ShiftCase{"packed_down_one_whole_group", {5000, 1}, 1, 10000, -4, {5000, 1}, 2},
        ShiftCase{"packed_up_one_whole_group", {5000, 1}, 1, 10000, 4, {5000, 1}, 0},
        ShiftCase{"packed_carry_into_a_new_digit", {9999}, 0, 10000, 1, {9990, 9}, 0},
        ShiftCase{"packed_carry_across_digits", {9999, 9999}, 0, 10000, 3, {9000, 9999, 999}, 0},
        ShiftCase{"packed_one_into_the_fraction", {1}, 0, 10000, -1, {1000}, 1},
        ShiftCase{"packed_high_zeros_above_the_new_point", {5, 0, 0}, 0, 10000, -1, {5000}, 1},
        ShiftCase{"packed_unstored_fraction", {5}, 2, 10000, -3, {50, 0, 0}, 3}),
    caseName<ShiftCase>);

// A shift by zero returns without normalising: the high zero and the dp of -2 must both still be
// there.
TEST(ShiftPlacesByZero, LeavesEvenAnUnnormalValueUntouched) {
    APM v = valueOf({0, 5, 0}, -2, 1, 10);
    ASSERT_NE(v, nullptr);
    ValueSnapshot before = snapshotOf(v);
    EXPECT_EQ(apmShiftPlaces(v, 0), 0);
    EXPECT_EQ(snapshotOf(v), before);
    apmDispose(v);
}

struct ShiftFailureCase {
    const char* name;
    Digits digits;
    int16_t dp;
    int16_t base;
    int16_t n;
    int16_t code;
};

class ShiftPlacesFailure : public ::testing::TestWithParam<ShiftFailureCase> {};

// The snapshot is compared after the refusal, so limits have to be checked before the digits or
// the point are changed.
TEST_P(ShiftPlacesFailure, ChangesNothing) {
    const ShiftFailureCase& c = GetParam();
    APM v = valueOf(c.digits, c.dp, 1, c.base);
    ASSERT_NE(v, nullptr);
    ValueSnapshot before = snapshotOf(v);
    EXPECT_EQ(apmShiftPlaces(v, c.n), c.code);
    EXPECT_EQ(apmLastError, c.code);
    EXPECT_EQ(snapshotOf(v), before);
    // The no_base_yet row leaves base 0 in the value, so a valid base goes in before disposal.
    v->base = 10;
    apmDispose(v);
}

// Refusals come one step past the 16-bit limits: {1, 2} up 32766 places needs 32768 digits. In the
// carry slot row, two digits with dp -32765 already stand for 32767, and the extra slot for a
// possible carry is one too many, although 2 * 10 would not carry.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ShiftPlacesFailure,
    ::testing::Values(
        ShiftFailureCase{"no_base_yet", {5}, 0, 0, 1, -7},
        ShiftFailureCase{"point_beyond_16_bits_down", {5}, 0, 10, INT16_MIN, -2},
        ShiftFailureCase{"point_beyond_16_bits_up", {5}, -1, 10, INT16_MAX, -2},
        ShiftFailureCase{"packed_point_beyond_16_bits", {5}, INT16_MAX, 10000, -1, -2},
        ShiftFailureCase{"more_than_32767_digits", {1, 2}, 0, 10, 32766, -2},
        ShiftFailureCase{"packed_carry_slot_beyond_32767", {1, 2}, -32765, 10000, 1, -2}),
    caseName<ShiftFailureCase>);

TEST(ShiftPlacesFailure, NullAndDeadValues) {
    EXPECT_EQ(apmShiftPlaces(nullptr, 3), ApmErrNullValue);
    // Built by hand and never set up by the library; the call must turn it down with
    // ApmErrBadValue.
    ApmValue dead{0, 0, 0, 0, 0, 1, 10, nullptr};
    EXPECT_EQ(apmShiftPlaces(&dead, 3), ApmErrBadValue);
}

// Refuses each heap request of a shift in turn (its digits, the pad's
// scratch): every failure leaves the value as it was.
TEST(ShiftPlacesHeap, EveryRefusedRequestLeavesTheValueAsItWas) {
    int failures = 0;
    for (int32_t allowed = 0; allowed < 10; ++allowed) {
        // A fresh value for each pass, so every attempt starts with the same 8 slots and has to
        // grow them.
        APM v = apmCreateRecord();
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(apmLoadInteger(v, 0, 123456789), 0);  // 8 slots
        ValueSnapshot before = snapshotOf(v);
        int16_t code = 0;
        {
            HeapRefusal refusal(allowed, 1000);
            // 801 places down equal 201 groups down and three places up. 123456789 * 1000 splits
            // into 9000, 5678 and 1234 from the low end, and zeros fill the rest up to the point.
            code = apmShiftPlaces(v, -4 * 200 - 1);  // 0.0...0123456789, 201 groups down
        }
        if (code == 0) {
            EXPECT_EQ(v->dp, 201);
            EXPECT_EQ(Digits(v->digits, v->digits + 3), (Digits{9000, 5678, 1234}));
            EXPECT_TRUE(apmIsNormal(v));
            apmDestroyValue(v);
            break;
        }
        ++failures;
        EXPECT_EQ(code, ApmErrNoMemory);
        EXPECT_EQ(snapshotOf(v), before) << allowed << " requests let through";
        apmDestroyValue(v);
    }
    EXPECT_GE(failures, 1);
}

// ---- apmMultiplyDigits ----

struct MultiplyCase {
    const char* name;
    Digits src;
    // May be as large as the base itself, as the rows with 10000, 16 and 2 show.
    int16_t factor;
    int16_t base;
    Digits product;
    // What is left above the highest digit. It is returned, not stored, so the caller has to find
    // room for it.
    int16_t carry;
};

class MultiplyDigits : public ::testing::TestWithParam<MultiplyCase> {};

TEST_P(MultiplyDigits, GivesLowDigitsAndTheCarryIntoAnotherArrayOrInPlace) {
    const MultiplyCase& c = GetParam();
    int16_t count = static_cast<int16_t>(c.src.size());
    // One slot more than needed, filled with -1, which no product digit can be, so a write past
    // count is noticed.
    Digits dst(c.src.size() + 1, -1);
    EXPECT_EQ(apmMultiplyDigits(dst.data(), c.src.data(), count, c.factor, c.base), c.carry);
    EXPECT_EQ(Digits(dst.begin(), dst.end() - 1), c.product);
    EXPECT_EQ(dst.back(), -1) << "nothing written beyond count";

    // Source and destination may be the same array: each digit must be read before its place is
    // overwritten.
    Digits inPlace = c.src;
    EXPECT_EQ(apmMultiplyDigits(inPlace.data(), inPlace.data(), count, c.factor, c.base), c.carry);
    EXPECT_EQ(inPlace, c.product);
}

// In the first row 9999 * 10000 = 99990000 leaves digit 0 and carry 9999; the next digit gives
// 99990000 + 9999 = 99999999, so digit 9999 and carry 9999. Such products need 32 bits. In
// decimal_nines, 9 * 9 = 81 leaves 1 and carry 8, then 81 + 8 = 89 leaves 9 and carry 8 twice.
INSTANTIATE_TEST_SUITE_P(
    Products, MultiplyDigits,
    ::testing::Values(MultiplyCase{"packed_largest", {9999, 9999}, 10000, 10000, {0, 9999}, 9999},
                      MultiplyCase{
                          "packed_by_thousand", {1234, 5678}, 1000, 10000, {4000, 8123}, 567},
                      MultiplyCase{"decimal_nines", {9, 9, 9}, 9, 10, {1, 9, 9}, 8},
                      MultiplyCase{"by_one", {3, 4}, 1, 10, {3, 4}, 0},
                      MultiplyCase{"by_zero", {3, 4}, 0, 10, {0, 0}, 0},
                      MultiplyCase{"binary_doubling", {1, 1}, 2, 2, {0, 1}, 1},
                      MultiplyCase{"hex", {15, 15}, 16, 16, {0, 15}, 15},
                      MultiplyCase{"nothing", {}, 7, 10, {}, 0}),
    caseName<MultiplyCase>);

// A negative count acts like an empty array: the carry is 0 and nothing is touched.
TEST(MultiplyDigits, NegativeCountWritesNothing) {
    Digits dst{5, 5};
    Digits src{9, 9};
    EXPECT_EQ(apmMultiplyDigits(dst.data(), src.data(), -2, 10, 10), 0);
    EXPECT_EQ(dst, (Digits{5, 5}));
}

// ---- apmAssignScaledInteger ----

class AssignScaledInteger : public ::testing::Test {
  protected:
    void SetUp() override {
        hookCalls = 0;
        previous = apmSetErrorHook(countingHook);
        // 98765 in base 10000 is {8765, 9}, so the tests start from a destination with digits and
        // a base of its own.
        dst = apmNew(98765, 0, 0);
        ASSERT_NE(dst, nullptr);
    }
    void TearDown() override {
        // The refusal and the counting hook are both gone before the destination is disposed of.
        apmHeapRefuse(0, 0);
        apmSetErrorHook(previous);
        apmDispose(dst);
    }
    ApmErrorHook previous = nullptr;
    APM dst = nullptr;
};

TEST_F(AssignScaledInteger, GivesTheDestinationTheNewBase) {
    // Here the scale comes before the integer, the reverse of apmNew. 5 moved down three places is
    // 0.005, so the base 10000 destination becomes {5, 0, 0} with dp 3 in base 10.
    EXPECT_EQ(apmAssignScaledInteger(dst, -3, 5, 10), 0);
    EXPECT_EQ(snapshotOf(dst), expected({5, 0, 0}, 3, 1, 10));
    EXPECT_EQ(apmAssignScaledInteger(dst, 2, -7, 0), 0);
    EXPECT_EQ(snapshotOf(dst), expected({700}, 0, -1, 10000));
    EXPECT_EQ(hookCalls, 0);
}

TEST_F(AssignScaledInteger, FailuresAreReportedAndLeaveTheDestinationAsItWas) {
    ValueSnapshot before = snapshotOf(dst);
    EXPECT_EQ(apmAssignScaledInteger(dst, 0, 5, 37), ApmErrBadBase);
    // One report for each failed call, so the count rises by one at a time.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(apmAssignScaledInteger(dst, 32767, 12, 10), ApmErrBadParameter);
    EXPECT_EQ(hookCalls, 2);

    // Clearing magic makes the record count as dead. The saved value has to go back, because the
    // snapshot and TearDown need a live destination.
    const uint16_t magic = dst->magic;
    dst->magic = 0;
    EXPECT_EQ(apmAssignScaledInteger(dst, 0, 5, 10), ApmErrBadValue);
    dst->magic = magic;
    EXPECT_EQ(snapshotOf(dst), before);

    EXPECT_EQ(apmAssignScaledInteger(nullptr, 0, 5, 10), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
}

TEST_F(AssignScaledInteger, RefusedGrowthOfTheDestinationLeavesItAsItWas) {
    ASSERT_EQ(apmAssignScaledInteger(dst, 0, 1, 10), 0);  // the scratch exists from here on
    APM small = apmCreateRecord();
    ASSERT_EQ(apmLoadInteger(small, 10, 3), 0);  // 8 slots
    ValueSnapshot before = snapshotOf(small);
    // The scratch may have to grow too: refuse everything, then check that
    // the destination kept its array.
    {
        HeapRefusal refusal(0, 1000);
        // 1 followed by 20 zeros takes 21 digits, more than the 8 slots of small, so success would
        // need a larger array.
        EXPECT_EQ(apmAssignScaledInteger(small, 20, 1, 10), ApmErrNoMemory);
    }
    EXPECT_EQ(snapshotOf(small), before);
    // Checks the capacity as well as the contents.
    EXPECT_EQ(small->allocated, 8);
    apmDestroyValue(small);
}

}  // namespace
