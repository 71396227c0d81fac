// Reading, writing, sums, differences and rounding against GMP on seeded
// random texts. Every case names its seed and texts on failure; the seed is
// fixed so a failure reproduces run after run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

using gmp_oracle::TextGenerator;
using gmp_oracle::TextShape;

// Each test adds its own offset to this seed (0, 1, 2, 3, 4, 7, 8, or 100 plus the base), so no
// two tests draw from the same random stream. A new test needs an offset not yet taken.
constexpr uint64_t Seed = 20240611;
// A baseline, not the count for each test: some loops run half or twice as many, and the last test
// derives its minimum of accepted texts from it.
constexpr int Cases = 10000;

std::string traceOf(uint64_t seed, int index, const std::string& a, const std::string& b = "") {
    std::string trace =
        "seed " + std::to_string(seed) + " case " + std::to_string(index) + " a=\"" + a + "\"";
    // An empty second text is left out of the trace, so tests with one operand can share this
    // helper.
    if (!b.empty()) trace += " b=\"" + b + "\"";
    return trace;
}

// Reads through a private copy of the text and checks that the copy comes
// back byte for byte.
int16_t readText(APM v, const std::string& text, int16_t base) {
    // The vector gives the library writable, zero-terminated memory of its own, which is what
    // makes a change to the text detectable.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    int16_t code = apmAssignString(v, copy.data(), base);
    // EXPECT is needed here because the ASSERT macros return without a value and so compile only
    // in functions returning void. The comparison stops at the first zero byte, so a text passed
    // in must not contain one.
    EXPECT_EQ(std::string(copy.data()), text) << "apmAssignString changed the caller's text";
    return code;
}

std::string writeText(APM v, int16_t places = -1, int16_t round = 0) {
    // The result and its terminator must fit in 200 bytes, which limits how long the generated
    // texts may get. Filling with 'x' instead of zeros keeps a missing terminator from going
    // unnoticed.
    std::vector<char> buffer(200, 'x');
    int16_t code =
        apmConvert(buffer.data(), static_cast<int16_t>(buffer.size()), places, round, 1, v);
    EXPECT_EQ(code, 0) << "apmConvert";
    // The return type turns the pointer into a std::string, copying up to the terminator before
    // the buffer is destroyed.
    return buffer.data();
}

// Skips leading blanks and tabs, so "  -0.0" counts as negative. An empty or all-blank text gives
// false.
bool startsNegative(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    return first != std::string::npos && text[first] == '-';
}

// The oracle's fixed-place text, with the "-" that the library keeps on a
// zero read from a text with a minus sign.
std::string expectedFixed(const std::string& text, const mpq_class& exact, int places,
                          bool rounded) {
    std::string expected = rounded ? gmp_oracle::roundHalfAwayFromZero(exact, places)
                                   : gmp_oracle::truncateTowardZero(exact, places);
    // A GMP rational has no negative zero, so the sign has to come from the text: "-0.0" at 2
    // places is expected as "-0.00", but at 0 places without the minus. The test is on the exact
    // value, so a number that only rounds to zero, such as -0.001 at 2 places, keeps the oracle's
    // text unchanged.
    if (exact == 0 && places > 0 && startsNegative(text)) expected = "-" + expected;
    return expected;
}

TEST(DifferentialText, ReadingWritesBackTheCanonicalTextInBase10And10000) {
    TextGenerator texts(Seed);
    // The same values are reused for every case, so anything left behind by an earlier, longer
    // number would show up in a later one.
    Value decimal, packed, again;
    for (int i = 0; i < Cases; ++i) {
        const std::string text = texts.next();
        SCOPED_TRACE(traceOf(Seed, i, text));
        // Dereferencing without a check relies on the generator producing only texts the oracle
        // accepts. Only the random-bytes test looks for an empty result.
        const mpq_class exact = *gmp_oracle::exactFromText(text);
        const std::string canonical = gmp_oracle::canonicalText(exact);

        ASSERT_EQ(readText(decimal.v, text, 10), 0);
        ASSERT_TRUE(apmIsNormal(decimal.v));
        const std::string written = writeText(decimal.v);
        ASSERT_EQ(written, canonical);
        // The text is still decimal when the base is 10000. Only the storage differs, so both
        // values must write the same canonical text.
        ASSERT_EQ(readText(packed.v, text, 10000), 0);
        ASSERT_EQ(packed.v->base, 10000);
        ASSERT_TRUE(apmIsNormal(packed.v));
        ASSERT_EQ(writeText(packed.v), canonical);
        // Round trip: what was written reads back to the same text.
        ASSERT_EQ(readText(again.v, written, 10), 0);
        ASSERT_EQ(writeText(again.v), canonical);
    }
}

