// Order and sign: three-way comparison of any layouts, which needs no
// storage, checked against GMP as well; comparison with a shifted integer;
// and the sign operations, which copy digits as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

// Two numbers as texts; expected is the order of a against b: -1 below, 0 equal, 1 above.
struct CompareCase {
    const char* name;
    const char* a;
    const char* b;
    int16_t base;
    int16_t expected;
};

class Compare : public ::testing::TestWithParam<CompareCase> {};

// The comparison may rewrite its operands into normal form, so their texts are taken beforehand
// and compared afterwards. Swapping the operands must negate the answer, which also catches a rule
// that favours one side.
TEST_P(Compare, GivesTheOrderAndLeavesBothOperandsNormalWithTheirNumbers) {
    const CompareCase& c = GetParam();
    Value a(c.a, c.base), b(c.b, c.base);
    const std::string textA = textOf(a.v), textB = textOf(b.v);
    EXPECT_EQ(apmCompare(a.v, b.v), c.expected);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(apmCompare(b.v, a.v), -c.expected) << "reversed";
    EXPECT_TRUE(apmIsNormal(a.v));
    EXPECT_TRUE(apmIsNormal(b.v));
    EXPECT_EQ(textOf(a.v), textA);
    EXPECT_EQ(textOf(b.v), textB);
}

// In base 10000 a position holds four decimal places. 1.00005 is stored as 1, 0000, 5000 and
// 1.00004 as 1, 0000, 4000, so the order is found in the second position after the point. Among
// negatives the larger magnitude is the smaller number: -10000 is below -9999.9999 although 10000
// is above.
INSTANTIATE_TEST_SUITE_P(
    Orders, Compare,
    ::testing::Values(
        CompareCase{"shorter_integer_is_smaller", "2", "10", 10, -1},
        CompareCase{"negatives_order_by_reversed_magnitude", "-1", "-2", 10, 1},
        CompareCase{"trailing_fraction_zero_is_equal", "0.10", "0.1", 10, 0},
        CompareCase{"negative_below_positive", "-5", "3", 10, -1},
        CompareCase{"fraction_decides", "12.345", "12.3451", 10, -1},
        CompareCase{"tiny_fraction_above_zero", "0.0000000000000000000001", "0", 10, 1},
        CompareCase{"tiny_negative_below_zero", "-0.0000000000000000000001", "0", 10, -1},
        CompareCase{"long_equal_values", "98765432109876543210.0123456789",
                    "98765432109876543210.0123456789", 10, 0},
        CompareCase{"long_values_differ_in_last_place", "98765432109876543210.0123456789",
                    "98765432109876543210.0123456788", 10, 1},
        CompareCase{"packed_differ_inside_a_group", "1.00005", "1.00004", 10000, 1},
        CompareCase{"packed_equal_across_layouts", "100.5000", "100.5", 10000, 0},
        CompareCase{"packed_negatives", "-10000", "-9999.9999", 10000, -1},
        CompareCase{"base_16_letters", "ff", "100", 16, -1}),
    [](const auto& row) { return std::string(row.param.name); });

// A zero can be stored without digits or as a row of zero digits, with any dp and either sign.
// None of that may make it differ from another zero.
TEST(CompareZeros, EveryZeroEqualsEveryOtherWhateverItsSignOrLayout) {
    Value negativeZero(valueOf({}, 0, -1, 10));
    Value storedZeros(valueOf({0, 0, 0}, 3, 1, 10));
    Value plainZero("0");
    EXPECT_EQ(apmCompare(negativeZero.v, plainZero.v), 0);
    EXPECT_EQ(apmCompare(storedZeros.v, negativeZero.v), 0);
    EXPECT_EQ(apmLastError, 0);
}

// The value is -5 stored as 05.00. One handle on both sides is equal to itself without looking at
// the digits, so even the zeros that normal form would cut are still there.
TEST(CompareSameHandle, GivesZeroWithoutTouchingTheValue) {
    // Not in normal form: any arithmetic would normalise it.
    Value x(valueOf({0, 0, 5, 0}, 2, -1, 10));
    const ValueSnapshot before = snapshotOf(x.v);
    EXPECT_EQ(apmCompare(x.v, x.v), 0);
    EXPECT_EQ(snapshotOf(x.v), before);
}

// Each kind of bad operand gives its own code. Mixed bases are reported once, as both operands are
// valid by themselves and the comparison alone objects.
TEST(CompareFailures, MixedBasesAndInvalidOperandsAreReported) {
    Value decimal("1"), packed("1", 10000), fresh(apmNew(0, 0, 10));
    fresh.v->base = 0;  // as the pool hands it out
    {
        HookCounter hook;
        EXPECT_EQ(apmCompare(decimal.v, packed.v), ApmErrBadBase);
        EXPECT_EQ(apmLastError, ApmErrBadBase);
        EXPECT_EQ(hookCalls, 1);
    }
    {
        HookCounter hook;
        EXPECT_EQ(apmCompare(decimal.v, nullptr), ApmErrNullValue);
        EXPECT_EQ(hookCalls, 2) << "by the operand check and once more by the comparison";
    }
    EXPECT_EQ(apmCompare(fresh.v, decimal.v), ApmErrBadBase);
    decimal.v->magic2 = 0;
    EXPECT_EQ(apmCompare(packed.v, decimal.v), ApmErrBadValue);
    // Restored, so that the record is a valid value again before the test lets go of it.
    decimal.v->magic2 = ApmMagic2;
}

