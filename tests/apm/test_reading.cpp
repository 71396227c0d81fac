// Reading values from text: the syntax, the stored layout, the failures and
// what they leave, and the helpers of the parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

// Reads through a writable private copy and checks it comes back unchanged.
int16_t readText(APM v, const std::string& text, int16_t base) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    int16_t code = apmAssignString(v, copy.data(), base);
    // The comparison includes the closing zero byte, so trailing blanks cut off in the caller's
    // own buffer, as apmTrimBlanks cuts them, would show.
    EXPECT_EQ(0, std::memcmp(copy.data(), text.c_str(), text.size() + 1))
        << "caller's text changed";
    return code;
}

// A row pairs a text and the base passed to the reader with the fields the value must hold
// afterwards.
struct ReadCase {
    const char* name;
    const char* text;
    // May be 0, which the reader takes as 10000; storedBase then differs from it.
    int16_t base;
    std::vector<int16_t> digits;  // least significant first
    // Counts stored positions after the point, so in base 10000 it counts groups of four places.
    int16_t dp;
    int16_t sign;
    int16_t storedBase;
};

class ReadsText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsText, StoresTheNumberInNormalForm) {
    const ReadCase& c = GetParam();
    Value value;
    ASSERT_EQ(readText(value.v, c.text, c.base), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_EQ(value.v->length, static_cast<int16_t>(c.digits.size()));
    expectStoredNormal(value.v, c.digits, c.dp, c.sign, c.storedBase);
}

// In base 10000 the text is grouped outwards from the point and padded with zeros: "123.45"
// becomes 123 and 4500 with dp 1. "-0.00010" becomes the groups 0001 and 0000; the zero group at
// the end is dropped, leaving {1} with dp 1. Zeros store no digits but keep a minus sign.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsText,
    ::testing::Values(
        ReadCase{"BlanksAroundASignedDecimal", "  -12.50\t", 10, {5, 2, 1}, 1, -1, 10},
        ReadCase{"PointFirst", ".5", 10, {5}, 1, 1, 10},
        ReadCase{"PointLast", "5.", 10, {5}, 0, 1, 10},
        ReadCase{"LeadingZeros", "007", 10, {7}, 0, 1, 10},
        ReadCase{"ZeroWithPlacesIsPlainZero", "0.000", 10, {}, 0, 1, 10},
        ReadCase{"MinusZeroKeepsItsSign", "-0", 10, {}, 0, -1, 10},
        ReadCase{"PlusSign", "+300", 10, {0, 0, 3}, 0, 1, 10},
        ReadCase{"SmallFraction", "0.05", 10, {5, 0}, 2, 1, 10},
        ReadCase{"HexLowerCase", "ff", 16, {15, 15}, 0, 1, 16},
        ReadCase{"Base36TopDigit", "z", 36, {35}, 0, 1, 36},
        ReadCase{"BinaryFraction", "-10.1", 2, {1, 0, 1}, 1, -1, 2},
        ReadCase{"Base0IsBase10000", "123.45", 0, {4500, 123}, 1, 1, 10000},
        ReadCase{"Base10000", "123.45", 10000, {4500, 123}, 1, 1, 10000},
        ReadCase{"Base10000SmallNegative", "-0.00010", 10000, {1}, 1, -1, 10000},
        ReadCase{"Base10000OnePosition", "9999", 10000, {9999}, 0, 1, 10000},
        ReadCase{"Base10000MinusZero", "-000.0000", 10000, {}, 0, -1, 10000}),
    [](const ::testing::TestParamInfo<ReadCase>& row) { return row.param.name; });

struct RejectCase {
    const char* name;
    const char* text;
    int16_t base;
};

class RejectsText : public ::testing::TestWithParam<RejectCase> {};

