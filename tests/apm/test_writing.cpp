// Writing values as text: places, cutting and rounding, both
// justifications, the truncation warning, the longest values and failures;
// and the measure of the whole text, held against what is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

using Digits = std::vector<int16_t>;

// One row reads `text` in `base` and writes the value with the remaining settings. `places` of -1
// asks for the places the value holds, so 123.45 stays "123.45", and `size` counts the closing
// NUL: a size of 6 leaves room for five characters. `code` is both the return value and what
// `apmLastError` must hold afterwards.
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

// The one body for the whole table. It checks the return code, the stored error, the text and the
// byte just past the permitted size, so a new row needs no code of its own.
TEST_P(WritesText, GivesTheTextAndTheCode) {
    const WriteCase& c = GetParam();
    Value value(c.text, c.base);
    // Eight bytes more than `apmConvert` is told about, filled with 'x'. The byte at index `size`
    // is therefore still inside the vector and works as a guard: for size 6 the vector holds 14
    // bytes and index 6 must still be 'x' at the end.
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

// A base-10000 value is written in decimal, so its digits must be regrouped somewhere. The
// caller's digits, `dp` and `base` are compared afterwards to show that the regrouping and the
// rounding happened on a copy.
TEST(Writing, DoesNotTouchAPackedValue) {
    // Positions are stored least significant first and `dp` counts those behind the point, so this
    // is -(123 + 4500/10000) = -123.45. Rounded to one place it becomes -123.5.
    Value value({4500, 123}, 1, -1, 10000);
    char buffer[20];
    ASSERT_EQ(apmConvert(buffer, sizeof buffer, 1, 1, 1, value.v), 0);
    EXPECT_STREQ(buffer, "-123.5");
    EXPECT_EQ(digitsOf(value.v), (Digits{4500, 123}));
    EXPECT_EQ(value.v->dp, 1);
    EXPECT_EQ(value.v->base, 10000);
}

TEST(Writing, LayoutsOutsideNormalFormKeepTheirNumber) {
    // `dp` counts places from the lowest stored digit, whether or not enough digits are stored.
    // {5} with `dp` -3 is 5 followed by three zeros, 5000; with `dp` 3 it is 0.005. In {0, 5, 1,
    // 0, 0} the last two entries are leading zeros and vanish, while the first is a real place and
    // stays in "1.50".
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
    // The values are built from raw digits, not parsed from text, because the point is to hand
    // `apmConvert` layouts such as stored leading zeros exactly as listed.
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
    // The text needs `digits` characters and a NUL. Past `ApmMaxCount` that size could no longer
    // be passed as the 16-bit buffer size, so the case cannot be provoked and is skipped. It
    // depends on how far earlier tests grew the shared buffer.
    if (digits + 1 > ApmMaxCount) GTEST_SKIP() << "text buffer already at its largest";
    // An integer of `digits` fours, without sign or point, so its text is exactly as long as the
    // digit count. With a buffer of 8 bytes that is 8 characters, and the NUL makes it one too
    // long.
    Value value(Digits(static_cast<size_t>(digits), 4), 0, 1, 10);
    const int16_t size = static_cast<int16_t>(digits + 1);
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    // A zero stored with as many digits grows the scratch copies, not the
    // text buffer: afterwards the text buffer is all that must grow.
    // Right-justified, as a value in normal form written left-justified goes
    // straight into the caller's buffer.
    Value zeros(Digits(static_cast<size_t>(digits), 0), 0, 1, 10);
    // Must succeed before the heap is refused. Otherwise the refusal below could strike a scratch
    // copy and the test would no longer show what a failing text buffer does.
    ASSERT_EQ(apmConvert(buffer.data(), size, -1, 0, 0, zeros.v), 0);
    const int32_t sizeBefore = apmConvertBuffer.size;
    {
        // The refusal lasts for this block only. The same conversion is repeated after it with a
        // working heap, which shows that the failed growth left the shared buffer usable.
        HeapRefusal refusal(0, 1000);
        EXPECT_EQ(apmConvert(buffer.data(), size, -1, 0, 0, value.v), ApmErrNoMemory);
    }
    EXPECT_EQ(buffer[0], '\0');
    // A growth that fails must leave the recorded size as it was. If the larger size were stored
    // first, a later conversion would believe in room that does not exist.
    EXPECT_EQ(apmConvertBuffer.size, sizeBefore);
    ASSERT_EQ(apmConvert(buffer.data(), size, -1, 0, 0, value.v), 0);
    EXPECT_EQ(std::string(buffer.data()), std::string(static_cast<size_t>(digits), '4'));
    EXPECT_EQ(apmConvertBuffer.size, digits + 1) << "grown to exactly the text and its NUL";
}

TEST(Writing, TheLongestValuesAreWrittenInFull) {
    // 32767 fraction digits with sign, "0" and point: 32770 characters.
    Digits digits(32767, 3);
    // Marks both ends of the text: the top digits are 9 and 8, the lowest is 1, the rest are 3.
    // The whole text reads "-0.98333...3331", so it is plain which end a cut one has kept.
    digits[0] = 1;
    digits[32765] = 8;
    digits[32766] = 9;
    Value value(digits, 32767, -1, 10);
    std::vector<char> buffer(ApmMaxCount, 'x');
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, value.v), ApmWarnTruncated);
    EXPECT_EQ(std::string(buffer.data(), 5), "-0.98");
    EXPECT_EQ(std::strlen(buffer.data()), 32766u);
    // 32770 characters and the NUL. The shared buffer holds the uncut text although the caller's
    // copy was cut, and the four characters from offset 32766 are the ones that did not fit.
    EXPECT_EQ(apmConvertBuffer.size, 32771);
    EXPECT_EQ(std::string(apmConvertBuffer.data + 32766), "3331");
    // Right-justified, the end is kept: of 32770 characters the first four, "-0.9", are dropped.
    // The buffer therefore starts with "8333" and its last character, at index 32765, is the
    // lowest digit.
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 0, value.v), ApmWarnTruncated);
    EXPECT_EQ(std::string(buffer.data(), 4), "8333");
    EXPECT_EQ(buffer[32765], '1');
    // A 32767-digit integer: places beyond the 16-bit length cannot be
    // added, all the places it holds can be written.
    Value integer(Digits(32767, 8), 0, 1, 10);
    // Two added places would make 32769 digits, more than a 16-bit count can hold, so the request
    // is refused. With -1 nothing is added, and the same value is written and merely cut to 32766
    // characters.
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, 2, 1, 1, integer.v), ApmErrBadParameter);
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 1, 1, integer.v), ApmWarnTruncated);
    EXPECT_EQ(std::strlen(buffer.data()), 32766u);
}

