// Writing values as text: places, cutting and rounding, both
// justifications, the truncation warning, the longest values and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

using Digits = std::vector<int16_t>;

struct WriteCase {
    const char* name;
    const char* text;
    int16_t base;
    int16_t size;
    int16_t places;
    int16_t round;
    int16_t leftJustify;
    const char* expected;
    int16_t code;
};

class WritesText : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritesText, GivesTheTextAndTheCode) {
    const WriteCase& c = GetParam();
    Value value(c.text, c.base);
    std::vector<char> buffer(static_cast<size_t>(c.size) + 8, 'x');
    EXPECT_EQ(apmConvert(buffer.data(), c.size, c.places, c.round, c.leftJustify, value.v), c.code);
    EXPECT_EQ(apmLastError, c.code);
    EXPECT_STREQ(buffer.data(), c.expected);
    EXPECT_EQ(buffer[static_cast<size_t>(c.size)], 'x') << "wrote beyond the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritesText,
    ::testing::Values(
        WriteCase{"AllPlaces", "123.45", 10, 40, -1, 0, 1, "123.45", 0},
        WriteCase{"CutToOnePlace", "123.45", 10, 40, 1, 0, 1, "123.4", 0},
        WriteCase{"RoundedToOnePlace", "123.45", 10, 40, 1, 1, 1, "123.5", 0},
        WriteCase{"ExtendedWithZeros", "123.45", 10, 40, 4, 0, 1, "123.4500", 0},
        WriteCase{"RoundedAndExtended", "123.45", 10, 40, 4, 1, 1, "123.4500", 0},
        WriteCase{"NoPlaces", "123.45", 10, 40, 0, 0, 1, "123", 0},
        WriteCase{"ZeroBeforeThePoint", "0.05", 10, 40, -1, 0, 1, "0.05", 0},
        WriteCase{"NegativeBelowOne", "-0.05", 10, 40, -1, 0, 1, "-0.05", 0},
        WriteCase{"IntegerHasNoPoint", "100", 10, 40, -1, 0, 1, "100", 0},
        WriteCase{"Zero", "0", 10, 40, -1, 0, 1, "0", 0},
        WriteCase{"ZeroWithPlaces", "0", 10, 40, 2, 0, 1, "0.00", 0},
        WriteCase{"MinusZero", "-0", 10, 40, -1, 0, 1, "0", 0},
        WriteCase{"MinusZeroWithPlaces", "-0", 10, 40, 2, 1, 1, "-0.00", 0},
        WriteCase{"MinusZeroNoPlaces", "-0", 10, 40, 0, 1, 1, "0", 0},
        WriteCase{"NegativeCutToZero", "-0.004", 10, 40, 2, 0, 1, "-0.00", 0},
        WriteCase{"NegativeRoundedToNothing", "-0.4", 10, 40, 0, 1, 1, "0", 0},
        WriteCase{"NegativeRounded", "-2.345", 10, 40, 2, 1, 1, "-2.35", 0},
        WriteCase{"NegativeCut", "-2.345", 10, 40, 2, 0, 1, "-2.34", 0},
        WriteCase{"RoundingCarry", "9.995", 10, 40, 2, 1, 1, "10.00", 0},
        WriteCase{"Hex", "ff", 16, 40, -1, 0, 1, "ff", 0},
        WriteCase{"BinaryHalf", "0.1", 2, 40, -1, 0, 1, "0.1", 0},
        WriteCase{"Base36", "-z.z", 36, 40, -1, 0, 1, "-z.z", 0},
        WriteCase{"PackedAllPlaces", "123.45", 0, 40, -1, 0, 1, "123.45", 0},
        WriteCase{"PackedCountsDecimalPlaces", "123.45", 0, 40, 3, 0, 1, "123.450", 0},
        WriteCase{"PackedRounded", "-1.23456789", 0, 40, 5, 1, 1, "-1.23457", 0},
        WriteCase{"PackedCut", "-1.23456789", 0, 40, 5, 0, 1, "-1.23456", 0},
        WriteCase{"LeftCutKeepsTheStart", "12345.678", 10, 6, -1, 0, 1, "12345", ApmWarnTruncated},
        WriteCase{"RightCutKeepsTheEnd", "12345.678", 10, 6, -1, 0, 0, "5.678", ApmWarnTruncated},
        WriteCase{"RightJustifiedPadsWithSpaces", "42", 10, 6, -1, 0, 0, "   42", 0},
        WriteCase{"LeftJustifiedIsPlain", "42", 10, 6, -1, 0, 1, "42", 0},
        WriteCase{"ExactFitLeft", "-1234", 10, 6, -1, 0, 1, "-1234", 0},
        WriteCase{"ExactFitRight", "-1234", 10, 6, -1, 0, 0, "-1234", 0},
        WriteCase{"SmallestBuffer", "7", 10, 2, -1, 0, 0, "7", 0},
        WriteCase{"SmallestBufferCut", "-7", 10, 2, -1, 0, 1, "-", ApmWarnTruncated},
        WriteCase{"CalculatorCutsAfter56",
                  "123456789012345678901234567890.12345678901234567890123456789", 10, 57, -1, 0, 1,
                  "123456789012345678901234567890.1234567890123456789012345", ApmWarnTruncated}),
    [](const ::testing::TestParamInfo<WriteCase>& row) { return row.param.name; });