// The value starts as -4.2 so that a partial write would show: sign, dp and digits all differ from
// those of a plain zero. The rows in other bases would also reveal a base stored before the text
// was accepted.
TEST_P(RejectsText, GivesBadFormatAndLeavesTheValue) {
    const RejectCase& c = GetParam();
    Value value;
    ASSERT_EQ(readText(value.v, "-4.2", 10), 0);
    EXPECT_EQ(readText(value.v, c.text, c.base), ApmErrBadFormat);
    EXPECT_EQ(apmLastError, ApmErrBadFormat);
    EXPECT_EQ(digitsOf(value.v), (std::vector<int16_t>{2, 4}));
    EXPECT_EQ(value.v->dp, 1);
    EXPECT_EQ(value.v->sign, -1);
    EXPECT_EQ(value.v->base, 10);
}

// Blanks are the space and the tab, and they may stand only around the number; a newline is
// refused. Bytes such as 0x80 and 0xff are negative where plain char is signed, so they must not
// be used unconverted as a table index.
INSTANTIATE_TEST_SUITE_P(
    Texts, RejectsText,
    ::testing::Values(RejectCase{"Empty", "", 10}, RejectCase{"BlanksOnly", " \t ", 10},
                      RejectCase{"LoneMinus", "-", 10}, RejectCase{"LonePlus", "+", 10},
                      RejectCase{"LonePoint", ".", 10}, RejectCase{"MinusPoint", "-.", 10},
                      RejectCase{"BlankAfterSign", "- 5", 10},
                      RejectCase{"BlankInside", "1 000", 10}, RejectCase{"TwoPoints", "1.2.3", 10},
                      RejectCase{"TwoSigns", "+-1", 10}, RejectCase{"SignAfterDigits", "5-", 10},
                      RejectCase{"Exponent", "1e5", 10}, RejectCase{"LetterInDecimal", "12a", 10},
                      RejectCase{"UpperCaseHex", "FF", 16}, RejectCase{"DigitBeyondBinary", "2", 2},
                      RejectCase{"LetterIn10000", "1a", 10000}, RejectCase{"HighByte", "1\x80", 10},
                      RejectCase{"ByteFF", "\xff", 36}, RejectCase{"OtherBlankKinds", "\n5", 10},
                      RejectCase{"Comma", "1,5", 10}),
    [](const ::testing::TestParamInfo<RejectCase>& row) { return row.param.name; });

TEST(AssignString, ChecksValueThenTextThenBase) {
    Value value;
    ASSERT_EQ(readText(value.v, "42", 10), 0);
    // All three arguments are bad here, and the next call has two bad ones, so the codes show the
    // order of the checks.
    EXPECT_EQ(apmAssignString(nullptr, nullptr, 1), ApmErrNullValue);
    EXPECT_EQ(apmAssignString(value.v, nullptr, 1), ApmErrNullString);
    // The base is refused before the text is looked at.
    for (int16_t base : {int16_t{1}, int16_t{37}, int16_t{100}, int16_t{-10}}) {
        // The text would fail as well, with ApmErrBadFormat; getting ApmErrBadBase shows that the
        // base was tested first.
        EXPECT_EQ(readText(value.v, "not a number", base), ApmErrBadBase) << base;
        EXPECT_EQ(apmLastError, ApmErrBadBase);
    }
    EXPECT_EQ(digitsOf(value.v), (std::vector<int16_t>{2, 4}));
    EXPECT_EQ(value.v->base, 10);
}

// Counts like countingHook and also keeps the latest message.
std::string lastHookMessage;
// Copies the message into a string, so the test can compare it after the library call has
// returned, and leaves the counting and the return value to countingHook.
int16_t messageRecordingHook(int16_t code, const char* message, const char* file, uint16_t line,
                             const char* function) {
    lastHookMessage = message;
    return countingHook(code, message, file, line, function);
}