// Values at the far ends of the 16-bit counts, given by their stored fields.
struct Layout {
    // The number is sign * digits * B^-dp. In base 10 the digits {5, 2} are 2.5 with dp 1, 0.25
    // with dp 2 and 250 with dp -1.
    std::vector<int16_t> digits;  // least significant first
    int16_t dp;
    int16_t sign;
};

// B^(count - 1): a 1 with count - 1 zeros below it.
Layout powerOfBase(int16_t count) {
    // The top digit is at the back, so count must be at least 1; the power 1 itself is
    // powerOfBase(1).
    std::vector<int16_t> digits(static_cast<size_t>(count), 0);
    digits.back() = 1;
    return {digits, 0, 1};
}

// B^-places: a 1 in the last of `places` places.
Layout unitInLastPlace(int16_t places) {
    // The lowest digit is at the front, so places must be at least 1. The zeros above it are
    // stored too, which makes the length equal to dp.
    std::vector<int16_t> digits(static_cast<size_t>(places), 0);
    digits.front() = 1;
    return {digits, places, 1};
}

// Every digit the top digit of the base, as in 999.999.
Layout topDigits(int16_t integerDigits, int16_t places, int16_t base) {
    // topDigits(3, 3, 10) is 999.999. The two counts together must stay within 32767, the most a
    // value's length can hold.
    return {std::vector<int16_t>(static_cast<size_t>(integerDigits + places),
                                 static_cast<int16_t>(base - 1)),
            places, 1};
}

// Works on its own copy, so one layout can be used in a table both as it is and negated.
Layout negated(Layout layout) {
    layout.sign = static_cast<int16_t>(-layout.sign);
    return layout;
}

Layout withLowestDigit(Layout layout, int16_t digit) {
    // Replaces the digit at the front, so the layout needs at least one; length and dp stay the
    // same.
    layout.digits.front() = digit;
    return layout;
}

// Zero digits stored above the top one.
Layout withLeadingZeros(Layout layout, int16_t zeros) {
    // The end of the digits is the high side. dp counts from the low side and needs no change, so
    // the number stays the same.
    layout.digits.insert(layout.digits.end(), static_cast<size_t>(zeros), 0);
    return layout;
}

// Passes the four fields on as they are, so that layouts outside normal form reach the comparison
// unaltered.
APM valueOfLayout(const Layout& layout, int16_t base) {
    return valueOf(layout.digits, layout.dp, layout.sign, base);
}

// A pair given by stored fields, because some of these numbers have no normal form or differ from
// it on purpose.
struct FarCase {
    const char* name;
    Layout a;
    Layout b;
    int16_t expected;
    bool normalForms = true;  // false where one operand has none within the counts
    int16_t base = 0;         // set for the whole table
};