// A caller may print the buffer without looking at the code, so a failure must leave a terminated,
// empty text wherever there is room for one. Only a size of 0 or less forbids even the NUL.
TEST(WritingFailures, LeaveTheEmptyTextInTheBuffer) {
    Value value("12.5", 10);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(apmConvert(nullptr, 8, -1, 0, 1, value.v), ApmErrNullString);
    // Size 1 has room for the NUL and no character, which counts as a bad size, yet the NUL is
    // still written. The second byte must keep its 'x'.
    EXPECT_EQ(apmConvert(buffer, 1, -1, 0, 1, value.v), ApmErrBadParameter);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    // The previous call put a NUL here. Without setting the byte back, the size-0 check could not
    // tell an untouched buffer from a written one.
    buffer[0] = 'x';
    EXPECT_EQ(apmConvert(buffer, 0, -1, 0, 1, value.v), ApmErrBadParameter);
    EXPECT_EQ(buffer[0], 'x') << "a buffer of size 0 is not written";
    EXPECT_EQ(apmConvert(buffer, -5, -1, 0, 1, value.v), ApmErrBadParameter);

    // Each row spoils one field of a sound value and names the code expected for it. The lambdas
    // capture nothing, which is what lets them be stored as plain function pointers.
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
        // The fields are copied before the damage and put back at the end of each round, before
        // `damaged` goes out of scope. `DigitsMissing` overwrites the pointer to the digits, and
        // this copy is what still holds it.
        ApmValue saved = *damaged.v;
        c.damage(damaged.v);
        // Seven characters and the NUL fill the eight bytes, so an empty text found afterwards was
        // written by this call and is not left from the row before.
        std::strcpy(buffer, "xxxxxxx");
        EXPECT_EQ(apmConvert(buffer, sizeof buffer, -1, 0, 1, damaged.v), c.code) << c.name;
        EXPECT_EQ(buffer[0], '\0') << c.name;
        *damaged.v = saved;
    }
    std::strcpy(buffer, "xxxxxxx");
    EXPECT_EQ(apmConvert(buffer, sizeof buffer, -1, 0, 1, nullptr), ApmErrNullValue);
    EXPECT_EQ(buffer[0], '\0');
}