TEST(AssignString, ReportsItsFinalCodeOnce) {
    Value value;
    // The counter is shared by the tests using this hook, so it starts again from zero here.
    hookCalls = 0;
    apmSetErrorHook(messageRecordingHook);
    EXPECT_EQ(apmAssignString(value.v, "1.2.3", 10), ApmErrBadFormat);
    EXPECT_EQ(apmAssignString(value.v, "12", 10), 0);
    // The hook is global to the library; it is removed before the checks so that later tests do
    // not run through it.
    apmSetErrorHook(nullptr);
    // One call for two reads: the failed read reports once, even though helpers take part in it,
    // and the successful read reports nothing.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(lastHookCode, ApmErrBadFormat);
    EXPECT_EQ(lastHookMessage, "invalid string format");
}

// The buffer only grows, so these two come before the longest text is read.
TEST(AssignString, ParseBufferGrowsToTheTextOnly) {
    // The buffer lasts for the whole process. Once it is near its largest, no acceptable text is
    // long enough to make it grow, and the test would have nothing to observe.
    if (apmParseBuffer.size > 30000) GTEST_SKIP() << "parse buffer already at its largest";
    Value value;
    // Base 10000 always reads through the buffer; in the other bases only a
    // text of 64 characters or more does.
    ASSERT_EQ(readText(value.v, "1", 10000), 0);
    // Even a text of one character leaves a buffer of at least 16 characters.
    ASSERT_GE(apmParseBuffer.size, 16);
    // A text longer than any before grows the buffer to exactly its length + 1.
    const std::string longer(std::max(static_cast<size_t>(apmParseBuffer.size) + 4, size_t{64}),
                             '1');
    // Keeps the text within the 32766 characters a read accepts; beyond that it would fail for its
    // length, not exercise the growth.
    ASSERT_LT(longer.size(), 32767u);
    ASSERT_EQ(readText(value.v, longer, 10), 0);
    // From a buffer of 16, for example, the text has 64 characters and the buffer must then hold
    // 65, the extra one for the closing zero byte.
    EXPECT_EQ(apmParseBuffer.size, static_cast<int32_t>(longer.size() + 1));
    // A short text needs nothing from the heap.
    const int64_t before = apmHeapRequests();
    // The value already has an array from the long text, and four characters in base 10 bypass the
    // parse buffer. The vector made by readText must not count as a request, or the next line
    // could not hold.
    ASSERT_EQ(readText(value.v, "-1.5", 10), 0);
    EXPECT_EQ(apmHeapRequests(), before);
}

TEST(AssignString, RefusedHeapLeavesTheValueUnchanged) {
    // The refusal needs a text that outgrows the buffer and still fits the length limit, which is
    // impossible once the buffer is at its largest.
    if (apmParseBuffer.size > 30000) GTEST_SKIP() << "parse buffer already at its largest";
    apmGarbageCollect();  // a new record, not a recycled one with a large array
    Value value;
    ASSERT_EQ(readText(value.v, "-8.5", 10), 0);
    // Parse buffer: a text longer than any before needs it to grow.
    const std::string longer(static_cast<size_t>(apmParseBuffer.size) + 10, '9');
    ASSERT_LT(longer.size(), 32767u);
    // The address is kept along with the size, so that a buffer freed or replaced during the
    // failed growth would show too.
    char* bufferBefore = apmParseBuffer.data;
    int32_t sizeBefore = apmParseBuffer.size;
    {
        // Refuses the first heap request, which is the growth of the parse buffer, so the read
        // stops before it needs digit storage.
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(readText(value.v, longer, 10), ApmErrNoMemory);
    }
    EXPECT_EQ(apmParseBuffer.data, bufferBefore);
    EXPECT_EQ(apmParseBuffer.size, sizeBefore);
    EXPECT_EQ(digitsOf(value.v), (std::vector<int16_t>{5, 8}));
    EXPECT_EQ(value.v->sign, -1);

    // Digit storage: the buffer is large enough now, the value is not.
    ASSERT_EQ(readText(value.v, "x" + longer, 10), ApmErrBadFormat);  // grows the buffer only
    // If the value had room already, the read would ask for nothing, and the refusal below would
    // go unused.
    ASSERT_LT(value.v->allocated, static_cast<int16_t>(longer.size()));
    {
        // The failed read just before has enlarged the buffer, so the request refused now is the
        // one for the value's digit array.
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(readText(value.v, longer, 10), ApmErrNoMemory);
    }
    EXPECT_EQ(digitsOf(value.v), (std::vector<int16_t>{5, 8}));
    EXPECT_EQ(value.v->dp, 1);
}