// Pairs whose difference needs more than 32767 positions, or whose operands
// cannot all be brought to normal form.
std::vector<FarCase> farCases(int16_t base) {
    // The top digit of the base, 9 or 9999. The rows that differ in the last place use top - 1,
    // the nearest smaller digit.
    const int16_t top = static_cast<int16_t>(base - 1);
    // With 32001 integer digits here and 766 places in the next layout, a common layout takes
    // 32767 positions, and one for a carry makes 32768: the smallest excess over the limit.
    const Layout bigInteger = powerOfBase(32001);
    const Layout smallFraction = unitInLastPlace(766);
    // Against the integer of 32001 digits this would need 64701 positions, far beyond the limit.
    const Layout longFraction = topDigits(0, 32700, base);
    const Layout fullInteger = topDigits(32767, 0, base);
    const Layout fullFraction = topDigits(0, 32767, base);
    // 16000 integer digits and 16767 places fill the 32767 positions, with the point inside the
    // digits.
    const Layout fullMixed = topDigits(16000, 16767, base);
    const Layout one = powerOfBase(1);
    // Written out, this is a 5 with 32767 zeros below it: 32768 digits, one more than the length
    // can count, so it has no normal form. {0, 5} with dp -32766 in the table below is the same
    // number, as the stored zero makes up for the smaller shift.
    const Layout beyondTheCounts{{5}, -32767, 1};  // 5 * B^32767
    std::vector<FarCase> cases{
        {"integer_of_32001_digits_above_fraction_of_766_places", bigInteger, smallFraction, 1},
        {"negative_integer_below_fraction", negated(bigInteger), smallFraction, -1},
        {"integer_above_negative_fraction", bigInteger, negated(smallFraction), 1},
        {"negative_integer_below_negative_fraction", negated(bigInteger), negated(smallFraction),
         -1},
        {"fraction_of_32700_places_below_integer_of_32001_digits", longFraction, bigInteger, -1},
        {"negative_fraction_above_negative_integer", negated(longFraction), negated(bigInteger), 1},
        {"equal_integers_of_full_length", fullInteger, fullInteger, 0},
        {"equal_fractions_of_full_length", fullFraction, fullFraction, 0},
        {"equal_negative_mixed_values_of_full_length", negated(fullMixed), negated(fullMixed), 0},
        {"full_length_fractions_differ_in_last_place", fullFraction,
         withLowestDigit(fullFraction, static_cast<int16_t>(top - 1)), 1},
        {"full_length_negatives_differ_in_last_place", negated(fullMixed),
         negated(withLowestDigit(fullMixed, static_cast<int16_t>(top - 1))), -1},
        {"zeros_of_both_signs_stored_at_full_length",
         {std::vector<int16_t>(32767, 0), 32767, -1},
         {std::vector<int16_t>(32767, 0), 0, 1},
         0},
        {"negative_zero_below_full_length_fraction", {{}, 0, -1}, unitInLastPlace(32767), -1},
        {"zero_above_negative_full_length_fraction",
         {{}, 0, 1},
         negated(unitInLastPlace(32767)),
         1},
        {"leading_zeros_stored_above_an_integer", withLeadingZeros(powerOfBase(16000), 16767),
         smallFraction, 1},
        {"fraction_stored_shorter_than_its_places",
         {{5}, 32767, 1},
         withLowestDigit(unitInLastPlace(32767), 5),
         0},
        {"digit_beyond_the_counts_above_one", beyondTheCounts, one, 1, false},
        {"digit_beyond_the_counts_equal_in_other_layout",
         beyondTheCounts,
         {{0, 5}, -32766, 1},
         0,
         false},
        {"negative_digit_beyond_the_counts_below_full_integer", negated(beyondTheCounts),
         fullInteger, -1, false},
    };
    // The rows leave base at 0; the base that shaped their digits is filled in here for the whole
    // table.
    for (FarCase& c : cases) c.base = base;
    return cases;
}

class CompareFarRange : public ::testing::TestWithParam<FarCase> {};

// An order of -1 is negative like a failure code, so every answer is checked together with
// apmLastError, and the hook must stay silent in both directions.
TEST_P(CompareFarRange, GivesTheOrderWithoutAFailureOrAReport) {
    const FarCase& c = GetParam();
    const int16_t base = c.base;
    Value a(valueOfLayout(c.a, base)), b(valueOfLayout(c.b, base));
    ASSERT_NE(a.v, nullptr);
    ASSERT_NE(b.v, nullptr);
    // Set up after the values are built, so that it counts reports of the comparisons alone.
    HookCounter hook;
    EXPECT_EQ(apmCompare(a.v, b.v), c.expected);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(apmCompare(b.v, a.v), -c.expected) << "reversed";
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(hookCalls, 0);
    // Skipped for rows with a number too long for normal form; their order must be right all the
    // same.
    if (c.normalForms) {
        EXPECT_TRUE(apmIsNormal(a.v));
        EXPECT_TRUE(apmIsNormal(b.v));
    }
    // Each operand still holds its number.
    Value freshA(valueOfLayout(c.a, base)), freshB(valueOfLayout(c.b, base));
    // Equality with a value built again from the same layout shows that normalising changed the
    // fields at most, not the number. It also works for the numbers without a normal form.
    EXPECT_EQ(apmCompare(a.v, freshA.v), 0);
    EXPECT_EQ(apmCompare(b.v, freshB.v), 0);
}

// The table is built once for each base. The prefix keeps the two runs apart, as their row names
// are the same.
INSTANTIATE_TEST_SUITE_P(Base10, CompareFarRange, ::testing::ValuesIn(farCases(10)),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Base10000, CompareFarRange, ::testing::ValuesIn(farCases(10000)),
                         [](const auto& row) { return std::string(row.param.name); });

// The same kind of pairs, but read from text. In base 10 they are as far apart as in the table; in
// base 10000 the integer 10^32000 takes 8001 positions and 10^-766 takes 192, so the order must
// not depend on how much room a number needs.
TEST(CompareFarPairs, PairsReadFromTextOrderInBothBases) {
    const std::string bigInteger = "1" + std::string(32000, '0');
    const std::string smallFraction = "0." + std::string(765, '0') + "1";
    std::string longFraction = "-0.";
    // The digits repeat 3074185296. The last of the 32700 is a 6, so no trailing zero is cut and
    // the fraction keeps its full length.
    for (int i = 0; i < 32700; ++i) longFraction += static_cast<char>('0' + (i * 7 + 3) % 10);
    for (int16_t base : {int16_t{10}, int16_t{10000}}) {
        Value integer(bigInteger, base), fraction(smallFraction, base),
            negative(longFraction, base);
        EXPECT_EQ(apmCompare(integer.v, fraction.v), 1) << base;
        EXPECT_EQ(apmCompare(fraction.v, integer.v), -1) << base;
        EXPECT_EQ(apmCompare(negative.v, integer.v), -1) << base;
        EXPECT_EQ(apmCompare(integer.v, negative.v), 1) << base;
        EXPECT_EQ(apmLastError, 0) << base;
    }
}