// A text of fewer than 64 characters is read in one pass, a longer one
// through the parse buffer: the same text padded past that length with
// blanks must store the very same fields, in every base.
TEST(DifferentialText, ShortTextsStoreWhatTheyStorePaddedPastTheShortLength) {
    Value direct, buffered;
    for (const int base : {10, 2, 16, 36}) {
        TextGenerator texts(Seed + 7, TextShape{base, 32, 32, true, true});
        for (int i = 0; i < Cases / 2; ++i) {
            const std::string text = texts.next();
            // Longer texts would take the buffered path on both sides and compare nothing, so they
            // are skipped and fewer than half of Cases may actually run.
            if (text.size() >= 64) continue;
            SCOPED_TRACE(traceOf(Seed + 7, i, text) + " base " + std::to_string(base));
            const auto b = static_cast<int16_t>(base);
            ASSERT_EQ(readText(direct.v, text, b), 0);
            // Padding brings the total to 70 characters, past the limit of 64. The skip above
            // keeps the unsigned subtraction from wrapping: it yields at least 7.
            ASSERT_EQ(readText(buffered.v, text + std::string(70 - text.size(), ' '), b), 0);
            ASSERT_TRUE(apmIsNormal(direct.v));
            // The fields are compared one by one because two values could write the same text and
            // still be stored differently.
            ASSERT_EQ(digitsOf(direct.v), digitsOf(buffered.v));
            ASSERT_EQ(direct.v->dp, buffered.v->dp);
            ASSERT_EQ(direct.v->sign, buffered.v->sign);
            ASSERT_EQ(direct.v->base, buffered.v->base);
            ASSERT_EQ(writeText(direct.v),
                      gmp_oracle::canonicalText(*gmp_oracle::exactFromText(text, base), base));
        }
    }
}

// A value in normal form written left-justified goes straight into the
// caller's buffer; right-justified into a buffer it fills exactly, it goes
// through the prepared copy. Every length and point gives GMP's text both
// ways, and one byte less room cuts it with the warning.
TEST(DifferentialText, ValuesOfEveryLengthAreWrittenAsThePreparedCopyWritesThem) {
    std::mt19937_64 engine(Seed + 8);
    for (int length = 1; length <= 70; ++length) {
        // The points cover no fraction, one place, the middle, one integer digit and all fraction.
        // Short lengths repeat some of them, and dp never exceeds the length, which the insert
        // below depends on.
        for (const int dp : {0, 1, length / 2, length - 1, length}) {
            for (const int16_t sign : {int16_t{1}, int16_t{-1}}) {
                std::vector<int16_t> digits(static_cast<size_t>(length));
                for (auto& d : digits) d = static_cast<int16_t>(engine() % 10);
                // Digits are stored lowest first, so back() is the leading digit. It must not be
                // zero when there is an integer part, and front() must not be zero when there is a
                // fraction, or the value would not be normal. With dp equal to the length the
                // leading digit may be zero: {5, 0, 0} with dp 3 is .005.
                if (length > dp) digits.back() = static_cast<int16_t>(1 + engine() % 9);
                if (dp > 0) digits.front() = static_cast<int16_t>(1 + engine() % 9);
                std::string plain;
                for (size_t i = digits.size(); i-- > 0;)
                    plain += static_cast<char>('0' + digits[i]);
                // Digits {5, 2, 1} with dp 2 give "125" and then "1.25". The ends of the range
                // give "125." and ".125", which the oracle has to accept as well.
                plain.insert(plain.size() - static_cast<size_t>(dp), ".");
                const std::string expected = gmp_oracle::canonicalText(
                    *gmp_oracle::exactFromText((sign < 0 ? "-" : "") + plain));
                SCOPED_TRACE(expected);
                Value value(digits, static_cast<int16_t>(dp), sign, 10);
                ASSERT_TRUE(apmIsNormal(value.v));
                // Exactly the text plus its terminator, so right-justifying has no room for
                // padding and both calls must give the same text.
                const auto size = static_cast<int16_t>(expected.size() + 1);
                std::vector<char> left(expected.size() + 8, 'x'), right(left);
                ASSERT_EQ(apmConvert(left.data(), size, -1, 0, 1, value.v), 0);
                ASSERT_EQ(apmConvert(right.data(), size, -1, 0, 0, value.v), 0);
                EXPECT_EQ(std::string(left.data()), expected);
                EXPECT_EQ(std::string(right.data()), expected);
                // This index equals the size passed in, so it is the first byte the library must
                // leave alone.
                EXPECT_EQ(left[expected.size() + 1], 'x') << "wrote beyond the buffer";
                if (expected.size() < 2) continue;  // a buffer of 1 byte is refused
                ASSERT_EQ(
                    apmConvert(left.data(), static_cast<int16_t>(size - 1), -1, 0, 1, value.v),
                    ApmWarnTruncated);
                // For "1.25" the reduced size is 4, which leaves "1.2" and the terminator.
                EXPECT_EQ(std::string(left.data()), expected.substr(0, expected.size() - 1));
            }
        }
    }
}