// A cut text is reported through the error hook just like a failure. The two calls, with all
// places and with none, each cut "123456" to the three characters that fit beside the NUL, so the
// count must reach 2.
TEST(WritingFailures, TheWarningIsReported) {
    Value value("123456", 10);
    char buffer[4];
    // The counter is shared by the tests, so it starts from zero here. The hook is removed again
    // before the checks so that later conversions are not counted.
    hookCalls = 0;
    apmSetErrorHook(countingHook);
    EXPECT_EQ(apmConvert(buffer, sizeof buffer, -1, 0, 1, value.v), ApmWarnTruncated);
    EXPECT_EQ(apmConvert(buffer, sizeof buffer, 0, 0, 1, value.v), ApmWarnTruncated);
    apmSetErrorHook(nullptr);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(lastHookCode, ApmWarnTruncated);
    EXPECT_STREQ(buffer, "123");
}

// `dotPos` counts the digits written before the point, not the places behind it: {5, 4, 3, 2, 1}
// with 3 gives "123.45". A point is written only when `dotPos` lies from 0 to below `count`; -1,
// `count` itself and anything larger give none.
struct WriteDigitsCase {
    const char* name;
    Digits digits;  // least significant first
    int16_t count;
    int16_t dotPos;
    const char* expected;
};

class WriteDigits : public ::testing::TestWithParam<WriteDigitsCase> {};

// `apmWriteDigits` returns the position after its last character and leaves termination to the
// caller. The text is therefore taken as the range from `out` to `end`, and the byte at `end` must
// still carry the fill.
TEST_P(WriteDigits, WritesMostSignificantFirstWithThePoint) {
    const WriteDigitsCase& c = GetParam();
    char out[32];
    std::memset(out, 'x', sizeof out);
    char* end = apmWriteDigits(out, c.digits.data(), c.count, c.dotPos);
    const std::string written(out, end);
    EXPECT_EQ(written, c.expected);
    EXPECT_EQ(*end, 'x') << "no NUL is written";
}

// Values from 10 to 35 become the letters a to z, so {35, 10, 15} with the point after one digit
// is "f.az". A value outside 0 to 35 becomes "?" in its own place and the digits around it are
// unaffected.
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

// Decimal digits go four at a time: one digit outside 0..9 anywhere in a
// run of any length is still written as its character, or "?", in place.
TEST(WriteDigitsSweep, AnyDigitOutsideTheDecimalsIsWrittenWhereItStands) {
    // 10 and 35 are valid digits but not decimal ones, and must come out as "a" and "z". The rest
    // lie just outside the digit range or at the ends of 16 bits, where a check on a narrowed or
    // combined value could let them slip through.
    const int16_t odd[] = {10, 35, 36, -1, 255, 0x7FFF, INT16_MIN};
    // Lengths 1 to 13 give none to three full groups of four with each possible remainder, and the
    // odd digit visits each position. That is 91 pairs of length and position, times seven odd
    // values: 637 texts.
    for (int16_t count = 1; count <= 13; ++count) {
        for (int16_t at = 0; at < count; ++at) {
            for (const int16_t digit : odd) {
                Digits digits(static_cast<size_t>(count));
                for (int16_t i = 0; i < count; ++i) digits[static_cast<size_t>(i)] = i % 10;
                digits[static_cast<size_t>(at)] = digit;
                std::string expected;
                // Walks from the top digit down, since the text starts with the most significant
                // one. For a count of 4 the stored digits 0, 1, 2, 3 give "3210".
                for (int16_t i = count; i-- > 0;) expected += static_cast<char>('0' + i % 10);
                // Storage order and text order run opposite ways, so index `at` in the digits is
                // index `count - 1 - at` in the text. With a count of 4, a change to the lowest
                // digit shows in character 3.
                expected[static_cast<size_t>(count - 1 - at)] =
                    digit >= 0 && digit < 36 ? "0123456789abcdefghijklmnopqrstuvwxyz"[digit] : '?';
                char out[32];
                char* end = apmWriteDigits(out, digits.data(), count, -1);
                EXPECT_EQ(std::string(out, end), expected)
                    << "count " << count << " at " << at << " digit " << digit;
            }
        }
    }
}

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

