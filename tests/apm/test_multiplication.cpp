// Exact products: digits and places of the result, signs of zero products,
// squaring, and the failures that must leave the result as it was.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

// A row holds two factors as text and the product's stored form. In base 10000 a stored digit is a
// group of four decimal digits, so "9999" is a single position there.
struct ProductCase {
    const char* name;
    const char* a;
    const char* b;
    int16_t base;
    // Empty for a zero product: no digit is stored, and the sign alone tells 0 from -0.
    std::vector<int16_t> digits;  // of the product, least significant first
    // Counts stored positions after the point, not decimal places: in base 10000, 99999999.9999
    // squared has eight decimal places but dp 2.
    int16_t dp;
    int16_t sign;
};

class Multiply : public ::testing::TestWithParam<ProductCase> {};

TEST_P(Multiply, GivesTheExactProductInNormalForm) {
    const ProductCase& c = GetParam();
    Value a(c.a, c.base), b(c.b, c.base), result;
    ASSERT_EQ(apmMultiply(result.v, a.v, b.v), 0);
    EXPECT_EQ(apmLastError, 0);
    expectStoredNormal(result.v, c.digits, c.dp, c.sign, c.base);
}

// The expected digits are those left after normalizing. 2.50 x 4 is 10.00 and is stored as {0, 1}
// with dp 0, while 0.1 x 0.1 keeps the zero after the point as {1, 0} with dp 2. In base 16, ff x
// ff is 65025, or fe01, hence {1, 0, 14, 15}.
INSTANTIATE_TEST_SUITE_P(
    Products, Multiply,
    ::testing::Values(
        ProductCase{"places_add_up", "1.5", "1.5", 10, {5, 2, 2}, 2, 1},
        ProductCase{"fraction_only_product", "0.1", "0.1", 10, {1, 0}, 2, 1},
        ProductCase{"trailing_zeros_go", "2.50", "4", 10, {0, 1}, 0, 1},
        ProductCase{"fraction_zeros_trimmed_to_one_place", "0.25", "0.4", 10, {1}, 1, 1},
        ProductCase{"packed_largest_digits", "9999", "9999", 10000, {1, 9998}, 0, 1},
        ProductCase{"packed_carry_through_every_position",
                    "99999999.9999",
                    "99999999.9999",
                    10000,
                    {1, 0, 0, 9998, 9999, 9999},
                    2,
                    1},
        ProductCase{"base_10_carry_chain", "999", "999", 10, {1, 0, 0, 8, 9, 9}, 0, 1},
        ProductCase{"negative_times_positive", "-3", "4", 10, {2, 1}, 0, -1},
        ProductCase{"negative_times_negative", "-3", "-4", 10, {2, 1}, 0, 1},
        ProductCase{"zero_times_positive", "0", "5", 10, {}, 0, 1},
        ProductCase{"negative_times_zero_keeps_sign", "-3", "0", 10, {}, 0, -1},
        ProductCase{"zero_digit_inside_first_factor", "101", "11", 10, {1, 1, 1, 1}, 0, 1},
        ProductCase{"base_16", "ff", "ff", 16, {1, 0, 14, 15}, 0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// The multiplication may rewrite its factors: {0, 5, 2, 0} with dp 2 comes back as {5, 2} with dp
// 1, still 2.5. A caller must not rely on a factor's digit layout surviving the call.
TEST(MultiplyOperands, FactorsComeBackNormalWithTheirNumbers) {
    Value a(valueOf({0, 5, 2, 0}, 2, 1, 10));  // 02.50
    Value b(valueOf({4}, 0, -1, 10));
    Value result;
    ASSERT_EQ(apmMultiply(result.v, a.v, b.v), 0);
    EXPECT_EQ(textOf(result.v), "-10");
    EXPECT_EQ(digitsOf(a.v), (std::vector<int16_t>{5, 2}));
    EXPECT_EQ(a.v->dp, 1);
    EXPECT_TRUE(apmIsNormal(b.v));
}

// The two factors may share a handle; only a result that is also a factor is refused.
TEST(MultiplyOperands, SquaringWithOneHandleTwice) {
    Value x("-12.34"), result;
    ASSERT_EQ(apmMultiply(result.v, x.v, x.v), 0);
    EXPECT_EQ(textOf(result.v), "152.2756");
    EXPECT_EQ(textOf(x.v), "-12.34");

    // The result still holds the previous product in another base, which must not hinder a product
    // in base 10000.
    Value packed("123456789.123456789", 10000);
    ASSERT_EQ(apmMultiply(result.v, packed.v, packed.v), 0);
    EXPECT_EQ(textOf(result.v), "15241578780673678.515622620750190521");
}

TEST(MultiplyFailures, OverlapAndMixedBasesChangeNothing) {
    Value x("3"), y("4"), packed("4", 10000);
    EXPECT_EQ(apmMultiply(x.v, x.v, y.v), ApmErrOverlap);
    EXPECT_EQ(apmMultiply(y.v, x.v, y.v), ApmErrOverlap);
    EXPECT_EQ(apmMultiply(x.v, x.v, x.v), ApmErrOverlap);
    // This call breaks two rules at once, overlap and mixed bases, so its code shows which test
    // runs first.
    EXPECT_EQ(apmMultiply(x.v, x.v, packed.v), ApmErrBadBase) << "the base test comes first";
    EXPECT_EQ(apmLastError, ApmErrBadBase);
    EXPECT_EQ(textOf(x.v), "3");
    EXPECT_EQ(textOf(y.v), "4");
}

TEST(MultiplyFailures, InvalidValuesGiveTheirCodes) {
    Value x("3"), result, fresh;
    // Base 0 is what a value has before a number is stored in it, and it cannot serve as a factor.
    fresh.v->base = 0;
    EXPECT_EQ(apmMultiply(nullptr, x.v, x.v), ApmErrNullValue);
    EXPECT_EQ(apmMultiply(result.v, nullptr, x.v), ApmErrNullValue);
    EXPECT_EQ(apmMultiply(result.v, x.v, fresh.v), ApmErrBadBase);
    result.v->magic = 0;
    EXPECT_EQ(apmMultiply(result.v, x.v, x.v), ApmErrBadValue);
    // Restores the mark so that the record is valid again when result goes out of scope.
    result.v->magic = ApmMagic;
}

TEST(MultiplyFailures, ProductLongerThan32767DigitsIsRefusedAndChangesNothing) {
    // 32767 + 1 digits: one more than a count can hold.
    Value a(valueOf(std::vector<int16_t>(32767, 7), 0, 1, 10));
    Value b(valueOf({3}, 0, 1, 10));
    Value result("1.5");
    EXPECT_EQ(apmMultiply(result.v, a.v, b.v), ApmErrBadParameter);
    EXPECT_EQ(apmMultiply(result.v, b.v, a.v), ApmErrBadParameter);
    EXPECT_EQ(textOf(result.v), "1.5");

    // One digit fewer fits exactly.
    Value shorter(valueOf(std::vector<int16_t>(32766, 7), 0, 1, 10));
    // 7 x 3 is 21: the lowest digit is 1 with carry 2, each later position gives 23 and so 3 with
    // carry 2, and the last carry becomes the top digit 2. That makes 32766 + 1 digits.
    ASSERT_EQ(apmMultiply(result.v, shorter.v, b.v), 0);
    EXPECT_EQ(result.v->length, 32767);
    EXPECT_EQ(result.v->digits[0], 1);
    EXPECT_EQ(result.v->digits[32766], 2);
    EXPECT_TRUE(apmIsNormal(result.v));
}

TEST(MultiplyFailures, RefusedHeapLeavesTheResultUnchanged) {
    apmGarbageCollect();  // so that the result is a new record, not a recycled long one
    std::string longText(3000, '9');
    Value a(longText.c_str()), b("123.45"), result("-2.5");
    // With room for 3000 + 5 digits already there, the product would not need the larger array
    // whose refusal is tested here.
    ASSERT_LT(result.v->allocated, 3005) << "the product must grow the result";
    {
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmMultiply(result.v, a.v, b.v), ApmErrNoMemory);
    }
    EXPECT_EQ(textOf(result.v), "-2.5");
    ASSERT_EQ(apmMultiply(result.v, a.v, b.v), 0);
    EXPECT_EQ(result.v->length, 3005);
}

// Long factors are split into halves down to short ones; the recursion's
// working storage is taken from the heap on first use. Refused, it fails the
// product with -1 and leaves a result that had room enough as it was.
TEST(MultiplyFailures, RefusedScratchOfLongProductsLeavesTheResultUnchanged) {
    Value a(std::string(30000, '7'), 0), b(std::string(29000, '3'), 0), result("-2.5");
    // With the largest array reserved beforehand, the result needs no growth, so the refusal below
    // can only hit the working storage.
    ASSERT_EQ(apmReserveDigits(result.v, ApmMaxCount), 0);
    {
        HeapRefusal refusal(0, 1000000);
        EXPECT_EQ(apmMultiply(result.v, a.v, b.v), ApmErrNoMemory);
        EXPECT_EQ(apmLastError, ApmErrNoMemory);
    }
    EXPECT_EQ(textOf(result.v), "-2.5");
    ASSERT_EQ(apmMultiply(result.v, a.v, b.v), 0);
    // Four decimal digits fill one position: 7500 + 7250 gives 14750, and the top position is not
    // zero because 0.77 x 0.33 is about 0.26.
    EXPECT_EQ(result.v->length, (30000 + 29000) / 4);
    EXPECT_TRUE(apmIsNormal(result.v));
}

}  // namespace