TEST(DifferentialText, SumsAndDifferencesAreExactInBase10And10000) {
    TextGenerator texts(Seed + 1);
    Value a, b, sum, difference;
    for (int i = 0; i < Cases; ++i) {
        const std::string textA = texts.next(), textB = texts.next();
        SCOPED_TRACE(traceOf(Seed + 1, i, textA, textB));
        const mpq_class exactA = *gmp_oracle::exactFromText(textA);
        const mpq_class exactB = *gmp_oracle::exactFromText(textB);
        const std::string expectedSum = gmp_oracle::canonicalText(exactA + exactB);
        const std::string expectedDifference = gmp_oracle::canonicalText(exactA - exactB);
        // Both operands always share a base. The values carry over between rounds, so each read
        // must also replace the base left by the previous one.
        for (int16_t base : {int16_t{10}, int16_t{10000}}) {
            SCOPED_TRACE("base " + std::to_string(base));
            ASSERT_EQ(readText(a.v, textA, base), 0);
            ASSERT_EQ(readText(b.v, textB, base), 0);
            ASSERT_EQ(apmAdd(sum.v, a.v, b.v), 0);
            ASSERT_EQ(apmSubtract(difference.v, a.v, b.v), 0);
            ASSERT_TRUE(apmIsNormal(sum.v));
            ASSERT_TRUE(apmIsNormal(difference.v));
            ASSERT_EQ(writeText(sum.v), expectedSum);
            ASSERT_EQ(writeText(difference.v), expectedDifference);
            // The operands keep their numbers (and their signs after a hand-over).
            ASSERT_EQ(writeText(a.v), gmp_oracle::canonicalText(exactA));
            ASSERT_EQ(writeText(b.v), gmp_oracle::canonicalText(exactB));
        }
    }
}

TEST(DifferentialText, FixedPlacesRoundHalfAwayFromZeroOrCutTowardZero) {
    TextGenerator texts(Seed + 2);
    Value decimal, packed;
    for (int i = 0; i < Cases; ++i) {
        const std::string text = texts.next();
        // Gives 0 to 35 places. The draw comes from the generator's own engine, so adding, moving
        // or removing it changes every later text.
        const int16_t places = static_cast<int16_t>(texts.engine()() % 36);
        SCOPED_TRACE(traceOf(Seed + 2, i, text) + " places " + std::to_string(places));
        const mpq_class exact = *gmp_oracle::exactFromText(text);
        ASSERT_EQ(readText(decimal.v, text, 10), 0);
        ASSERT_EQ(readText(packed.v, text, 10000), 0);
        // Both modes write from the same values without reading again, so this also shows that
        // writing leaves the number intact. For 2.345 at 2 places the texts are "2.35" and then
        // "2.34".
        for (int16_t round : {int16_t{1}, int16_t{0}}) {
            const std::string expected = expectedFixed(text, exact, places, round != 0);
            ASSERT_EQ(writeText(decimal.v, places, round), expected) << "round " << round;
            ASSERT_EQ(writeText(packed.v, places, round), expected)
                << "round " << round << ", base 10000";
        }
    }
}

TEST(DifferentialText, RoundedValuesInBase10000MatchBase10) {
    TextGenerator texts(Seed + 3);
    Value decimal, packed, roundedDecimal, roundedPacked;
    for (int i = 0; i < Cases; ++i) {
        const std::string text = texts.next();
        const int16_t places = static_cast<int16_t>(texts.engine()() % 36);
        SCOPED_TRACE(traceOf(Seed + 3, i, text) + " places " + std::to_string(places));
        const mpq_class exact = *gmp_oracle::exactFromText(text);
        ASSERT_EQ(readText(decimal.v, text, 10), 0);
        ASSERT_EQ(readText(packed.v, text, 10000), 0);
        // Noted before rounding because the expected dp depends on how many places the source
        // held.
        const int16_t heldDecimal = decimal.v->dp, heldPacked = packed.v->dp;
        ASSERT_EQ(apmRoundToPlaces(roundedDecimal.v, decimal.v, places), 0);
        ASSERT_EQ(apmRoundToPlaces(roundedPacked.v, packed.v, places), 0);
        // The same number in both bases, each with the places its base gives.
        const mpq_class expected =
            *gmp_oracle::exactFromText(gmp_oracle::roundHalfAwayFromZero(exact, places));
        // Compared as numbers, not as texts, so trailing zeros in the oracle's fixed-place text
        // make no difference.
        ASSERT_EQ(*gmp_oracle::exactFromText(writeText(roundedDecimal.v)), expected);
        ASSERT_EQ(*gmp_oracle::exactFromText(writeText(roundedPacked.v)), expected);
        ASSERT_EQ(roundedPacked.v->base, 10000);
        // Rounding never adds places, and zeros it produces stay counted: 1.96 held with 2 places
        // and rounded to 1 becomes 2 with dp 1.
        ASSERT_EQ(roundedDecimal.v->dp, std::min(heldDecimal, places));
        // Here dp counts base-10000 digits of four decimal places each. With 3 held and 5 places
        // wanted, 12 exceeds 5, so (5 + 3) / 4 = 2 digits remain. With 2 held and 8 wanted,
        // nothing is dropped.
        ASSERT_EQ(roundedPacked.v->dp, 4 * heldPacked <= places ? heldPacked : (places + 3) / 4);
    }
}