TEST(Writing, DoesNotTouchAPackedValue) {
    Value value({4500, 123}, 1, -1, 10000);
    char buffer[20];
    ASSERT_EQ(apmConvert(buffer, sizeof buffer, 1, 1, 1, value.v), 0);
    EXPECT_STREQ(buffer, "-123.5");
    EXPECT_EQ(digitsOf(value.v), (Digits{4500, 123}));
    EXPECT_EQ(value.v->dp, 1);
    EXPECT_EQ(value.v->base, 10000);
}

TEST(Writing, LayoutsOutsideNormalFormKeepTheirNumber) {
    struct {
        Digits digits;
        int16_t dp;
        int16_t places;
        const char* expected;
    } cases[] = {
        {{5}, -3, -1, "5000"},             // unstored zeros below
        {{5}, 3, -1, "0.005"},             // fraction not wholly stored
        {{0, 5, 1, 0, 0}, 2, -1, "1.50"},  // high zeros, and the trailing zero kept
        {{0, 0, 0}, 3, -1, "0.000"},       // a zero with places
        {{}, 0, 3, "0.000"},
    };
    for (const auto& c : cases) {
        Value value(c.digits, c.dp, 1, 10);
        char buffer[20];
        EXPECT_EQ(apmConvert(buffer, sizeof buffer, c.places, 0, 1, value.v), 0);
        EXPECT_STREQ(buffer, c.expected);
    }
}

// The text buffer only grows, so this comes before the longest text.
TEST(Writing, RefusedTextBufferGivesNoMemoryAndAnEmptyText) {
    // A text one character longer than the buffer has room for.
    const int32_t digits = std::max(apmConvertBuffer.size, int32_t{8});
    if (digits + 1 > ApmMaxCount) GTEST_SKIP() << "text buffer already at its largest";
    Value value(Digits(static_cast<size_t>(digits), 4), 0, 1, 10);
    const int16_t size = static_cast<int16_t>(digits + 1);
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    // A zero stored with as many digits grows the scratch copies, not the
    // text buffer: afterwards the text buffer is all that must grow.
    Value zeros(Digits(static_cast<size_t>(digits), 0), 0, 1, 10);
    ASSERT_EQ(apmConvert(buffer.data(), size, -1, 0, 1, zeros.v), 0);
    const int32_t sizeBefore = apmConvertBuffer.size;
    {
        HeapRefusal refusal(0, 1000);
        EXPECT_EQ(apmConvert(buffer.data(), size, -1, 0, 1, value.v), ApmErrNoMemory);
    }
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(apmConvertBuffer.size, sizeBefore);
    ASSERT_EQ(apmConvert(buffer.data(), size, -1, 0, 1, value.v), 0);
    EXPECT_EQ(std::string(buffer.data()), std::string(static_cast<size_t>(digits), '4'));
    EXPECT_EQ(apmConvertBuffer.size, digits + 1) << "grown to exactly the text and its NUL";
}