// Writing goes through decimal digits, and whole four-digit groups can need more of them than the
// text has. The test checks the text, then that the caller's value is still in base 10000, then
// that reading the text gives the same stored value.
TEST_P(WritesPackedAtTheLimit, WritesEveryDigitAndReadsBack) {
    const PackedTextCase& c = GetParam();
    Value value(c.text.c_str(), 10000);
    ASSERT_EQ(value.v->base, 10000);
    std::vector<char> buffer(ApmMaxCount, 'x');
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, value.v), c.code);
    EXPECT_EQ(std::string(buffer.data()), c.written);
    EXPECT_EQ(value.v->base, 10000) << "the caller's value stays packed";
    // A cut text is a different number, so reading it back proves nothing and the row ends here.
    if (c.code != ApmSuccess) return;
    Value back(buffer.data(), 10000);
    EXPECT_EQ(snapshotOf(back.v), snapshotOf(value.v));
}

std::string repeated(size_t count, char ch) { return std::string(count, ch); }
const std::string places32764 = repeated(32764, '3');

// The lengths sit around two limits. 32766 nines need 8192 positions, which is 32768 digits when
// padded to whole groups, although the text itself fits. For the buffer, "7." with 32764 places or
// "-0." with 32763 is exactly 32766 characters, while "0." with 32765 places is one too many and
// loses its last digit.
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

// The bound is on decimal digits after the zeros at the ends of the outer groups are dropped, not
// on the number of positions. The same 8192 positions can therefore be accepted or refused,
// depending on what the outer ones hold.
TEST(WritingPacked, WritesUpTo32767DecimalDigitsAndRefusesMore) {
    std::vector<char> buffer(ApmMaxCount, 'x');
    // Top position 420 over 8191 full ones: 32767 decimal digits, cut to the
    // 32766 the largest buffer holds.
    Digits positions(8192, 9999);
    // 8191 full positions give 32764 digits and 420 adds three more, 32767 in all. The kept text
    // is "420" and 32763 nines.
    positions.back() = 420;
    Value longest(positions, 0, 1, 10000);
    ASSERT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, longest.v), ApmWarnTruncated);
    EXPECT_EQ(std::string(buffer.data()), "420" + repeated(32763, '9'));
    // Rounded to a place in decimal: the regrouping both ways at the limit.
    Digits fraction(8192, 1111);
    // 5000 in the lowest position ends in three zeros that need not be written, which leaves 8191
    // * 4 + 1 = 32765 places. With 1111 there the count would be 32768.
    fraction.front() = 5000;  // 32765 places
    Value places(fraction, 8192, -1, 10000);
    ASSERT_EQ(apmConvert(buffer.data(), 40, 3, 1, 1, places.v), 0);
    EXPECT_STREQ(buffer.data(), "-0.111");
    // 8192 positions of four digits: 32768 decimal digits cannot be held.
    Value beyond(Digits(8192, 1111), 0, 1, 10000);
    EXPECT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, beyond.v), ApmErrBadParameter);
    EXPECT_EQ(buffer[0], '\0');
}

// ---- The measure of the whole text ----

// The text apmConvert writes with all places into a buffer that holds any
// text of up to 32766 characters; its code in *code.
std::string wholeText(APM v, int16_t* code, int16_t leftJustify = 1) {
    // The text is returned as a `std::string`, built up to the first NUL, so it outlives this
    // local buffer. After a refused conversion the result is the empty string.
    std::vector<char> buffer(ApmMaxCount, 'x');
    *code = apmConvert(buffer.data(), ApmMaxCount, -1, 0, leftJustify, v);
    return buffer.data();
}

// `sign` is passed on as given, so a row can hold a value other than 1 and -1; the row with -7
// must be written as negative. `written` also supplies the expected length, which keeps the rows
// free of hand-counted numbers.
struct MeasureCase {
    const char* name;
    Digits digits;  // least significant first, stored as given
    int16_t dp;
    int16_t sign;
    int16_t base;
    const char* written;
};

class MeasuresText : public ::testing::TestWithParam<MeasureCase> {};