// Both operands are in normal form and are built before the refusal starts, so a request during
// the comparison could come from its own work alone. Aligning the two numbers in a scratch value
// would fail here.
TEST(CompareFarPairs, NeedsNoStorageForOperandsInNormalForm) {
    Value a(valueOfLayout(powerOfBase(32001), 10)), b(valueOfLayout(unitInLastPlace(766), 10));
    HeapRefusal refusal(0, 1000);
    EXPECT_EQ(apmCompare(a.v, b.v), 1);
    EXPECT_EQ(apmLastError, 0);
}

// Pairs ordered while the heap refuses every request. Where both operands
// store their whole fraction (dp >= 0, length >= dp) the comparison, normal
// forms included, asks nothing of the heap; the other layouts would need
// storage for their normal forms, which the refusal leaves undone.
struct RefusedHeapCase {
    // A pair by stored fields, like FarCase, but short enough to have normal forms; the question
    // here is whether reaching them takes storage.
    const char* name;
    Layout a;
    Layout b;
    int16_t expected;
    int16_t base = 0;  // set for the whole table
};

// True for {5} with dp 1, which stores its one place. False for {5} with dp 20, where 19 zeros
// above the digit are not stored, and for dp -12, where 12 zeros below it are not. Such zeros have
// to be written out for normal form, so the array may have to grow.
bool storesWholeFraction(const Layout& layout) {
    return layout.dp >= 0 && static_cast<int32_t>(layout.digits.size()) >= layout.dp;
}

// Builds rows of both kinds: layouts that only lose zeros on the way to normal form, and layouts
// that would gain some. The two rows with dp -12 and dp 20 are short; the one with dp -4000 would
// need 4001 digits.
std::vector<RefusedHeapCase> refusedHeapCases(int16_t base) {
    const int16_t top = static_cast<int16_t>(base - 1);
    const Layout five{{5}, 0, 1};
    const Layout twoAndAHalf{{5, 2}, 1, 1};       // 2.5 in base 10
    const Layout quarter{{5, 2}, 2, 1};           // 0.25: the same digits, one more place
    const Layout halfWithZeros{{0, 0, 5}, 3, 1};  // 0.500: trailing zeros of the fraction
    const Layout half{{5}, 1, 1};
    // 3000 integer digits and 2000 places: long, but within the limit, so the last place is
    // reached after 4999 equal digits.
    const Layout longMixed = topDigits(3000, 2000, base);
    const Layout longInteger = powerOfBase(5000);
    const Layout longFraction = topDigits(0, 5000, base);
    std::vector<RefusedHeapCase> cases{
        {"positive_above_its_negative", five, negated(five), 1},
        {"negative_below_zero", negated(five), {{}, 0, 1}, -1},
        {"zero_of_sign_minus_equals_stored_zeros", {{}, 0, -1}, {{0, 0, 0}, 2, 1}, 0},
        {"negative_zero_above_negative_fraction", {{0, 0}, 1, -1}, negated(quarter), 1},
        {"same_digits_fewer_places_is_larger", twoAndAHalf, quarter, 1},
        {"negatives_with_different_dp", negated(twoAndAHalf), negated(quarter), -1},
        {"trailing_fraction_zeros_are_equal", halfWithZeros, half, 0},
        {"leading_zeros_stored_above", withLeadingZeros(five, 3), {{6}, 0, 1}, -1},
        {"long_values_differ_in_last_place", longMixed,
         withLowestDigit(longMixed, static_cast<int16_t>(top - 1)), 1},
        {"long_negative_values_equal", negated(longMixed), negated(longMixed), 0},
        {"long_integer_above_long_fraction", longInteger, longFraction, 1},
        {"long_negative_fraction_above_long_negative_integer", negated(longFraction),
         negated(longInteger), 1},
        {"unstored_zeros_below_equal_stored_ones",
         {{5}, -12, 1},
         {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 0, 1},
         0},
        {"fractions_not_wholly_stored", {{5}, 20, 1}, {{6}, 20, 1}, -1},
        {"negative_unstored_zeros_below_long_integer", {{9}, -4000, -1}, longInteger, -1},
    };
    for (RefusedHeapCase& c : cases) c.base = base;
    return cases;
}

class CompareUnderRefusedHeap : public ::testing::TestWithParam<RefusedHeapCase> {};