TEST(AssignString, LongTextsReadUpToTheCountLimit) {
    Value value;
    // 32766 digits are the longest text; one character more is refused
    // before anything is copied.
    std::string longest(32766, '7');
    ASSERT_EQ(readText(value.v, longest, 10), 0);
    EXPECT_EQ(value.v->length, 32766);
    EXPECT_EQ(value.v->digits[32765], 7);

    // A short number replaces the long one, so that the refused reads below have something
    // recognizable to leave alone.
    ASSERT_EQ(readText(value.v, "3", 10), 0);
    EXPECT_EQ(readText(value.v, std::string(32767, '7'), 10), ApmErrBadParameter);
    // The limit applies to the whole text, blanks included: the number itself has one digit but is
    // refused all the same.
    EXPECT_EQ(readText(value.v, std::string(40000, ' ') + "1", 10), ApmErrBadParameter);
    EXPECT_EQ(digitsOf(value.v), (std::vector<int16_t>{3}));

    // Grouped into base 10000 the same digits pad to 32768 decimal digits,
    // but only 8192 positions: read, the top position holding two digits.
    ASSERT_EQ(readText(value.v, std::string(32766, '1'), 10000), 0);
    // 32766 is 8191 x 4 + 2, so 8191 full groups are topped by one more that holds the two digits
    // "11".
    EXPECT_EQ(value.v->length, 8192);
    EXPECT_EQ(value.v->digits[8191], 11);
    // 32764 is exactly 8191 x 4, so no partly filled group is added on top.
    ASSERT_EQ(readText(value.v, std::string(32764, '1'), 10000), 0);
    EXPECT_EQ(value.v->length, 8191);
}

// Texts at the length limit read in base 10000: the padded decimal digits
// may pass 32767, the positions never do.
struct PackedLimitCase {
    const char* name;
    // Held as a string because the texts are built at run time by repeated, not written as
    // literals.
    std::string text;
    int16_t positions;
    // The expected dp, counted in groups of four decimal places.
    int16_t groupDp;
    int16_t sign;
    int16_t lowest;
    int16_t top;
};

// GoogleTest finds this overload by the argument's type and prints the row's name; without it the
// failure output would show the raw bytes of the struct.
void PrintTo(const PackedLimitCase& c, std::ostream* os) { *os << c.name; }

class ReadsPackedAtTheLimit : public ::testing::TestWithParam<PackedLimitCase> {};

TEST_P(ReadsPackedAtTheLimit, GroupsEveryDigit) {
    const PackedLimitCase& c = GetParam();
    // Guards the table itself: a row with a longer text would be refused for its length, and the
    // grouping would not be tested.
    ASSERT_LE(c.text.size(), 32766u);
    Value value;
    ASSERT_EQ(readText(value.v, c.text, 10000), 0);
    EXPECT_EQ(value.v->base, 10000);
    EXPECT_EQ(value.v->length, c.positions);
    EXPECT_EQ(value.v->dp, c.groupDp);
    EXPECT_EQ(value.v->sign, c.sign);
    EXPECT_TRUE(apmIsNormal(value.v));
    // With two positions or more, the lowest and the top digit checked below are different ones,
    // so both ends of the grouping are covered.
    ASSERT_GE(value.v->length, 2);
    EXPECT_EQ(value.v->digits[0], c.lowest);
    EXPECT_EQ(value.v->digits[c.positions - 1], c.top);
}