// The measure is compared with the text `apmConvert` really produces. It runs first, on the layout
// as given, because the conversion that follows may change how the same number is stored.
TEST_P(MeasuresText, IsTheLengthOfWhatIsWrittenAndChangesNothing) {
    const MeasureCase& c = GetParam();
    Value value(c.digits, c.dp, c.sign, c.base);
    const ValueSnapshot before = snapshotOf(value.v);
    int32_t length = -1;
    // A leftover error is planted on purpose, so that the check for 0 afterwards fails if the
    // measure merely leaves `apmLastError` alone.
    apmLastError = ApmErrNoMemory;  // cleared on entry
    ASSERT_EQ(apmMeasureText(&length, value.v), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(snapshotOf(value.v), before) << "measuring only reads the value";

    int16_t code = 0;
    const std::string written = wholeText(value.v, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(length, static_cast<int32_t>(written.size()));
    // Writing may pad a layout in place; the measure of the new layout agrees.
    int32_t again = -1;
    ASSERT_EQ(apmMeasureText(&again, value.v), 0);
    EXPECT_EQ(again, length);
}

// Stored zeros behind the point are kept in a value of base 10 but dropped from a packed one: {0,
// 5, 1, 0, 0} is "1.50", while {0, 4500, 123} in base 10000 is "123.45". A packed place is worth
// four decimal ones, so {7} with `dp` 3 has twelve places and measures 14 characters. A packed
// zero loses its places and its sign too.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MeasuresText,
    ::testing::Values(
        MeasureCase{"Integer", {3, 2, 1}, 0, 1, 10, "123"},
        MeasureCase{"NegativeWithPlaces", {5, 4, 3, 2, 1}, 2, -1, 10, "-123.45"},
        MeasureCase{"PureFraction", {5}, 1, 1, 10, "0.5"},
        MeasureCase{"NegativePureFraction", {5, 0}, 2, -1, 10, "-0.05"},
        MeasureCase{"Zero", {}, 0, 1, 10, "0"}, MeasureCase{"ZeroOfSignMinus", {}, 0, -1, 10, "0"},
        MeasureCase{"StoredZerosWithoutPlaces", {0, 0, 0}, 0, -1, 10, "0"},
        MeasureCase{"ZeroWithPlaces", {0, 0, 0}, 3, 1, 10, "0.000"},
        MeasureCase{"ZeroOfSignMinusWithPlaces", {0, 0}, 2, -1, 10, "-0.00"},
        MeasureCase{"HighZerosAndATrailingPlaceZero", {0, 5, 1, 0, 0}, 2, 1, 10, "1.50"},
        MeasureCase{"HighZerosAboveAFraction", {5, 0, 0, 0}, 2, -1, 10, "-0.05"},
        MeasureCase{"UnstoredZerosBelow", {5}, -3, 1, 10, "5000"},
        MeasureCase{"UnstoredZerosBelowAHighZero", {0, 7, 0}, -2, -1, 10, "-7000"},
        MeasureCase{"ZeroWithUnstoredZerosBelow", {0}, -4, -1, 10, "0"},
        MeasureCase{"FractionNotWhollyStored", {5}, 3, 1, 10, "0.005"},
        MeasureCase{"NegativeFractionNotWhollyStored", {5, 1}, 4, -1, 10, "-0.0015"},
        MeasureCase{"AnySignBelowZeroIsNegative", {5}, 0, -7, 10, "-5"},
        MeasureCase{"Hex", {15, 15}, 0, 1, 16, "ff"},
        MeasureCase{"Base36", {35, 35}, 1, -1, 36, "-z.z"},
        MeasureCase{"BinaryHalf", {1}, 1, 1, 2, "0.1"},
        MeasureCase{"Base3HighZeros", {2, 1, 0}, 1, 1, 3, "1.2"},
        MeasureCase{"Packed", {4500, 123}, 1, 1, 10000, "123.45"},
        MeasureCase{"PackedHighZeroPositions", {4500, 123, 0, 0}, 1, -1, 10000, "-123.45"},
        MeasureCase{"PackedTrailingZeroPositions", {0, 4500, 123}, 2, 1, 10000, "123.45"},
        MeasureCase{"PackedPureFraction", {500}, 1, 1, 10000, "0.05"},
        MeasureCase{"PackedTinyNegative", {1}, 2, -1, 10000, "-0.00000001"},
        MeasureCase{"PackedIntegerEndingInZeros", {0, 10}, 0, 1, 10000, "100000"},
        MeasureCase{"PackedUnstoredPositionsBelow", {12}, -1, 1, 10000, "120000"},
        MeasureCase{"PackedZeroOfSignMinus", {0, 0}, 1, -1, 10000, "0"},
        MeasureCase{"PackedFractionNotWhollyStored", {7}, 3, 1, 10000, "0.000000000007"},
        MeasureCase{"PackedFullTopPosition", {1000}, 0, 1, 10000, "1000"},
        MeasureCase{"PackedPlaceWithThreeZeros", {1000}, 1, 1, 10000, "0.1"}),
    [](const ::testing::TestParamInfo<MeasureCase>& row) { return row.param.name; });

// Texts longer than one conversion can give (32766 characters). The whole
// text is the one built in apmConvertBuffer; a right-justified conversion
// gives its end, which must meet the start of the left-justified one at the
// measured length.
struct LongMeasureCase {
    const char* name;
    Digits digits;
    int16_t dp;
    int16_t sign;
    int16_t base;
    int32_t expected;  // counted from the layout: digits, "0", ".", "-"
};

class MeasuresLongText : public ::testing::TestWithParam<LongMeasureCase> {};

// Lengths above 32766 cannot be checked with one `strlen` on the caller's buffer. The test uses
// the uncut text in the shared buffer, and then checks independently that the two cut halves
// overlap by exactly the amount the measured length predicts.
TEST_P(MeasuresLongText, IsTheLengthOfTheWholeText) {
    const LongMeasureCase& c = GetParam();
    Value value(c.digits, c.dp, c.sign, c.base);
    ASSERT_NE(value.v, nullptr);
    int32_t length = -1;
    ASSERT_EQ(apmMeasureText(&length, value.v), 0);
    EXPECT_EQ(length, c.expected);

    int16_t code = 0;
    const std::string start = wholeText(value.v, &code);
    const int32_t width = ApmMaxCount - 1;
    ASSERT_EQ(code, length > width ? ApmWarnTruncated : ApmSuccess);
    // Read before the next conversion, which builds its own text in the same shared buffer.
    EXPECT_EQ(static_cast<int32_t>(std::strlen(apmConvertBuffer.data)), length);
    EXPECT_EQ(std::string(apmConvertBuffer.data, static_cast<size_t>(width)), start);

    const std::string end = wholeText(value.v, &code, 0);
    ASSERT_EQ(static_cast<int32_t>(end.size()), width);
    // For a text of 32770 characters the shift is 4: `end` begins at character 4, so its first
    // 32762 characters must equal `start` from character 4 onwards. A shift of 0, for a text that
    // just fits, compares the two in full.
    const int32_t shift = length - width;  // characters of the text before `end`
    ASSERT_GE(shift, 0);
    EXPECT_EQ(end.substr(0, static_cast<size_t>(width - shift)),
              start.substr(static_cast<size_t>(shift)));
}

// Digits that repeat nowhere within a text, so that a wrong length cannot
// make the two ends of it meet.
Digits patterned(size_t count, int16_t base, uint64_t seed) {
    // A fixed seed for each row gives the same digits on each run, so a failing length can be
    // reproduced. The remainder keeps each digit between 0 and `base - 1`.
    std::mt19937_64 engine(seed);
    Digits digits(count);
    for (int16_t& d : digits) d = static_cast<int16_t>(engine() % static_cast<uint64_t>(base));
    return digits;
}

// Fixes the most significant digit, because a random zero there would shorten an integer and spoil
// the expected length. The vector is taken by value, so the argument stays as it was; it must not
// be empty.
Digits withTop(Digits digits, int16_t top) {
    digits.back() = top;
    return digits;
}

// Fixes the least significant digit. In a packed value its trailing zeros decide the number of
// places: 5000 at the bottom contributes one place instead of four.
Digits withLowest(Digits digits, int16_t lowest) {
    digits.front() = lowest;
    return digits;
}

// The lowest position is 10, written 0010, of which the last zero is dropped: three places. The
// top one is 99, two digits, and five zero positions above it must add nothing to the length.
Digits packedMixed() {
    Digits digits = withLowest(withTop(patterned(8192, 10000, 6), 99), 10);
    digits.insert(digits.end(), 5, 0);
    return digits;
}

// Each expected length is counted by hand. 32767 places with "-0." make 32770, 32767 digits with a
// point and a sign make 32769, and {5} with 32766 unstored zeros makes 32767. A packed fraction
// ending in 5000 has 8191 * 4 + 1 places and three characters in front, 32768.
INSTANTIATE_TEST_SUITE_P(
    Limits, MeasuresLongText,
    ::testing::Values(
        LongMeasureCase{"NegativeFractionOf32767Places", withLowest(patterned(32767, 10, 1), 3),
                        32767, -1, 10, 32770},
        LongMeasureCase{"IntegerOf32767Digits", withTop(patterned(32767, 10, 2), 7), 0, 1, 10,
                        32767},
        LongMeasureCase{"NegativeIntegerOf32766Digits", withTop(patterned(32766, 10, 3), 1), 0, -1,
                        10, 32767},
        LongMeasureCase{"NegativeMixedOf32767Digits",
                        withLowest(withTop(patterned(32767, 16, 4), 9), 1), 16767, -1, 16, 32769},
        LongMeasureCase{"FractionWithHighZerosStored",
                        withLowest(withTop(patterned(32767, 36, 5), 0), 35), 32767, 1, 36, 32769},
        LongMeasureCase{"UnstoredZerosBelowToTheLimit", {5}, -32766, 1, 10, 32767},
        LongMeasureCase{"NegativeFractionNotWhollyStored", {5, 2}, 32767, -1, 10, 32770},
        LongMeasureCase{"PackedIntegerOf32767Digits", withTop(Digits(8192, 9999), 420), 0, 1, 10000,
                        32767},
        LongMeasureCase{"PackedNegativeFractionOf32765Places", withLowest(Digits(8192, 1234), 5000),
                        8192, -1, 10000, 32768},
        // 2 + 4095 * 4 integer digits, 4096 * 4 - 1 places, five zero positions stored above.
        LongMeasureCase{"PackedNegativeMixedWithHighZeroPositions", packedMixed(), 4096, -1, 10000,
                        32767}),
    [](const ::testing::TestParamInfo<LongMeasureCase>& row) { return row.param.name; });

// The missing target is the fault here, not the value. The hook count shows that one failure is
// reported a single time and not again by each level of calls it passes through.
TEST(MeasureFailures, NullLengthIsANullStringReportedOnce) {
    Value value("12.5");
    HookCounter hook;
    EXPECT_EQ(apmMeasureText(nullptr, value.v), ApmErrNullString);
    EXPECT_EQ(apmLastError, ApmErrNullString);
    EXPECT_EQ(hookCalls, 1);
}

// Whatever apmConvert refuses to write, the measure refuses with its code
// and its one report, and the length is left as it was.
TEST(MeasureFailures, GiveTheCodesOfWritingAndLeaveTheLengthUntouched) {
    // The first rows spoil a sound value through `damage`. The later ones have no damage, because
    // their layout alone is impossible to write: 8192 groups of 1111 make 32768 decimal digits,
    // and {5} with 32767 zeros below it makes as many.
    struct {
        const char* name;
        Digits digits;
        int16_t dp;
        int16_t base;
        void (*damage)(APM);
        int16_t code;
    } cases[] = {
        {"BadMagic", {5, 2, 1}, 1, 10, [](APM v) { v->magic = 1; }, ApmErrBadValue},
        {"NoBase", {5, 2, 1}, 1, 10, [](APM v) { v->base = 0; }, ApmErrBadBase},
        {"BaseOutOfRange", {5, 2, 1}, 1, 10, [](APM v) { v->base = 37; }, ApmErrBadBase},
        {"DigitsMissing", {5, 2, 1}, 1, 10, [](APM v) { v->digits = nullptr; }, ApmErrNullString},
        {"NegativeLength", {5, 2, 1}, 1, 10, [](APM v) { v->length = -1; }, ApmErrBadParameter},
        {"UnstoredZerosBeyondTheCounts", {5}, -32767, 10, nullptr, ApmErrBadParameter},
        {"PackedUnstoredPositionsBeyondTheCounts", {5}, -32767, 10000, nullptr, ApmErrBadFormat},
        {"PackedBeyond32767DecimalDigits", Digits(8192, 1111), 0, 10000, nullptr,
         ApmErrBadParameter},
        {"PackedBeyond32767DecimalPlaces", Digits(8192, 1111), 8192, 10000, nullptr,
         ApmErrBadParameter},
    };
    for (const auto& c : cases) {
        Value value(c.digits, c.dp, 1, c.base);
        const ApmValue saved = *value.v;
        if (c.damage != nullptr) c.damage(value.v);
        int16_t written = 0;
        {
            // Each call gets a counter in a block of its own, so the report of the conversion and
            // the report of the measure are counted apart and must both be 1.
            HookCounter hook;
            wholeText(value.v, &written);
            EXPECT_EQ(hookCalls, 1) << c.name;
        }
        EXPECT_EQ(written, c.code) << c.name << ": apmConvert";
        // A value no row could produce by accident. Finding it unchanged shows that the length is
        // stored only on success, so a caller's earlier value survives a failure.
        int32_t length = 12345;
        {
            HookCounter hook;
            EXPECT_EQ(apmMeasureText(&length, value.v), c.code) << c.name;
            EXPECT_EQ(apmLastError, c.code) << c.name;
            EXPECT_EQ(hookCalls, 1) << c.name;
        }
        EXPECT_EQ(length, 12345) << c.name;
        *value.v = saved;
    }
    int32_t length = 12345;
    EXPECT_EQ(apmMeasureText(&length, nullptr), ApmErrNullValue);
    EXPECT_EQ(length, 12345);
}

// Random layouts in every base, in and out of normal form, each measured
// with a refused heap and held against the text written afterwards.
TEST(MeasureSweep, AgreesWithWhatIsWrittenInEveryBaseAndAsksNoStorage) {
    // Fixed, so that a failing case returns on each run. It is printed in the trace with the case
    // number, the base and `dp`.
    constexpr uint64_t Seed = 20250311;
    std::mt19937_64 engine(Seed);
    // A random number from 0 to `n - 1`. `n` must be above zero, since it is the divisor.
    const auto below = [&engine](int n) {
        return static_cast<int>(engine() % static_cast<uint64_t>(n));
    };
    // Packed positions whose decimal zeros fall away at either end.
    const int16_t packedFavourites[] = {0, 1, 9, 10, 100, 1000, 9999, 5000, 120};
    // Enough for the longest text: at most 32 stored positions and 10 unstored ones, four digits
    // each when packed, make 168 digits, and "-0." brings it to 171. No case may be cut, or the
    // lengths would not agree.
    constexpr int16_t Size = 400;
    std::vector<char> buffer(Size);
    for (int i = 0; i < 20000; ++i) {
        // One case in eight is packed; the others spread over bases 2 to 36. Packed values get a
        // fixed share because their zeros at either end need the most care in counting.
        const int16_t base = below(8) == 0 ? int16_t{10000} : static_cast<int16_t>(2 + below(35));
        const int count = below(30);
        Digits digits;
        for (int k = 0; k < count; ++k) {
            const int pick = below(6);
            if (pick == 0) {
                digits.push_back(0);
            } else if (pick == 1) {
                digits.push_back(static_cast<int16_t>(base - 1));
            } else if (pick == 2 && base == 10000) {
                digits.push_back(packedFavourites[below(std::size(packedFavourites))]);
            } else {
                digits.push_back(static_cast<int16_t>(below(base)));
            }
        }
        if (below(4) == 0) digits.insert(digits.end(), static_cast<size_t>(1 + below(3)), 0);
        // Runs from -10 to ten more than the number of stored digits, so the point falls below the
        // stored digits, inside them and above them.
        const int16_t dp = static_cast<int16_t>(below(static_cast<int>(digits.size()) + 21) - 10);
        const int16_t sign = below(3) == 0 ? int16_t{-1} : int16_t{1};
        Value value(digits, dp, sign, base);
        ASSERT_NE(value.v, nullptr);
        const ValueSnapshot before = snapshotOf(value.v);
        const std::string trace = "seed " + std::to_string(Seed) + " case " + std::to_string(i) +
                                  " base " + std::to_string(base) + " dp " + std::to_string(dp);

        int32_t length = -1;
        // Taken after the value is built, since building it may itself ask for memory. The count
        // must not move during the measure, and the refusing heap would turn a request into a
        // failure as well.
        const int64_t requests = apmHeapRequests();
        {
            HeapRefusal refusal(0, 1000000);
            ASSERT_EQ(apmMeasureText(&length, value.v), 0) << trace;
        }
        ASSERT_EQ(apmHeapRequests(), requests) << trace;
        ASSERT_EQ(snapshotOf(value.v), before) << trace;
        // Comes after the refusal has ended, because writing may need storage, and after the
        // snapshot check, because writing may change the layout.
        ASSERT_EQ(apmConvert(buffer.data(), Size, -1, 0, 1, value.v), 0) << trace;
        ASSERT_EQ(length, static_cast<int32_t>(std::strlen(buffer.data())))
            << trace << ": " << buffer.data();
    }
}

}  // namespace