// Runs each pair in both directions with the heap shut. The order has to come out right even where
// the normal form cannot be stored, and a failed attempt at it must not show as an error or a
// report.
TEST_P(CompareUnderRefusedHeap, GivesTheOrderWithoutAFailureOrAReport) {
    const RefusedHeapCase& c = GetParam();
    apmGarbageCollect();  // new records, not recycled long ones: a pad must grow their arrays
    Value a(valueOfLayout(c.a, c.base)), b(valueOfLayout(c.b, c.base));
    ASSERT_NE(a.v, nullptr);
    ASSERT_NE(b.v, nullptr);
    // Normal forms may go through scratch storage, which is taken once for
    // the life of the process: take it here, as any earlier operation would.
    {
        Value warmA(valueOfLayout(c.a, c.base)), warmB(valueOfLayout(c.b, c.base));
        apmNormalizeValue(warmA.v, 1, 1);
        apmNormalizeValue(warmB.v, 1, 1);
    }
    HookCounter hook;
    // Read after the values and the warm-up, which use the heap themselves, so that the difference
    // belongs to the comparisons.
    const int64_t requestsBefore = apmHeapRequests();
    {
        HeapRefusal refusal(0, 1000000);
        EXPECT_EQ(apmCompare(a.v, b.v), c.expected);
        EXPECT_EQ(apmLastError, 0) << "tells the order -1 from the code -1";
        EXPECT_EQ(apmCompare(b.v, a.v), -c.expected) << "reversed";
        EXPECT_EQ(apmLastError, 0);
    }
    EXPECT_EQ(hookCalls, 0);
    // Other layouts may ask for storage and be refused, so neither the count of requests nor the
    // normal form can be required of them.
    if (storesWholeFraction(c.a) && storesWholeFraction(c.b)) {
        EXPECT_EQ(apmHeapRequests(), requestsBefore) << "nothing is asked of the heap";
        EXPECT_TRUE(apmIsNormal(a.v));
        EXPECT_TRUE(apmIsNormal(b.v));
    }
    // Each operand still holds its number, whether or not it was normalised.
    Value freshA(valueOfLayout(c.a, c.base)), freshB(valueOfLayout(c.b, c.base));
    EXPECT_EQ(apmCompare(a.v, freshA.v), 0);
    EXPECT_EQ(apmCompare(b.v, freshB.v), 0);
}

INSTANTIATE_TEST_SUITE_P(Base10, CompareUnderRefusedHeap, ::testing::ValuesIn(refusedHeapCases(10)),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Base10000, CompareUnderRefusedHeap,
                         ::testing::ValuesIn(refusedHeapCases(10000)),
                         [](const auto& row) { return std::string(row.param.name); });

// The exact number of a layout: sign * digits * B^-dp.
mpq_class exactOfLayout(const Layout& layout, int16_t base) {
    mpz_class integer = 0;
    // Goes from the top digit down: {5, 2} in base 10 gives 2, then 2 * 10 + 5 = 25, and dp 1
    // makes it 25/10.
    for (auto d = layout.digits.rbegin(); d != layout.digits.rend(); ++d)
        integer = integer * base + *d;
    if (layout.sign < 0) integer = -integer;
    mpz_class scale;
    // The power takes an unsigned exponent, so the size of dp is used here and its sign picks
    // multiplication or division below.
    mpz_ui_pow_ui(scale.get_mpz_t(), static_cast<unsigned long>(base),
                  static_cast<unsigned long>(layout.dp < 0 ? -layout.dp : layout.dp));
    mpq_class exact = layout.dp < 0 ? mpq_class(integer * scale) : mpq_class(integer, scale);
    // Reduces 25/10 to 5/2. GMP's comparisons expect fractions in lowest terms with a positive
    // denominator.
    exact.canonicalize();
    return exact;
}

// Seeded random layouts in and out of normal form: zeros stored above the
// digits or in the fraction, unstored zeros below (dp < 0) or above a
// fraction (dp > length), zeros of either sign; and partners that are the
// same number in another layout, a unit away in the last stored place, or
// unrelated.
class LayoutGenerator {
  public:
    // The seed fixes the whole sequence, so a failing case can be met again. Adding, dropping or
    // reordering draws changes all later layouts.
    LayoutGenerator(uint64_t seed, int16_t base) : engine_(seed), base_(base) {}

    Layout next() {
        // Up to 24 digits, none included, which gives zeros without digits of both signs.
        Layout layout;
        const int count = below(25);
        const int style = below(4);  // uniform, mostly zeros, mostly the top digit, mixed
        for (int i = 0; i < count; ++i) layout.digits.push_back(digit(style));
        // dp runs from -8 to count + 8, so up to eight zeros are left unstored below the digits or
        // between the point and a fraction.
        layout.dp = static_cast<int16_t>(below(count + 17) - 8);
        layout.sign = below(2) == 0 ? int16_t{1} : int16_t{-1};
        return layout;
    }