TEST(Writing, TheLongestValuesAreWrittenInFull) {
    // 32767 fraction digits with sign, "0" and point: 32770 characters.
    Digits digits(32767, 3);
    digits[0] = 1;
    digits[32765] = 8;
    digits[32766] = 9;
    Value value(digits, 32767, -1, 10);
    std::vector<char> buffer(ApmMaxCount, 'x');
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, value.v), ApmWarnTruncated);
    EXPECT_EQ(std::string(buffer.data(), 5), "-0.98");
    EXPECT_EQ(std::strlen(buffer.data()), 32766u);
    EXPECT_EQ(apmConvertBuffer.size, 32771);
    EXPECT_EQ(std::string(apmConvertBuffer.data + 32766), "3331");
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 0, value.v), ApmWarnTruncated);
    EXPECT_EQ(std::string(buffer.data(), 4), "8333");
    EXPECT_EQ(buffer[32765], '1');
    // A 32767-digit integer: places beyond the 16-bit length cannot be
    // added, all the places it holds can be written.
    Value integer(Digits(32767, 8), 0, 1, 10);
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, 2, 1, 1, integer.v), ApmErrBadParameter);
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 1, 1, integer.v), ApmWarnTruncated);
    EXPECT_EQ(std::strlen(buffer.data()), 32766u);
}

TEST(WritingFailures, LeaveTheEmptyTextInTheBuffer) {
    Value value("12.5", 10);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(apmConvert(nullptr, 8, -1, 0, 1, value.v), ApmErrNullString);
    EXPECT_EQ(apmConvert(buffer, 1, -1, 0, 1, value.v), ApmErrBadParameter);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    buffer[0] = 'x';
    EXPECT_EQ(apmConvert(buffer, 0, -1, 0, 1, value.v), ApmErrBadParameter);
    EXPECT_EQ(buffer[0], 'x') << "a buffer of size 0 is not written";
    EXPECT_EQ(apmConvert(buffer, -5, -1, 0, 1, value.v), ApmErrBadParameter);

    struct {
        const char* name;
        void (*damage)(APM);
        int16_t code;
    } cases[] = {
        {"BadMagic", [](APM v) { v->magic2 = 1; }, ApmErrBadValue},
        {"NoBase", [](APM v) { v->base = 0; }, ApmErrBadBase},
        {"DigitsMissing", [](APM v) { v->digits = nullptr; }, ApmErrNullString},
        {"NegativeLength", [](APM v) { v->length = -1; }, ApmErrBadParameter},
    };
    for (const auto& c : cases) {
        Value damaged("12.5", 10);
        ApmValue saved = *damaged.v;
        c.damage(damaged.v);
        std::strcpy(buffer, "xxxxxxx");
        EXPECT_EQ(apmConvert(buffer, sizeof buffer, -1, 0, 1, damaged.v), c.code) << c.name;
        EXPECT_EQ(buffer[0], '\0') << c.name;
        *damaged.v = saved;
    }
    std::strcpy(buffer, "xxxxxxx");
    EXPECT_EQ(apmConvert(buffer, sizeof buffer, -1, 0, 1, nullptr), ApmErrNullValue);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(WritingFailures, TheWarningIsReported) {
    Value value("123456", 10);
    char buffer[4];
    hookCalls = 0;
    apmSetErrorHook(countingHook);
    EXPECT_EQ(apmConvert(buffer, sizeof buffer, -1, 0, 1, value.v), ApmWarnTruncated);
    EXPECT_EQ(apmConvert(buffer, sizeof buffer, 0, 0, 1, value.v), ApmWarnTruncated);
    apmSetErrorHook(nullptr);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(lastHookCode, ApmWarnTruncated);
    EXPECT_STREQ(buffer, "123");
}

struct WriteDigitsCase {
    const char* name;
    Digits digits;  // least significant first
    int16_t count;
    int16_t dotPos;
    const char* expected;
};

class WriteDigits : public ::testing::TestWithParam<WriteDigitsCase> {};

TEST_P(WriteDigits, WritesMostSignificantFirstWithThePoint) {
    const WriteDigitsCase& c = GetParam();
    char out[32];
    std::memset(out, 'x', sizeof out);
    char* end = apmWriteDigits(out, c.digits.data(), c.count, c.dotPos);
    const std::string written(out, end);
    EXPECT_EQ(written, c.expected);
    EXPECT_EQ(*end, 'x') << "no NUL is written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteDigits,
    ::testing::Values(WriteDigitsCase{"NoPoint", {3, 2, 1}, 3, -1, "123"},
                      WriteDigitsCase{"PointInside", {5, 4, 3, 2, 1}, 5, 3, "123.45"},
                      WriteDigitsCase{"PointFirst", {5, 0}, 2, 0, ".05"},
                      WriteDigitsCase{"PointAtCountIsNotWritten", {3, 2, 1}, 3, 3, "123"},
                      WriteDigitsCase{"Letters", {35, 10, 15}, 3, 1, "f.az"},
                      WriteDigitsCase{"NothingToWrite", {}, 0, 0, ""},
                      WriteDigitsCase{"PointBeyondCountIsNotWritten", {2, 1}, 2, 5, "12"},
                      WriteDigitsCase{
                          "DamagedDigitsShowAsQuestionMarks", {-1, 36, 7}, 3, 1, "7.??"}),
    [](const ::testing::TestParamInfo<WriteDigitsCase>& row) { return row.param.name; });

// ---- Packed values at the 16-bit limits ----

// Texts read in base 10000 whose padded groups pass 32767 decimal digits:
// they are written in full (or cut, when the text passes the largest buffer),
// and the text read back gives the same positions.
struct PackedTextCase {
    const char* name;
    std::string text;
    int16_t code;
    std::string written;  // the text, or the start kept of a cut one
};

class WritesPackedAtTheLimit : public ::testing::TestWithParam<PackedTextCase> {};

TEST_P(WritesPackedAtTheLimit, WritesEveryDigitAndReadsBack) {
    const PackedTextCase& c = GetParam();
    Value value(c.text.c_str(), 10000);
    ASSERT_EQ(value.v->base, 10000);
    std::vector<char> buffer(ApmMaxCount, 'x');
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, value.v), c.code);
    EXPECT_EQ(std::string(buffer.data()), c.written);
    EXPECT_EQ(value.v->base, 10000) << "the caller's value stays packed";
    if (c.code != ApmSuccess) return;
    Value back(buffer.data(), 10000);
    EXPECT_EQ(snapshotOf(back.v), snapshotOf(value.v));
}

