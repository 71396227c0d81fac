// A log line both ways: the fields a tape line writes, and a saved line read
// back into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tape/logline.h"

namespace {

constexpr uint16_t KeyEscape = 0x1B;

struct FieldCase {
    const char* name;
    std::string text;  // the operand text before its zero byte
    char separator;
    uint16_t key;
    std::string field;
};

// The field as the operand text comes from the editor: a zero byte and "$"
// after it; the bytes past the count written must stay untouched.
std::string writeField(const FieldCase& c) {
    const std::string text = c.text + std::string(1, '\0') + "$";
    char out[LogLineStartSize + 8];
    std::fill(std::begin(out), std::end(out), '#');
    const size_t n = formatLogOperand(out, text.c_str(), c.separator, c.key == '%');
    if (n > LogLineStartSize || out[n] != '#') return "<wrote past its count>";
    return std::string(out, n);
}

class LogOperandTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(LogOperandTest, FieldBytes) { EXPECT_EQ(writeField(GetParam()), GetParam().field); }

std::string blanks(size_t n) { return std::string(n, ' '); }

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

// A line's start written, a result put after it, and the line read back:
// the same operator, operand text, percent mark and separator.
class LogLineRoundTripTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(LogLineRoundTripTest, ReadsBackWhatWasWritten) {
    const FieldCase& c = GetParam();
    const std::string text = c.text + std::string(1, '\0');
    for (char pending : std::string(" +-*/^%")) {
        char start[LogLineStartSize];
        const size_t n =
            formatLogLineStart(start, pending, text.c_str(), c.separator, c.key == '%');
        const std::string line = std::string(start, n) + "42";
        LogLine parsed{};
        ASSERT_EQ(parseLogLine(line, &parsed), LogLineFault::None) << "[" << line << "]";
        EXPECT_EQ(parsed.pendingOperator, pending);
        EXPECT_EQ(std::string(parsed.operandText), c.text);
        EXPECT_EQ(parsed.percent, c.key == '%');
        EXPECT_EQ(parsed.result, "42");
        EXPECT_FALSE(parsed.closing);
        const bool showsSeparator = c.text.find(c.separator) != std::string::npos;
        EXPECT_EQ(parsed.separator, showsSeparator ? c.separator : '\0');
    }
}

// The closing line's empty operand is read back by the test below.
std::vector<FieldCase> operandCases() {
    std::vector<FieldCase> cases;
    for (const FieldCase& c : fieldCases) {
        if (c.key != KeyEscape) cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Operands, LogLineRoundTripTest, ::testing::ValuesIn(operandCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LogLineStart, TheClosingLineReadsAsClosing) {
    char start[LogLineStartSize];
    const size_t n = formatLogLineStart(start, '+', " ", '.', false);
    const std::string line = std::string(start, n) + std::string(LogClosingWord);
    EXPECT_EQ(line, "+" + std::string(1 + 10 + 7, ' ') + " = Goodbye");
    LogLine parsed{};
    ASSERT_EQ(parseLogLine(line, &parsed), LogLineFault::None);
    EXPECT_TRUE(parsed.closing);
}

struct FaultCase {
    const char* name;
    std::string line;
    LogLineFault fault;
};

class LogLineFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LogLineFaultTest, NamesTheFault) {
    LogLine parsed{};
    EXPECT_EQ(parseLogLine(GetParam().line, &parsed), GetParam().fault);
}

const std::string field = std::string(8, ' ');

std::string lineStart(char pending, const char* operand, char separator) {
    char start[LogLineStartSize];
    const std::string text = std::string(operand) + std::string(1, '\0');
    return std::string(start, formatLogLineStart(start, pending, text.c_str(), separator, false));
}

const FaultCase faultCases[] = {
    {"Empty", "", LogLineFault::NotTapeLine},
    {"NoBlankAfterOperator", "+x" + field + "12       = 12", LogLineFault::NotTapeLine},
    {"UnknownOperator", "x " + field + "12       = 12", LogLineFault::NotTapeLine},
    {"IntegerFieldMisaligned", "+ " + field + " 12      = 12", LogLineFault::NotTapeLine},
    {"NoEquals", "+ " + field + "12       - 12", LogLineFault::NotTapeLine},
    {"ResultNotANumber", "+ " + field + "12       = twelve", LogLineFault::NotTapeLine},
    {"NoOperand", "+ " + field + "         = 12", LogLineFault::NotTapeLine},
    {"PercentOnTheClosingLine", "  " + field + "  %      = Goodbye", LogLineFault::NotTapeLine},
    {"ElevenIntegerDigits", "+  12345678901        = 1", LogLineFault::IntegerDigits},
    {"SevenDecimals", "+          1.1234567 = 1", LogLineFault::Decimals},
    {"CommaOperandPointResult", lineStart('+', " 1,5", ',') + "1.5", LogLineFault::MixedSeparators},
    {"BothInTheResult", lineStart('+', " 12", '.') + "1.234,5", LogLineFault::MixedSeparators},
};

INSTANTIATE_TEST_SUITE_P(Lines, LogLineFaultTest, ::testing::ValuesIn(faultCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LogLineBytes, ControlBytesAreBinaryAndTextIsNot) {
    EXPECT_TRUE(holdsBinary(std::string("+ 1\x01")));
    EXPECT_TRUE(holdsBinary(std::string("\x7f")));
    EXPECT_TRUE(holdsBinary(std::string(1, '\0')));
    EXPECT_FALSE(holdsBinary("+ \t\f\v\x1b text"));
}

// Long lines are looked at eight bytes at a time: every byte, at every
// place of a line of 21, is binary exactly when it is a control byte that
// no text holds.
TEST(LogLineBytes, EveryByteAnywhereInALongLine) {
    const std::string text = "+  12345.678901 = 7.5";
    for (int byte = 0; byte < 256; ++byte) {
        const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' &&
                              byte != '\f' && byte != '\r' && byte != 0x1B) ||
                             byte == 0x7F;
        for (size_t at = 0; at < text.size(); ++at) {
            std::string line = text;
            line[at] = static_cast<char>(byte);
            ASSERT_EQ(holdsBinary(line), control) << "byte " << byte << " at " << at;
        }
    }
}

// An editor that trims trailing blanks leaves " =" at the end of a failed
// line: the same line, with nothing for its result.
TEST(LogLineTrimmed, FailedLineWithoutItsLastBlankReadsTheSame) {
    const std::string whole = lineStart('/', " 0", '.');
    ASSERT_TRUE(whole.ends_with(" = "));
    LogLine asWritten{}, trimmed{};
    ASSERT_EQ(parseLogLine(whole, &asWritten), LogLineFault::None);
    ASSERT_EQ(parseLogLine(whole.substr(0, whole.size() - 1), &trimmed), LogLineFault::None);
    EXPECT_EQ(trimmed.pendingOperator, '/');
    EXPECT_EQ(std::string(trimmed.operandText), std::string(asWritten.operandText));
    EXPECT_EQ(trimmed.result, "");
    EXPECT_FALSE(trimmed.closing);
    // Trimmed further, the line has lost its layout.
    EXPECT_EQ(parseLogLine(whole.substr(0, whole.size() - 2), &trimmed), LogLineFault::NotTapeLine);
}

// ---- The last line of a file that ends inside it ----

struct CutCase {
    const char* name;
    std::string line;
    LogLineFault fault;
    LineCut cut;
    std::string result;  // read when the line reaches its result
    bool closing;
};

class CutLogLineTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLogLineTest, ReadsAsFarAsItGoes) {
    const CutCase& c = GetParam();
    LogLine parsed{};
    LineCut cut = LineCut::None;
    ASSERT_EQ(parseCutLogLine(c.line, &parsed, &cut), c.fault) << "[" << c.line << "]";
    if (c.fault != LogLineFault::None) return;
    EXPECT_EQ(cut, c.cut);
    if (cut != LineCut::None) return;
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(parsed.closing, c.closing);
}

const std::string sevenFive = lineStart('+', " 7.5", '.');  // "+          7.5      = "
const std::string closingStart = lineStart(' ', " ", '.');

using F = LogLineFault;
using C = LineCut;

const CutCase cutCases[] = {
    {"OperatorAlone", "+", F::None, C::BeforeResult, "", false},
    {"InTheIntegerField", sevenFive.substr(0, 7), F::None, C::BeforeResult, "", false},
    {"AfterTheMinusSign", "+ -", F::None, C::BeforeResult, "", false},
    {"InTheFractionField", sevenFive.substr(0, 14), F::None, C::BeforeResult, "", false},
    {"BeforeTheEquals", sevenFive.substr(0, 19), F::None, C::BeforeResult, "", false},
    {"AfterTheBlankBeforeEquals", sevenFive.substr(0, 20), F::None, C::BeforeResult, "", false},
    {"AtTheEquals", sevenFive.substr(0, 21), F::None, C::None, "", false},
    {"WhereTheResultBegins", sevenFive, F::None, C::None, "", false},
    {"InTheResult", sevenFive + "12.3", F::None, C::None, "12.3", false},
    {"AfterTheResultsPoint", sevenFive + "12.", F::None, C::None, "12.", false},
    {"InAMessage", sevenFive + "DIV B", F::None, C::None, "DIV B", false},
    {"WholeLine", sevenFive + "12.5", F::None, C::None, "12.5", false},
    {"InTheClosingWord", closingStart + "Good", F::None, C::None, "Good", true},
    {"WholeClosingLine", closingStart + "Goodbye", F::None, C::None, "Goodbye", true},
    {"ClosingLineBeforeItsWord", closingStart, F::None, C::BeforeResult, "", false},
    // A comma log's result cut inside its "...": the dots are no separator.
    {"InTheCutMark", lineStart('*', " 2,5", ',') + "1234,56..", F::None, C::None, "1234,56..",
     false},
    {"DigitsWithoutASignByte", "+ 12", F::NotTapeLine, C::None, "", false},
    {"NoBlankAfterTheOperator", "+x", F::NotTapeLine, C::None, "", false},
    {"WordsForAResult", sevenFive + "twel", F::NotTapeLine, C::None, "", false},
    {"CarriageReturnInside", sevenFive + "12\r" + sevenFive, F::NotTapeLine, C::None, "", false},
    {"SevenDecimals", "+          1.1234567", F::Decimals, C::None, "", false},
    {"BothSeparators", sevenFive + "1,2", F::MixedSeparators, C::None, "", false},
};

INSTANTIATE_TEST_SUITE_P(Lines, CutLogLineTest, ::testing::ValuesIn(cutCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Notes and titles ----

struct NoteCase {
    const char* name;
    std::string line;
    bool endsInside;  // the last line of a file that ends inside it
    LogLineKind kind;
    std::string result;
    std::string note;
};

class LogNoteTest : public ::testing::TestWithParam<NoteCase> {};

// The note is split off at the first TAB; the fields before it read as
// they would without it.
TEST_P(LogNoteTest, SplitOffBeforeTheFields) {
    const NoteCase& c = GetParam();
    LogLine parsed{};
    LineCut cut = LineCut::None;
    const LogLineFault fault =
        c.endsInside ? parseCutLogLine(c.line, &parsed, &cut) : parseLogLine(c.line, &parsed);
    ASSERT_EQ(fault, LogLineFault::None) << "[" << c.line << "]";
    EXPECT_EQ(cut, LineCut::None);
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(parsed.note, c.note);
}

const std::string fiveDesk = [] {
    char start[DeskLineStartSize];
    return std::string(start, formatDeskLineStart(start, DeskKey::Total, 2)) + "19.75";
}();

const NoteCase noteCases[] = {
    {"OnAResult", sevenFive + "12.5\tRent", false, LogLineKind::Calculation, "12.5", "Rent"},
    {"OnAFailedLine", lineStart('/', " 0", '.') + "\tzero", false, LogLineKind::Calculation, "",
     "zero"},
    {"OnTheClosingLine", closingStart + "Goodbye\tdone", false, LogLineKind::Closing, "Goodbye",
     "done"},
    {"OnADeskRow", fiveDesk + "\tMarch", false, LogLineKind::Desk, "19.75", "March"},
    {"OnAReference", "#       2512\tInvoice", false, LogLineKind::Reference, "", "Invoice"},
    {"OperatorsAndTabsAreText", sevenFive + "1\t+-*/ T#=\t5", false, LogLineKind::Calculation, "1",
     "+-*/ T#=\t5"},
    {"EmptyNote", sevenFive + "1\t", false, LogLineKind::Calculation, "1", ""},
    {"Title", "\tMarch", false, LogLineKind::Title, "", "March"},
    {"TitleOfBlanks", "\t  ", false, LogLineKind::Title, "", "  "},
    {"CutInsideTheNote", sevenFive + "12.5\tRe", true, LogLineKind::Calculation, "12.5", "Re"},
    {"CutRightAfterTheTab", sevenFive + "12.5\t", true, LogLineKind::Calculation, "12.5", ""},
    {"CutInsideATitle", "\tMar", true, LogLineKind::Title, "", "Mar"},
};

INSTANTIATE_TEST_SUITE_P(Lines, LogNoteTest, ::testing::ValuesIn(noteCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A TAB inside the fields leaves bytes that are no tape line before it.
TEST(LogNote, ATabInsideTheFieldsIsNoNote) {
    LogLine parsed{};
    EXPECT_EQ(parseLogLine("+ \t      12       = 12", &parsed), LogLineFault::NotTapeLine);
    EXPECT_EQ(parseLogLine(sevenFive.substr(0, 10) + "\tx", &parsed), LogLineFault::NotTapeLine);
    EXPECT_EQ(parseLogLine("text\twith a tab", &parsed), LogLineFault::NotTapeLine);
    // A line that lacks its end and is cut before its note is not taken for
    // one cut inside its fields.
    LineCut cut = LineCut::None;
    EXPECT_EQ(parseCutLogLine(sevenFive.substr(0, 10) + "\tx", &parsed, &cut),
              LogLineFault::NotTapeLine);
}

// The TAB and the text, never more than MaxNoteLength characters of it.
TEST(LogNote, WrittenAsATabAndTheText) {
    char out[LogNoteSize + 4];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(std::string(out, formatLogNote(out, "Rent")), "\tRent");
    const std::string longest(MaxNoteLength, 'x');
    EXPECT_EQ(std::string(out, formatLogNote(out, longest + "yz")), "\t" + longest);
    EXPECT_EQ(out[LogNoteSize], '#');
    EXPECT_TRUE(isNoteCharacter(' ') && isNoteCharacter('~'));
    EXPECT_FALSE(isNoteCharacter('\t') || isNoteCharacter(0x7F) || isNoteCharacter(0x80));
}

}  // namespace