    // Derives a partner that is close to x. Unrelated layouts nearly always differ in size, so
    // equal numbers and differences in the last place would hardly come up by chance.
    Layout relatedTo(const Layout& x) {
        Layout y = x;
        switch (below(4)) {
            case 0: {  // the same number with k more zeros stored below
                const int k = 1 + below(4);
                y.digits.insert(y.digits.begin(), static_cast<size_t>(k), 0);
                // Each zero added below moves the digits up one place, and dp follows to cancel
                // that: 5 with k = 2 becomes 5.00.
                y.dp = static_cast<int16_t>(y.dp + k);
                break;
            }
            case 1:  // the same number with zeros stored above
                y.digits.insert(y.digits.end(), static_cast<size_t>(1 + below(4)), 0);
                break;
            case 2:  // a unit up or down in the lowest stored place
                // Without digits there is no lowest place to change, and the partner stays equal
                // to x.
                if (!y.digits.empty()) {
                    int16_t& low = y.digits.front();
                    // 0 goes up to 1 and any other digit goes down by one, so the result is a
                    // valid digit in every base, 2 included, without a carry.
                    low = static_cast<int16_t>(low == 0 ? 1 : low - 1);
                }
                break;
            // The same magnitude with the other sign; for a zero the two numbers are still equal.
            default:
                y.sign = static_cast<int16_t>(-y.sign);
                break;
        }
        return y;
    }

    // Gives 0 to n - 1; n must be positive.
    int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

  private:
    // Styles 1 and 2 give a zero or the top digit about three times in four and a uniform digit
    // otherwise, which makes long runs that zeros are cut from or that agree for many places.
    // Style 3 picks one of the three kinds anew for each digit.
    int16_t digit(int style) {
        const int top = base_ - 1;
        const int pick = style == 3 ? below(3) : style;
        if (pick == 1 && below(4) != 0) return 0;
        if (pick == 2 && below(4) != 0) return static_cast<int16_t>(top);
        return static_cast<int16_t>(below(base_));
    }
    std::mt19937_64 engine_;
    int16_t base_;
};

// Runs 4000 pairs in each of six bases, about half of them related. The exact numbers are worked
// out from the layouts before the comparison, because it rewrites the stored fields.
TEST(CompareDifferential, AnyLayoutsInAnyBaseAgreeWithGmp) {
    constexpr uint64_t Seed = 20250311;
    for (int16_t base :
         {int16_t{2}, int16_t{7}, int16_t{10}, int16_t{16}, int16_t{36}, int16_t{10000}}) {
        LayoutGenerator layouts(Seed + static_cast<uint64_t>(base), base);
        for (int i = 0; i < 4000; ++i) {
            const Layout x = layouts.next();
            const Layout y = layouts.below(2) == 0 ? layouts.relatedTo(x) : layouts.next();
            const mpq_class exactX = exactOfLayout(x, base), exactY = exactOfLayout(y, base);
            // GMP promises just the sign of this result, not its size, so it is reduced to -1, 0
            // or 1 before it is compared.
            const int expected = cmp(exactX, exactY);
            Value a(valueOfLayout(x, base)), b(valueOfLayout(y, base));
            ASSERT_NE(a.v, nullptr);
            ASSERT_NE(b.v, nullptr);
            const std::string trace = "seed " + std::to_string(Seed) + " base " +
                                      std::to_string(base) + " case " + std::to_string(i);
            ASSERT_EQ(apmCompare(a.v, b.v), (expected > 0) - (expected < 0)) << trace;
            ASSERT_EQ(apmLastError, 0) << trace;
            // Brought to normal form in place, with the number each held.
            ASSERT_TRUE(apmIsNormal(a.v)) << trace;
            ASSERT_TRUE(apmIsNormal(b.v)) << trace;
            // Recomputed from the fields as they are after the comparison: dropping a zero without
            // adjusting dp would show up here even if the order came out right.
            ASSERT_EQ(exactOfLayout({digitsOf(a.v), a.v->dp, a.v->sign}, base), exactX) << trace;
            ASSERT_EQ(exactOfLayout({digitsOf(b.v), b.v->dp, b.v->sign}, base), exactY) << trace;
        }
    }
}

// Compares value with integer * 10^scale, or with the power of base in the other bases: scale -1
// and integer 15 stand for 1.5 in base 10. Base 0 means 10000, as it does for texts.
struct ScaledIntegerCase {
    const char* name;
    const char* value;
    int16_t valueBase;
    int16_t scale;
    int32_t integer;
    int16_t base;
    int16_t expected;
};

class CompareScaledInteger : public ::testing::TestWithParam<ScaledIntegerCase> {};

TEST_P(CompareScaledInteger, ComparesWithTheIntegerShiftedInItsBase) {
    const ScaledIntegerCase& c = GetParam();
    Value v(c.value, c.valueBase);
    EXPECT_EQ(apmCompareScaledInteger(v.v, c.scale, c.integer, c.base), c.expected);
    // The only failure in this table is a bad base, so each other row must leave no error, also
    // where the order is -1.
    EXPECT_EQ(apmLastError, c.expected == ApmErrBadBase ? ApmErrBadBase : 0);
}

