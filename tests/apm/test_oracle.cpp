// The exact oracle itself, on numbers worked out by hand: a fault here would
// hide the library's faults from every differential test and fuzzer.
#include <gtest/gtest.h>

#include <string>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

struct CanonicalCase {
    const char* name;
    // Rows are in lowest terms with a positive denominator, because mpq_class does not reduce a
    // fraction it reads from text.
    const char* rational;  // as GMP reads it, "p/q"
    int base;
    const char* text;
};

class OracleCanonicalText : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(OracleCanonicalText, WritesEveryPlaceAndNoTrailingZero) {
    const CanonicalCase& c = GetParam();
    EXPECT_EQ(gmp_oracle::canonicalText(mpq_class(c.rational), c.base), c.text);
}

// The number of places follows from the primes of the denominator. 1/625 is 1/5^4 and needs four
// decimal places, 0.0016. In base 12, which is 2^2 x 3, 1/8 needs two places: 18/144, the digits 1
// and 6. 1/3 has a prime that 10 lacks, so a message takes the place of the digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, OracleCanonicalText,
    ::testing::Values(CanonicalCase{"zero", "0", 10, "0"},
                      CanonicalCase{"integer", "300", 10, "300"},
                      CanonicalCase{"fraction_below_one", "1/20", 10, "0.05"},
                      CanonicalCase{"negative_with_both_parts", "-25/2", 10, "-12.5"},
                      CanonicalCase{"zeros_inside_the_fraction", "1001/1000", 10, "1.001"},
                      CanonicalCase{"more_fives_than_twos", "1/625", 10, "0.0016"},
                      CanonicalCase{"base_2", "-11/8", 2, "-1.011"},
                      CanonicalCase{"base_16_letters", "4095/16", 16, "ff.f"},
                      CanonicalCase{"base_6_from_two_primes", "5/36", 6, "0.05"},
                      CanonicalCase{"base_12_uneven_powers", "1/8", 12, "0.16"},
                      CanonicalCase{"base_36", "71/36", 36, "1.z"},
                      CanonicalCase{"never_ends", "1/3", 10, "<fraction does not end in base 10>"}),
    [](const auto& row) { return std::string(row.param.name); });

// Blanks and sign are taken off, but leading and trailing zeros stay in the parts, so the written
// number of places is not lost.
TEST(OracleParts, KeepsTheDigitsAsWrittenAndRefusesWhatTheLibraryRefuses) {
    const auto parts = gmp_oracle::partsOfText(" \t-007.500 ", 10);
    ASSERT_TRUE(parts.has_value());
    EXPECT_TRUE(parts->negative);
    EXPECT_EQ(parts->integer, "007");
    EXPECT_EQ(parts->fraction, "500");
    EXPECT_EQ(gmp_oracle::partsOfText(".", 10), std::nullopt);
    EXPECT_EQ(gmp_oracle::partsOfText("1.2.3", 10), std::nullopt);
    EXPECT_EQ(gmp_oracle::partsOfText("12", 2), std::nullopt);
    EXPECT_EQ(gmp_oracle::partsOfText("A", 16), std::nullopt) << "upper case is no digit";
    EXPECT_EQ(gmp_oracle::partsOfText("--1", 10), std::nullopt);
    // The hexadecimal digit a is 10, so the value is -10/16, which equals -5/8 once reduced.
    EXPECT_EQ(*gmp_oracle::exactFromText("-0.a", 16), mpq_class(-5, 8));
}

// Long texts must stay cheap, or the text fuzzer spends its time here.
TEST(OracleCanonicalText, RoundTripsTheLongestTextsOfEveryShape) {
    // Ends in 1 because canonicalText drops trailing zeros; a text ending in 0 could not come back
    // the same.
    const std::string fraction = "0." + std::string(32764, '7') + "1";
    EXPECT_EQ(gmp_oracle::canonicalText(*gmp_oracle::exactFromText(fraction, 8), 8), fraction);
    // Base 36 has the two primes 2 and 3, unlike base 8 above, and here both sides of the point
    // are long.
    const std::string mixed = std::string(16000, 'z') + "." + std::string(16000, '1');
    EXPECT_EQ(gmp_oracle::canonicalText(*gmp_oracle::exactFromText(mixed, 36), 36), mixed);
}

}  // namespace