std::string repeated(size_t count, char ch) { return std::string(count, ch); }

// Integer digits are padded at the front and places at the back. "777." with 32762 places makes
// 8190 full groups, a last group 33 padded to 3300, and the integer group 777: 8192 positions,
// 8191 of them after the point. With 32765 places alone, the last group is 3 padded to 3000 and dp
// equals the length.
INSTANTIATE_TEST_SUITE_P(
    Limits, ReadsPackedAtTheLimit,
    ::testing::Values(
        PackedLimitCase{"IntegerOf32764Digits", repeated(32764, '7'), 8191, 0, 1, 7777, 7777},
        PackedLimitCase{"IntegerOf32765Digits", repeated(32765, '7'), 8192, 0, 1, 7777, 7},
        PackedLimitCase{"NegativeIntegerOf32765Digits", "-" + repeated(32765, '7'), 8192, 0, -1,
                        7777, 7},
        PackedLimitCase{"IntegerOf32766Digits", repeated(32766, '7'), 8192, 0, 1, 7777, 77},
        PackedLimitCase{"FractionOf32765Places", "." + repeated(32765, '3'), 8192, 8192, 1, 3000,
                        3333},
        PackedLimitCase{"OneIntegerDigitAnd32764Places", "7." + repeated(32764, '3'), 8192, 8191, 1,
                        3333, 7},
        PackedLimitCase{"ThreeIntegerDigitsAnd32762Places", "777." + repeated(32762, '3'), 8192,
                        8191, 1, 3300, 777},
        PackedLimitCase{"HalvesAroundThePoint", repeated(16383, '7') + "." + repeated(16382, '3'),
                        8192, 4096, 1, 3300, 777}),
    [](const ::testing::TestParamInfo<PackedLimitCase>& row) { return row.param.name; });

struct DigitValueCase {
    const char* name;
    char ch;
    int16_t base;
    // Either the digit's value or a negative error code.
    int16_t expected;
};

class DigitValue : public ::testing::TestWithParam<DigitValueCase> {};

TEST_P(DigitValue, IsTheIndexInTheDigitCharacters) {
    const DigitValueCase& c = GetParam();
    EXPECT_EQ(apmDigitValue(c.ch, c.base), c.expected);
    // One column serves both checks: a negative expected result must also be the last error, while
    // a digit found must leave the last error at 0.
    EXPECT_EQ(apmLastError, c.expected < 0 ? c.expected : 0);
}

// A character outside the base and an invalid base give the same code, so a caller cannot tell
// them apart by it. The zero byte has its own row because a search such as strchr matches a
// string's closing zero as if it were a member.
INSTANTIATE_TEST_SUITE_P(
    Characters, DigitValue,
    ::testing::Values(DigitValueCase{"Zero", '0', 10, 0}, DigitValueCase{"Nine", '9', 10, 9},
                      DigitValueCase{"LetterNotDecimal", 'a', 10, ApmErrBadBase},
                      DigitValueCase{"HexLetter", 'a', 16, 10},
                      DigitValueCase{"TopOf36", 'z', 36, 35},
                      DigitValueCase{"UpperCaseNever", 'A', 36, ApmErrBadBase},
                      DigitValueCase{"BeyondBinary", '2', 2, ApmErrBadBase},
                      DigitValueCase{"Base10000UsesDecimalDigits", '5', 10000, 5},
                      DigitValueCase{"NoLettersIn10000", 'a', 10000, ApmErrBadBase},
                      DigitValueCase{"HighByte", '\x80', 36, ApmErrBadBase},
                      DigitValueCase{"ByteFF", '\xff', 36, ApmErrBadBase},
                      DigitValueCase{"Nul", '\0', 10, ApmErrBadBase},
                      DigitValueCase{"InvalidBase", '0', 1, ApmErrBadBase}),
    [](const ::testing::TestParamInfo<DigitValueCase>& row) { return row.param.name; });

