// Letter matching for the command line, and the operand field of a log line.
#include <gtest/gtest.h>

#include <string>

#include "frontend/console.h"
#include "frontend/tapelog.h"
#include "support/files.h"

namespace {

// The characters next to both letter ranges, such as @ and [ around the capitals, catch a bound
// that is off by one. 0xC4 is negative where char is signed and must still come back unchanged.
TEST(AsciiLower, OnlyCapitalLettersChange) {
    EXPECT_EQ(asciiLower('A'), 'a');
    EXPECT_EQ(asciiLower('Z'), 'z');
    EXPECT_EQ(asciiLower('L'), 'l');
    for (char c : std::string("az09/=@[`{ \x7f")) EXPECT_EQ(asciiLower(c), c) << int(c);
    EXPECT_EQ(asciiLower(static_cast<char>(0xC4)), static_cast<char>(0xC4));
}

struct PrefixCase {
    const char* name;
    const char* text;
    const char* prefix;
    int16_t result;
};

class PrefixMatchTest : public ::testing::TestWithParam<PrefixCase> {};

// The result is 0 for a match and -1 otherwise, so it must not be used as a truth value.
TEST_P(PrefixMatchTest, Matches) {
    EXPECT_EQ(prefixMatch(GetParam().text, GetParam().prefix), GetParam().result);
}

// Text beyond the prefix is ignored, but a text that ends first, as /log does before the "=", is
// no match.
const PrefixCase prefixCases[] = {
    {"ExactText", "/log=", "/log=", 0},
    {"LongerText", "/log=tape.txt", "/log=", 0},
    {"CapitalsInText", "/LOG=X", "/log=", 0},
    {"MixedCase", "/Log=x", "/log=", 0},
    {"EmptyPrefix", "anything", "", 0},
    {"PrefixLongerThanText", "/log", "/log=", -1},
    {"EmptyText", "", "/log=", -1},
    {"DifferentFirstByte", "-log=x", "/log=", -1},
    {"DifferentLaterByte", "/lag=x", "/log=", -1},
};

INSTANTIATE_TEST_SUITE_P(Texts, PrefixMatchTest, ::testing::ValuesIn(prefixCases),
                         [](const auto& row) { return std::string(row.param.name); });

// logOperand into a real file, read back byte for byte.
struct FieldCase {
    const char* name;
    // The first character is the sign, a blank or a minus; the digits follow.
    std::string text;  // the operand text before its zero byte
    char separator;
    // A percent key is written right after the operand and takes one blank of the padding; the
    // other keys here leave no trace.
    uint16_t key;
    std::string field;
};

class LogOperandTest : public ::testing::TestWithParam<FieldCase> {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }

    // An ASSERT cannot be used in a function that returns a value, so a failed step returns a text
    // that matches no expected field.
    std::string writeField(const FieldCase& c) {
        int16_t handle = -1;
        if (createNewFile(path.c_str(), &handle) != 0) return "<not created>";
        // The "$" behind the zero byte would appear in the field if reading ran past the end of
        // the operand.
        const std::string text = c.text + std::string(1, '\0') + "$";
        logOperand(handle, text.c_str(), 10, 6, c.separator, c.key);
        if (closeFile(handle) != 0) return "<not closed>";
        return readFile(path);
    }

    TemporaryFolder folder{"tally-tapelog"};
    // Must be declared after folder, which its initialiser uses.
    std::string path = folder.file("field.log");
};

TEST_P(LogOperandTest, FieldBytes) { EXPECT_EQ(writeField(GetParam()), GetParam().field); }

std::string blanks(size_t n) { return std::string(n, ' '); }

// The usual field has 17 characters: 10 for sign and whole part, 7 for separator and decimals.
// "-2.5" gives 8 + 2 + 2 + 5. Longer operands are not cut but widen it to 18.
const FieldCase fieldCases[] = {
    {"Integer", " 12", '.', '+', blanks(8) + "12" + blanks(7)},
    {"IntegerEndedByPercent", " 3", '.', '%', blanks(9) + "3" + "%" + blanks(6)},
    {"Decimals", "-2.5", '.', ' ', blanks(8) + "-2" + ".5" + blanks(5)},
    {"TenDigitsWidenTheField", " 1234567890", '.', ' ', " 1234567890" + blanks(7)},
    {"SixDecimalsAndPercentWidenTheField", " 1.123456", '.', '%', blanks(9) + "1" + ".123456%"},
    {"SixDecimalsFillTheField", " 1.123456", '.', ' ', blanks(9) + "1" + ".123456"},
    {"SeparatorFirst", " .5", '.', ' ', blanks(10) + ".5" + blanks(5)},
    {"CommaSeparatorAligns", "-1,5", ',', ' ', blanks(8) + "-1" + ",5" + blanks(5)},
    {"EmptyOperandAtEscape", " ", '.', KeyEscape, blanks(10) + blanks(7)},
};

INSTANTIATE_TEST_SUITE_P(Operands, LogOperandTest, ::testing::ValuesIn(fieldCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