class DifferentialTextInBase : public ::testing::TestWithParam<int16_t> {};

TEST_P(DifferentialTextInBase, ReadingAndSumsMatchGmp) {
    const int16_t base = GetParam();
    // Offsets of 102, 116 and 136 keep the bases apart from each other and from the small offsets
    // of the other tests.
    const uint64_t seed = Seed + 100 + static_cast<uint64_t>(base);
    TextShape shape;
    shape.base = base;
    TextGenerator texts(seed, shape);
    Value a, b, sum, difference;
    for (int i = 0; i < Cases / 2; ++i) {
        const std::string textA = texts.next(), textB = texts.next();
        SCOPED_TRACE(traceOf(seed, i, textA, textB));
        const mpq_class exactA = *gmp_oracle::exactFromText(textA, base);
        const mpq_class exactB = *gmp_oracle::exactFromText(textB, base);
        ASSERT_EQ(readText(a.v, textA, base), 0);
        ASSERT_EQ(readText(b.v, textB, base), 0);
        ASSERT_EQ(writeText(a.v), gmp_oracle::canonicalText(exactA, base));
        ASSERT_EQ(apmAdd(sum.v, a.v, b.v), 0);
        ASSERT_EQ(apmSubtract(difference.v, a.v, b.v), 0);
        ASSERT_EQ(writeText(sum.v), gmp_oracle::canonicalText(exactA + exactB, base));
        ASSERT_EQ(writeText(difference.v), gmp_oracle::canonicalText(exactA - exactB, base));
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, DifferentialTextInBase, ::testing::Values(2, 16, 36),
                         [](const ::testing::TestParamInfo<int16_t>& row) {
                             // Replaces the default index in the test name with the base, giving
                             // Base2, Base16 and Base36. GoogleTest requires these suffixes to be
                             // unique and alphanumeric.
                             return "Base" + std::to_string(row.param);
                         });

// Random byte strings, mostly from the characters that matter to the syntax:
// the library accepts exactly what the oracle accepts, reads the same number,
// and never touches the caller's text.
TEST(DifferentialText, RandomBytesAreAcceptedExactlyWhenTheOracleAcceptsThem) {
    std::mt19937_64 engine(Seed + 4);
    // A hex escape takes in every hex digit that follows it, so new characters belong before \x80,
    // not after \xff.
    const std::string common = "0123456789abcfz.-+ \tAF\x80\xff";
    const int16_t bases[] = {2, 10, 16, 36, 10000};
    Value v;
    int accepted = 0;
    for (int i = 0; i < 2 * Cases; ++i) {
        std::string text;
        // Lengths run from 0 to 11, so the empty text is tried too.
        for (size_t n = engine() % 12; n > 0; --n) {
            // About one byte in four is drawn from 1 to 255. Zero is left out because it would end
            // the text early for the library but not for the oracle.
            const bool anyByte = engine() % 4 == 0;
            text +=
                anyByte ? static_cast<char>(1 + engine() % 255) : common[engine() % common.size()];
        }
        const int16_t base = bases[engine() % 5];
        SCOPED_TRACE(traceOf(Seed + 4, i, text) + " base " + std::to_string(base));
        // Base 10000 reads decimal text, so the oracle is asked about base 10.
        const auto exact = gmp_oracle::exactFromText(text, base == 10000 ? 10 : base);
        const int16_t code = readText(v.v, text, base);
        if (!exact) {
            // The same value goes on to the next case, so a refused text must leave it fit for
            // another read.
            ASSERT_EQ(code, ApmErrBadFormat);
            continue;
        }
        ASSERT_EQ(code, 0);
        ++accepted;
        ASSERT_EQ(writeText(v.v), gmp_oracle::canonicalText(*exact, base == 10000 ? 10 : base));
    }
    // More than 1000 of the 20000 texts must be valid. Otherwise the test could pass while
    // checking little besides refusals.
    EXPECT_GT(accepted, Cases / 10) << "the byte mix should also form valid numbers";
}

}  // namespace