struct DigitTextCase {
    const char* name;
    const char* text;
    int16_t base;
    // Counts from 1, so that 0 can mean no point: in "12.5" the point is at index 2 and the result
    // is 3. Negative results are error codes.
    int16_t expected;
};

class CheckDigitText : public ::testing::TestWithParam<DigitTextCase> {};

TEST_P(CheckDigitText, GivesThePointPositionOrTheFailure) {
    const DigitTextCase& c = GetParam();
    EXPECT_EQ(apmCheckDigitText(c.text, c.base), c.expected);
}

// This check accepts digits and one point. It knows no sign: "-1" fails here although
// apmAssignString reads it. A point needs a digit on at least one side.
INSTANTIATE_TEST_SUITE_P(
    Texts, CheckDigitText,
    ::testing::Values(DigitTextCase{"NoPoint", "123", 10, 0},
                      DigitTextCase{"PointInside", "12.5", 10, 3},
                      DigitTextCase{"PointFirst", ".5", 10, 1},
                      DigitTextCase{"PointLast", "5.", 10, 2},
                      DigitTextCase{"PointOnly", ".", 10, ApmErrBadFormat},
                      DigitTextCase{"Empty", "", 10, ApmErrBadFormat},
                      DigitTextCase{"SecondPoint", "1.2.3", 10, ApmErrBadFormat},
                      DigitTextCase{"NotADigit", "12a", 10, ApmErrBadFormat},
                      DigitTextCase{"Sign", "-1", 10, ApmErrBadFormat},
                      DigitTextCase{"NullText", nullptr, 10, ApmErrNullString},
                      DigitTextCase{"InvalidBase", "1", 37, ApmErrBadBase}),
    [](const ::testing::TestParamInfo<DigitTextCase>& row) { return row.param.name; });

// Every byte in every base against the character table itself.
TEST(DigitValue, EveryByteIsItsIndexAmongTheBasesCharacters) {
    std::vector<int16_t> bases{10000};
    for (int16_t b = 2; b <= 36; ++b) bases.push_back(b);
    for (int16_t base : bases) {
        // Base 10000 is written with decimal digits, so ten characters are valid there, not 10000.
        const int16_t digitBase = base == 10000 ? 10 : base;
        for (int byte = 0; byte < 256; ++byte) {
            // Bytes from 128 up become negative where char is signed, the case in which a careless
            // table lookup would go wrong.
            const char ch = static_cast<char>(byte);
            // The expected value comes from a plain search of the character table, so it does not
            // depend on the lookup under test. A byte that is not found keeps the error code.
            int16_t expected = ApmErrBadBase;
            for (int16_t v = 0; v < digitBase; ++v)
                if (apmDigitChars[v] == ch) expected = v;
            ASSERT_EQ(apmDigitValue(ch, base), expected) << "byte " << byte << ", base " << base;
        }
    }
}