// In base 10000 the shift still counts decimal places: 15 shifted by -1 is 1.5, and by 5 it is
// 1500000; whole groups would give 0.0015 in the first case. In base 16 the shift counts
// hexadecimal places, so 8 shifted by -1 equals 0.8. The row with INT32_MIN has a magnitude that
// does not fit an int32_t, so the integer cannot simply be negated.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareScaledInteger,
    ::testing::Values(
        ScaledIntegerCase{"fifteen_tenths_equal_one_and_a_half", "1.5", 10, -1, 15, 10, 0},
        ScaledIntegerCase{"packed_base_given_as_zero_refuses_base_10", "1.5", 10, -1, 15, 0,
                          ApmErrBadBase},
        ScaledIntegerCase{"packed_shift_counts_decimal_places", "1.5", 10000, -1, 15, 0, 0},
        ScaledIntegerCase{"packed_shift_up_by_five_places", "1500000", 10000, 5, 15, 10000, 0},
        ScaledIntegerCase{"value_above_the_integer", "1.51", 10, -1, 15, 10, 1},
        ScaledIntegerCase{"negative_integer", "-0.002", 10, -3, -3, 10, 1},
        ScaledIntegerCase{"most_negative_integer", "-2147483648", 10, 0, INT32_MIN, 10, 0},
        ScaledIntegerCase{"base_16_places", "0.8", 16, -1, 8, 16, 0},
        ScaledIntegerCase{"invalid_base", "1", 10, 0, 1, 37, ApmErrBadBase}),
    [](const auto& row) { return std::string(row.param.name); });

