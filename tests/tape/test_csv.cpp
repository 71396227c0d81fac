// Tape lines as rows of comma-separated values: the columns and words, the
// quoting, the guard against formulas in notes, numbers under either
// separator, and the whole result that the engine gives beside a cut one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apm/apm.h"
#include "tape/csv.h"
#include "tape/tape.h"

namespace {

// appendCsvRow adds to whatever the string already holds, so each call starts from an empty one
// and the comparison covers the whole row, the closing \r\n included.
std::string rowText(const CsvRow& row, char separator = '.') {
    std::string out;
    appendCsvRow(out, row, separator);
    return out;
}

CsvRow row(uint64_t line, CsvRowKind kind, char key, std::string_view amount,
           std::string_view result) {
    // Percent, items, message, note and numberSeparator keep the defaults of CsvRow here; a case
    // that needs one sets it afterwards.
    CsvRow r;
    r.line = line;
    r.kind = kind;
    r.key = key;
    r.amount = amount;
    r.result = result;
    return r;
}

// The line is fixed at 7, which is why the expected texts of these rows begin with 7.
CsvRow calculation(char key, std::string_view amount, std::string_view result) {
    return row(7, CsvRowKind::Calculation, key, amount, result);
}

// Under a decimal comma the delimiter turns to a semicolon, so a number such as 3,5 can stand in
// its field without quotes.
TEST(CsvHeader, NamesTheColumnsWithTheDelimiterOfTheSeparator) {
    std::string point, comma;
    appendCsvHeader(point, '.');
    appendCsvHeader(comma, ',');
    EXPECT_EQ(point, "line,operator,amount,percent,result,message,items,note\r\n");
    EXPECT_EQ(comma, "line;operator;amount;percent;result;message;items;note\r\n");
}

struct RowCase {
    const char* name;
    CsvRow row;
    char separator;
    const char* expected;
};

// The percent sign goes to a column of its own and the key keeps its word: add,10,%,110.
CsvRow percentRow() {
    CsvRow r = calculation('+', " 10", "110");
    r.percent = true;
    return r;
}

CsvRow failedRow() {
    CsvRow r = calculation('/', " 0", "");
    r.message = "DIV BY ZERO";
    return r;
}

// A count of zero is still written on a desk row, as GrandTotalCountsTotals shows, while the
// calculation rows leave that column empty.
CsvRow deskRow(char key, uint64_t items, std::string_view result) {
    CsvRow r = row(12, CsvRowKind::Desk, key, "", result);
    r.items = items;
    return r;
}

CsvRow titleRow() {
    CsvRow r = row(3, CsvRowKind::Title, ' ', "", "");
    r.note = "March, groceries";
    return r;
}

class CsvRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(CsvRowTest, WritesTheRow) {
    EXPECT_EQ(rowText(GetParam().row, GetParam().separator), GetParam().expected);
}

// Amounts come with a place for the sign, a blank or a minus. The blank is dropped and the minus
// stays: " 7.25" gives 7.25 and "-2" gives -2. Expected rows hold seven delimiters for eight
// columns, so a new column changes every text here.
const RowCase rowCases[] = {
    {"FirstLine", calculation(' ', " 12.5", "12.5"), '.', "7,,12.5,,12.5,,,\r\n"},
    {"Add", calculation('+', " 7.25", "19.75"), '.', "7,add,7.25,,19.75,,,\r\n"},
    {"Subtract", calculation('-', " 3.1", "16.65"), '.', "7,subtract,3.1,,16.65,,,\r\n"},
    {"Multiply", calculation('*', "-2", "-33.3"), '.', "7,multiply,-2,,-33.3,,,\r\n"},
    {"Divide", calculation('/', " 3", "0.5"), '.', "7,divide,3,,0.5,,,\r\n"},
    {"Power", calculation('^', " 2", "4"), '.', "7,power,2,,4,,,\r\n"},
    {"PercentPendingActsAsEnter", calculation('%', " 4", "4"), '.', "7,,4,,4,,,\r\n"},
    {"PercentLine", percentRow(), '.', "7,add,10,%,110,,,\r\n"},
    {"FailedLineHasAMessageAndNoResult", failedRow(), '.', "7,divide,0,,,DIV BY ZERO,,\r\n"},
    {"Total", deskRow('T', 3, "19.75"), '.', "12,total,,,19.75,,3,\r\n"},
    {"Subtotal", deskRow('=', 2, "19.75"), '.', "12,subtotal,,,19.75,,2,\r\n"},
    {"GrandTotalCountsTotals", deskRow('G', 0, "0"), '.', "12,grand total,,,0,,0,\r\n"},
    {"Reference", row(4, CsvRowKind::Reference, '#', " 1234", ""), '.',
     "4,reference,1234,,,,,\r\n"},
    {"TitleHasOnlyItsLineAndNote", titleRow(), '.', "3,,,,,,,\"March, groceries\"\r\n"},
    // Numbers as a spreadsheet reads them, whichever separator they came with.
    {"BareFractionGetsItsZero", calculation('+', " .5", "-.5"), '.', "7,add,0.5,,-0.5,,,\r\n"},
    {"NegativeBareFraction", calculation('+', "-.5", "1"), '.', "7,add,-0.5,,1,,,\r\n"},
    {"SeparatorWithoutDecimalsGoes", calculation('+', " 5.", "5"), '.', "7,add,5,,5,,,\r\n"},
    {"SeparatorAloneIsZero", calculation('+', " .", "5"), '.', "7,add,0,,5,,,\r\n"},
    {"CommaTapeUsesSemicolons", calculation('+', " 3,5", "4,5"), ',', "7;add;3,5;;4,5;;;\r\n"},
    {"PointNumbersUnderAComma", calculation('+', " 3.5", "4.5"), ',', "7;add;3,5;;4,5;;;\r\n"},
    {"CommaNumbersUnderAPoint", calculation('+', " 3,5", "4,5"), '.', "7,add,3.5,,4.5,,,\r\n"},
    {"LongLineNumber", row(18446744073709551615u, CsvRowKind::Calculation, ' ', " 1", "1"), '.',
     "18446744073709551615,,1,,1,,,\r\n"},
};

// The name of a case becomes part of the test's name. GoogleTest wants these unique within the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CsvRowTest, ::testing::ValuesIn(rowCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Long numbers are scanned a word of eight bytes at a time: the separator in
// every place of texts around and past a word's length, under both
// separators, and a number without one; looked for, and not, when the row
// says which separator its numbers hold.
TEST(CsvNumbers, TheSeparatorIsFoundWhereverItStands) {
    for (size_t length = 1; length <= 26; ++length) {
        // The last round, at == length, puts no separator in, which is the number without one.
        for (size_t at = 0; at <= length; ++at) {
            for (const char typed : {'.', ','}) {
                for (const bool known : {false, true}) {
                    std::string digits;
                    // The digits run 1 to 9 and round again, so a byte lost or moved shows up, and
                    // no leading zero gets in the way.
                    for (size_t i = 0; i < length; ++i) digits += static_cast<char>('1' + i % 9);
                    std::string number = digits;
                    std::string expected = digits;
                    if (at < length) {
                        number[at] = typed;
                        expected[at] = ',';
                        // A separator in front gains a zero and one at the end goes. With length 1
                        // both steps apply: "," becomes "0," and then "0". The second test looks
                        // at the place in the number, so the inserted zero does not disturb it.
                        if (at == 0) expected.insert(0, "0");
                        if (at == length - 1) expected.pop_back();
                    }
                    // The minus shifts the amount by one byte against the result, so one row tries
                    // two alignments. For length 3 with a point at 1, "-1.3" and "1.3" give
                    // 7;;-1,3;;1,3;;;.
                    const std::string amount = "-" + number;
                    CsvRow r = calculation(' ', amount, number);
                    // With at == length this names a separator that the number does not hold, and
                    // the digits must still come out unchanged.
                    if (known) r.numberSeparator = typed;
                    EXPECT_EQ(rowText(r, ','), "7;;-" + expected + ";;" + expected + ";;;\r\n")
                        << "length " << length << ", separator at " << at
                        << (known ? ", known" : "");
                }
            }
        }
    }
}

// A tape's rows come one line after another, and their numbers are counted
// up in place: across every carry, and written afresh after any jump (a
// converted log skips its closing lines).
TEST(CsvLines, AreCountedUpAndWrittenAfreshAfterAJump) {
    std::vector<uint64_t> lines;
    for (uint64_t n = 1; n <= 10001; ++n) lines.push_back(n);
    // After a jump up, 99999 to 100001 carries into a sixth digit. Then come a fall to 7, the same
    // line twice, a step of one and another fall. UINT64_MAX has twenty digits, and the 0 after it
    // is its successor by wraparound, so the text must shrink to a single digit.
    const uint64_t jumps[] = {99999, 100000, 100001, 7, 7, 8, 1, UINT64_MAX - 1, UINT64_MAX, 0, 1};
    lines.insert(lines.end(), std::begin(jumps), std::end(jumps));
    // One object serves all the rows, since it carries the line's text from one to the next; a
    // fresh one for each row would leave the counting untested.
    CsvLineText counted;
    for (const uint64_t n : lines) {
        CsvRow title;
        title.line = n;
        title.kind = CsvRowKind::Title;
        // writeCsvRow writes into raw memory and returns the end of what it wrote. csvRowRoom must
        // therefore give at least the row's full length, and the resize cuts off what was left
        // over.
        std::string out(csvRowRoom(title), '\0');
        const char* end = writeCsvRow(out.data(), title, '.', counted);
        out.resize(static_cast<size_t>(end - out.data()));
        ASSERT_EQ(out, std::to_string(n) + ",,,,,,,\r\n");
    }
}

// Notes are the one free text: quoted where they hold what would break a
// field, and kept from starting a formula.
struct NoteCase {
    const char* name;
    const char* note;
    char separator;
    const char* field;  // as it ends the row
};

class CsvNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(CsvNoteTest, EndsTheRowQuotedAndGuarded) {
    CsvRow r = calculation(' ', " 1", "1");
    r.note = GetParam().note;
    const char sep = GetParam().separator;
    // The amount and result are a bare 1, so only the delimiter differs between the two starts,
    // and what follows is the note alone.
    const std::string start = sep == ',' ? "7;;1;;1;;;" : "7,,1,,1,,,";
    EXPECT_EQ(rowText(r, sep), start + GetParam().field + "\r\n");
}

// The guard is an apostrophe before a first character that could start a formula; later characters
// do not matter. Quotes go around the guarded text, so =A1,B1 becomes "'=A1,B1". Only the
// delimiter in use calls for quotes, and quotes inside are doubled. The accented letter is two
// bytes in UTF-8, hence two question marks.
const NoteCase noteCases[] = {
    {"Plain", "lunch", '.', "lunch"},
    {"Comma", "rent, March", '.', "\"rent, March\""},
    {"CommaUnderSemicolons", "rent, March", ',', "rent, March"},
    {"SemicolonUnderSemicolons", "a;b", ',', "\"a;b\""},
    {"Quotes", "the \"big\" one", '.', "\"the \"\"big\"\" one\""},
    {"LineFeed", "two\nlines", '.', "\"two\nlines\""},
    {"Equals", "=SUM(A1:A9)", '.', "'=SUM(A1:A9)"},
    {"Plus", "+1", '.', "'+1"},
    {"Minus", "-2 refund", '.', "'-2 refund"},
    {"At", "@home", '.', "'@home"},
    {"Tab", "\tx", '.', "'\tx"},
    {"CarriageReturnIsQuotedToo", "\rx", '.', "\"'\rx\""},
    {"FormulaWithAComma", "=A1,B1", '.', "\"'=A1,B1\""},
    {"FormulaStartLaterIsLeft", "a=b", '.', "a=b"},
    {"NonAsciiBecomesQuestionMarks", "caf\xc3\xa9", '.', "caf??"},
    {"Empty", "", '.', ""},
};

INSTANTIATE_TEST_SUITE_P(Notes, CsvNoteTest, ::testing::ValuesIn(noteCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The same '=' is a subtotal on a desk row and no word on a calculation, and a title has none
// whatever its key.
TEST(CsvOperatorWord, TheKindDecidesWhatAKeyMeans) {
    EXPECT_EQ(csvOperatorWord(CsvRowKind::Desk, '='), "subtotal");
    EXPECT_EQ(csvOperatorWord(CsvRowKind::Calculation, '='), "");
    EXPECT_EQ(csvOperatorWord(CsvRowKind::Title, '+'), "");
}

// ---- The whole result beside the cut one

class WholeResult : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test's body from running on a tape without values; GoogleTest
    // still calls TearDown.
    void SetUp() override { ASSERT_TRUE(createTapeValues(tape)); }
    void TearDown() override {
        disposeTapeValues(tape);
        apmGarbageCollect();
    }
    // base ^ exponent on a fresh tape.
    LineResult power(const char* base, const char* exponent) {
        // The '^' handed over with the base takes effect when the exponent's line is completed,
        // and the base's own result is dropped. The buffer is a member because the returned
        // LineResult holds pointers to text, which the tests read after this call has ended.
        takeOperatorKey(tape, ' ');
        completeTapeLine(tape, readTapeOperand(tape, base), '^', buffer);
        return completeTapeLine(tape, readTapeOperand(tape, exponent), ' ', buffer);
    }
    TapeEngine tape;
    char buffer[TextBufferSize] = {};
};

const std::string TwoTo200 = "1606938044258990275541962092341162602522202993782792835301376";

// The text shown is cut to 53 digits and three dots, 56 characters, while the whole has all 61
// digits. The null check is fatal because building a string from a null pointer would be
// undefined.
TEST_F(WholeResult, ACutResultCarriesEveryDigitWhenAsked) {
    tape.settings.wholeResults = true;
    const LineResult line = power(" 2", " 200");
    ASSERT_EQ(line.outcome, LineOutcome::Result);
    EXPECT_EQ(std::string(line.text, line.length), TwoTo200.substr(0, 53) + "...");
    ASSERT_NE(line.whole, nullptr);
    EXPECT_EQ(std::string(line.whole, line.wholeLength), TwoTo200);
    EXPECT_EQ(TwoTo200.size(), 61u);
}

// Both pointers are const char*, so the comparison is of addresses: whole is the shown text
// itself, cut as it is.
TEST_F(WholeResult, WithoutTheSettingTheWholeIsTheTextShown) {
    const LineResult line = power(" 2", " 200");
    ASSERT_EQ(line.outcome, LineOutcome::Result);
    EXPECT_EQ(line.whole, line.text);
    EXPECT_EQ(line.wholeLength, line.length);
}

// The cut falls before the decimals, so the shown text is the same as without fixed places; only
// the whole text reveals the ,00.
TEST_F(WholeResult, FixedPlacesAndTheSeparatorHoldInTheWholeText) {
    tape.settings.wholeResults = true;
    tape.settings.fixedPlaces = 2;
    tape.settings.separator = ',';
    const LineResult line = power(" 2", " 200");
    ASSERT_EQ(line.outcome, LineOutcome::Result);
    EXPECT_EQ(std::string(line.text, line.length), TwoTo200.substr(0, 53) + "...");
    EXPECT_EQ(std::string(line.whole, line.wholeLength), TwoTo200 + ",00");
}

TEST_F(WholeResult, AResultThatFitsIsNotWrittenTwice) {
    tape.settings.wholeResults = true;
    const LineResult line = power(" 2", " 10");
    ASSERT_EQ(line.outcome, LineOutcome::Result);
    EXPECT_EQ(line.whole, line.text) << "the shown text, not a second conversion";
    EXPECT_EQ(std::string(line.whole, line.wholeLength), "1024");
}

// The result is filled beforehand to prove that a failure clears it. The text passed is null with
// length 0, so the message has to come from the warning code.
TEST(CsvResult, AFailureGivesItsMessageAndNoResult) {
    CsvRow r;
    r.result = "stale";
    setCsvResult(r, LineResult{LineOutcome::Failed, ApmWarnDivideByZero, nullptr, 0});
    EXPECT_EQ(r.result, "");
    EXPECT_EQ(r.message, "DIV BY ZERO");
}

}  // namespace