std::string repeated(size_t count, char ch) { return std::string(count, ch); }
const std::string places32764 = repeated(32764, '3');

INSTANTIATE_TEST_SUITE_P(
    Limits, WritesPackedAtTheLimit,
    ::testing::Values(
        PackedTextCase{"IntegerOf32764Digits", repeated(32764, '9'), 0, repeated(32764, '9')},
        PackedTextCase{"NegativeIntegerOf32765Digits", "-" + repeated(32765, '9'), 0,
                       "-" + repeated(32765, '9')},
        PackedTextCase{"IntegerOf32766Digits", repeated(32766, '9'), 0, repeated(32766, '9')},
        PackedTextCase{"OneIntegerDigitAnd32764Places", "7." + places32764, 0, "7." + places32764},
        PackedTextCase{"NegativeFractionOf32763Places", "-." + repeated(32762, '3') + "1", 0,
                       "-0." + repeated(32762, '3') + "1"},
        // "0." and 32765 places: one character more than the largest buffer holds.
        PackedTextCase{"FractionOf32765PlacesIsCut", "." + repeated(32765, '3'), ApmWarnTruncated,
                       "0." + places32764}),
    [](const ::testing::TestParamInfo<PackedTextCase>& row) { return row.param.name; });

TEST(WritingPacked, WritesUpTo32767DecimalDigitsAndRefusesMore) {
    std::vector<char> buffer(ApmMaxCount, 'x');
    // Top position 420 over 8191 full ones: 32767 decimal digits, cut to the
    // 32766 the largest buffer holds.
    Digits positions(8192, 9999);
    positions.back() = 420;
    Value longest(positions, 0, 1, 10000);
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, longest.v), ApmWarnTruncated);
    EXPECT_EQ(std::string(buffer.data()), "420" + repeated(32763, '9'));
    // Rounded to a place in decimal: the regrouping both ways at the limit.
    Digits fraction(8192, 1111);
    fraction.front() = 5000;  // 32765 places
    Value places(fraction, 8192, -1, 10000);
    ASSERT_EQ(apmConvert(buffer.data(), 40, 3, 1, 1, places.v), 0);
    EXPECT_STREQ(buffer.data(), "-0.111");
    // 8192 positions of four digits: 32768 decimal digits cannot be held.
    Value beyond(Digits(8192, 1111), 0, 1, 10000);
    EXPECT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, beyond.v), ApmErrBadParameter);
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