// The null value is reported twice, by the check of the value and by the comparison itself.
TEST(CompareScaledIntegerFailures, InvalidValueIsReportedBeforeAnyLoad) {
    HookCounter hook;
    EXPECT_EQ(apmCompareScaledInteger(nullptr, 0, 1, 10), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
    EXPECT_EQ(hookCalls, 2);
}

// Like ScaledIntegerCase, but the value is given by its fields, and the shifted integer reaches
// far beyond what it could share a layout with.
struct FarScaledCase {
    const char* name;
    Layout value;
    int16_t valueBase;
    int16_t scale;
    int32_t integer;
    int16_t base;
    int16_t expected;
};

// 10^32000 + 10^-766: 32767 digits, just above the integer 10^32000.
Layout integerWithFarFraction() {
    // Starts as a 1 in the lowest of 32767 positions. With dp 766 that 1 stands for 10^-766, and
    // the top position, index 32766, stands for 10^(32766 - 766) = 10^32000.
    Layout layout = unitInLastPlace(32767);
    layout.dp = 766;
    layout.digits.back() = 1;
    return layout;
}

class CompareScaledIntegerFarRange : public ::testing::TestWithParam<FarScaledCase> {};

// The hook is set up after the value is built and must hear nothing: the distance between the two
// numbers is no reason to fail.
TEST_P(CompareScaledIntegerFarRange, GivesTheOrderWithoutAFailureOrAReport) {
    const FarScaledCase& c = GetParam();
    Value v(valueOfLayout(c.value, c.valueBase));
    ASSERT_NE(v.v, nullptr);
    HookCounter hook;
    EXPECT_EQ(apmCompareScaledInteger(v.v, c.scale, c.integer, c.base), c.expected);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(hookCalls, 0);
}

// 10^32767 takes 8192 positions in base 10000, as 32767 is 4 * 8191 + 3. With the 24576 places of
// the fraction that makes 32768, one more than a single value can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareScaledIntegerFarRange,
    ::testing::Values(FarScaledCase{"fraction_of_32700_places_below_integer_of_32001_digits",
                                    topDigits(0, 32700, 10), 10, 32000, 1, 10, -1},
                      FarScaledCase{"negative_fraction_above_negative_integer",
                                    negated(topDigits(0, 32700, 10)), 10, 32000, -1, 10, 1},
                      FarScaledCase{"far_fraction_lifts_value_above_the_integer",
                                    integerWithFarFraction(), 10, 32000, 1, 10, 1},
                      FarScaledCase{"packed_fraction_of_24576_groups_below_ten_to_the_32767",
                                    unitInLastPlace(24576), 10000, 32767, 1, 0, -1},
                      FarScaledCase{"packed_negatives_reverse", negated(unitInLastPlace(24576)),
                                    10000, 32767, -1, 0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// A value by its fields and the sign to be reported, which is 1 or -1 whatever number is stored.
struct SignCase {
    const char* name;
    std::vector<int16_t> digits;
    int16_t dp;
    int16_t sign;
    int16_t expected;
};

class Sign : public ::testing::TestWithParam<SignCase> {};

// The answer comes from the sign field and not from the number: a zero gives 1 or -1, never 0.
// Whoever needs to know about zero has to look at the digits.
TEST_P(Sign, IsTheStoredSignEvenForZero) {
    const SignCase& c = GetParam();
    Value v(valueOf(c.digits, c.dp, c.sign, 10));
    EXPECT_EQ(apmSign(v.v), c.expected);
    EXPECT_EQ(apmLastError, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sign,
                         ::testing::Values(SignCase{"zero", {}, 0, 1, 1},
                                           SignCase{"zero_with_sign_minus", {}, 0, -1, -1},
                                           SignCase{"small_negative", {1, 0, 0}, 3, -1, -1},
                                           SignCase{"positive", {5}, 0, 1, 1},
                                           SignCase{"any_negative_sign_counts", {5}, 0, -7, -1}),
                         [](const auto& row) { return std::string(row.param.name); });

// Failure codes are returned in place of the sign, so apmLastError is what tells the two apart.
TEST(SignFailures, InvalidValueGivesItsCode) {
    EXPECT_EQ(apmSign(nullptr), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
    Value fresh;
    fresh.v->base = 0;
    EXPECT_EQ(apmSign(fresh.v), ApmErrBadBase);
}

// expectedSign is 1 for each absolute value and the opposite of sign for each flip.
struct SignCopyCase {
    const char* name;
    bool absolute;  // apmAbsoluteValue, else apmFlipSign
    std::vector<int16_t> digits;
    int16_t dp;
    int16_t sign;
    int16_t expectedSign;
};

class SignCopy : public ::testing::TestWithParam<SignCopyCase> {};

// The result starts with other digits, another dp, another sign and base 10000, so a field that
// the copy forgot would keep its old content and be seen.
TEST_P(SignCopy, CopiesDigitsLengthAndDpExactlyWithTheNewSign) {
    const SignCopyCase& c = GetParam();
    Value value(valueOf(c.digits, c.dp, c.sign, 10));
    Value result("-123456.789", 10000);
    const int16_t code =
        c.absolute ? apmAbsoluteValue(result.v, value.v) : apmFlipSign(result.v, value.v);
    ASSERT_EQ(code, 0);
    // Compared digit by digit with the row and not as text, because a normalised copy would have
    // the same text.
    EXPECT_EQ(digitsOf(result.v), c.digits);
    EXPECT_EQ(result.v->length, static_cast<int16_t>(c.digits.size()));
    EXPECT_EQ(result.v->dp, c.dp);
    EXPECT_EQ(result.v->base, 10);
    EXPECT_EQ(result.v->sign, c.expectedSign);
    EXPECT_EQ(value.v->sign, c.sign) << "the operand keeps its sign";
}

// Zeros that normal form would cut are part of the test: {0, 5, 1} with dp 2 is 1.50 and must stay
// three digits long, and {0, 0, 3, 0} keeps zeros at both ends. Flipping a plain zero gives one
// with sign -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignCopy,
    ::testing::Values(SignCopyCase{"absolute_of_negative", true, {5, 2}, 1, -1, 1},
                      SignCopyCase{"absolute_of_positive", true, {3}, 0, 1, 1},
                      SignCopyCase{"absolute_keeps_trailing_zeros", true, {0, 5, 1}, 2, -1, 1},
                      SignCopyCase{"flip_of_negative", false, {7}, 0, -1, 1},
                      SignCopyCase{"flip_of_zero_gives_minus_zero", false, {}, 0, 1, -1},
                      SignCopyCase{"flip_keeps_layout", false, {0, 0, 3, 0}, 2, 1, -1}),
    [](const auto& row) { return std::string(row.param.name); });

// Unlike a comparison, these operations write, so the result may not be the operand. One snapshot
// at the end covers all calls, as none of them may have touched r.
TEST(SignCopyFailures, OverlapAndInvalidOperandsLeaveTheResultUnchanged) {
    Value r("-2.5"), other("42");
    const ValueSnapshot before = snapshotOf(r.v);
    EXPECT_EQ(apmAbsoluteValue(r.v, r.v), ApmErrOverlap);
    EXPECT_EQ(apmFlipSign(r.v, r.v), ApmErrOverlap);
    EXPECT_EQ(apmAbsoluteValue(r.v, nullptr), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
    EXPECT_EQ(apmFlipSign(r.v, nullptr), ApmErrNullValue);
    EXPECT_EQ(apmAbsoluteValue(nullptr, other.v), ApmErrNullValue);
    EXPECT_EQ(apmFlipSign(nullptr, other.v), ApmErrNullValue);
    EXPECT_EQ(snapshotOf(r.v), before);
}

// The copy needs 5000 digits, more than a new record has room for, so it must grow its array
// first. If that is refused, the old number has to be there in full: no digit, sign or base may be
// written before the storage is sure.
TEST(SignCopyFailures, RefusedHeapLeavesTheResultUnchanged) {
    apmGarbageCollect();  // results below are new records, not recycled long ones
    std::string longText = "-" + std::string(5000, '3');
    Value value(longText.c_str());
    for (bool absolute : {true, false}) {
        // A new result in each round, so that the second operation also starts from a short array.
        Value r("1");
        ASSERT_LT(r.v->allocated, value.v->length) << "the copy must grow";
        const ValueSnapshot before = snapshotOf(r.v);
        {
            // Confined to the block, so that the snapshot below is taken with the heap working
            // again.
            HeapRefusal refusal(0, 1);
            const int16_t code =
                absolute ? apmAbsoluteValue(r.v, value.v) : apmFlipSign(r.v, value.v);
            EXPECT_EQ(code, ApmErrNoMemory) << (absolute ? "absolute" : "flip");
        }
        EXPECT_EQ(snapshotOf(r.v), before);
    }
}

}  // namespace