// Texts long enough for the wide check: every byte at the ends and around
// the 16-, 32- and 64-byte steps, in small and large bases, against the
// character table; a "." anywhere, and a second one.
TEST(CheckDigitText, EveryByteAnywhereInALongText) {
    for (int16_t base : std::vector<int16_t>{2, 8, 10, 16, 36, 10000}) {
        const int16_t digitBase = base == 10000 ? 10 : base;
        std::string digits;
        // Repeats the base's digits up to 100 characters, enough to pass the 64-byte step and
        // leave a remainder to be checked after it.
        for (int i = 0; i < 100; ++i) digits += apmDigitChars[i % digitBase];
        for (size_t at : std::vector<size_t>{0, 1, 15, 16, 31, 32, 63, 64, 65, 99}) {
            // Starts at 1, since a zero byte would end the text early and change what is checked.
            for (int byte = 1; byte < 256; ++byte) {
                std::string text = digits;
                text[at] = static_cast<char>(byte);
                bool isDigit = false;
                for (int16_t v = 0; v < digitBase; ++v) isDigit |= apmDigitChars[v] == text[at];
                // A digit of the base leaves a text without a point, hence 0; a point at index 15
                // gives 16; any other byte spoils the format.
                const int16_t expected = isDigit           ? int16_t{0}
                                         : text[at] == '.' ? static_cast<int16_t>(at + 1)
                                                           : ApmErrBadFormat;
                ASSERT_EQ(apmCheckDigitText(text.c_str(), base), expected)
                    << "byte " << byte << " at " << at << ", base " << base;
            }
            std::string twoPoints = digits;
            twoPoints[at] = '.';
            // The second point goes to the last index, or to index 0 when the first one is already
            // there, so the text has two points in every round.
            twoPoints[at == 99 ? 0 : 99] = '.';
            EXPECT_EQ(apmCheckDigitText(twoPoints.c_str(), base), ApmErrBadFormat)
                << "at " << at << ", base " << base;
        }
    }
}

// The walk stops at index 32766: a bad character before it is a bad format,
// a text that reaches it is too long.
TEST(CheckDigitText, LongTextsAreCheckedUpToTheCountLimit) {
    // 32766 characters, the longest text accepted; the cases below add to it or replace a
    // character to sit on either side of the limit.
    const std::string digits(32766, '5');
    struct {
        const char* name;
        std::string text;
        int16_t expected;
    } cases[] = {
        {"LongestText", digits, 0},
        {"PointLastInTheLongestText", digits.substr(1) + ".", 32766},
        {"OneCharacterTooMany", digits + "5", ApmErrBadParameter},
        {"BadCharacterBeforeTheLimit", "x" + digits, ApmErrBadFormat},
        {"BadCharacterAtTheLimitIsNotReached", digits + "x", ApmErrBadParameter},
        {"SecondPointBeforeTheLimit", "1.." + digits, ApmErrBadFormat},
    };
    // Length and format compete here. "x" followed by 32766 digits is also too long, but the x is
    // met first and gives ApmErrBadFormat. With the x at index 32766 the walk has already stopped,
    // so the result is ApmErrBadParameter. A point at index 32765 gives 32766, which still fits
    // the return type.
    for (const auto& c : cases) {
        EXPECT_EQ(apmCheckDigitText(c.text.c_str(), 10), c.expected) << c.name;
        EXPECT_EQ(apmLastError, c.expected < 0 ? c.expected : 0) << c.name;
    }
}

TEST(TextHelpers, SkipCharsStopsAtTheFirstCharacterOutsideTheSet) {
    const char* text = " \t x y";
    EXPECT_EQ(apmSkipChars(text, " \t"), text + 3);
    // When every character belongs to the set, the walk ends at the closing zero byte, so the
    // result points to an empty string and not past it.
    const char* blanks = " \t ";
    EXPECT_EQ(apmSkipChars(blanks, " \t"), blanks + 3);
    // A null text comes back as null, and a null set skips nothing.
    EXPECT_EQ(apmSkipChars(nullptr, " \t"), nullptr);
    EXPECT_EQ(apmSkipChars(text, nullptr), text);
}

TEST(TextHelpers, TrimBlanksCutsAfterTheLastNonBlank) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {{"ab \t ", "ab"}, {"a b ", "a b"}, {"   ", ""},
                 {"", ""},         {"x", "x"},      {"\tx\t", "\tx"}};
    for (const auto& c : cases) {
        // The function writes into the text it is given, so it gets a writable copy, as string
        // literals must not be changed.
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        // The same pointer comes back because the text is shortened in place. Leading and inner
        // blanks stay, as in "a b " becoming "a b", and a text of blanks alone becomes empty.
        EXPECT_EQ(apmTrimBlanks(buffer.data()), buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(apmTrimBlanks(nullptr), nullptr);
}

}  // namespace
