// The operand editor driven through the console seam: scripted keys in, the
// console's row and cursor checked after every key (output on a screen), and
// the row built once per entry through a pipe checked against it.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "frontend/editor.h"
#include "support/scripted_console.h"

namespace {

struct RowPicture {
    std::string cells;  // columns 0 to 21
    int16_t column;
};

// One chunk of input per read call. Each read first notes the row and cursor,
// which is what the previous key left on the screen.
struct ScriptedKeyboard {
    std::vector<std::string> chunks;
    size_t next = 0;
    std::vector<RowPicture> pictures;
};
ScriptedKeyboard keyboard;

constexpr size_t ShownColumns = 22;

RowPicture takePicture() {
    char row[ConsoleColumns + 1];
    int16_t column = -1;
    consoleSnapshot(row, &column);
    return RowPicture{std::string(row, ShownColumns), column};
}

size_t scriptedRead(void* buffer, size_t length) {
    keyboard.pictures.push_back(takePicture());
    if (keyboard.next >= keyboard.chunks.size()) return 0;
    const std::string& chunk = keyboard.chunks[keyboard.next++];
    const size_t count = chunk.size() < length ? chunk.size() : length;
    std::memcpy(buffer, chunk.data(), count);
    return count;
}
void discardWrite(const void*, size_t) {}
bool inputScripted() { return keyboard.next < keyboard.chunks.size(); }
// The row is drawn on a screen (output a terminal) unless a test says not.
bool outputIsScreen = true;
bool screenOutput() { return outputIsScreen; }

// The row and cursor before each read, as the keys so far left them.
void expectPictures(const std::vector<RowPicture>& expected) {
    ASSERT_EQ(keyboard.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keyboard.pictures[i].cells, expected[i].cells) << "picture " << i;
        EXPECT_EQ(keyboard.pictures[i].column, expected[i].column) << "picture " << i;
    }
}

const ScriptedConsole scriptedConsole = {scriptedRead, discardWrite, discardWrite, inputScripted,
                                         nullptr,      nullptr,      screenOutput};

struct Entry {
    uint16_t key;
    std::string text;  // the buffer up to and including "$"
};

std::vector<std::string> eachByte(const std::string& keys) {
    std::vector<std::string> chunks;
    for (char c : keys) chunks.emplace_back(1, c);
    return chunks;
}

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keyboard = ScriptedKeyboard{};
        outputIsScreen = true;
        useScriptedConsole(&scriptedConsole);
        consoleStart();
    }
    void TearDown() override {
        consoleFinish();
        useScriptedConsole(nullptr);
    }

    // Column 0 holds a pending operator, as on the tape.
    Entry edit(std::vector<std::string> chunks, char separator = '.', EntryRules rules = {}) {
        keyboard.chunks = std::move(chunks);
        keyboard.next = 0;
        keyboard.pictures.clear();
        setCursorColumn(0);
        printChar('*');
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        const uint16_t key = editOperand(buffer, 10, 6, separator, rules);
        const char* dollar = static_cast<const char*>(std::memchr(buffer, '$', sizeof buffer));
        const size_t length = dollar == nullptr ? 0 : static_cast<size_t>(dollar - buffer) + 1;
        return Entry{key, std::string(buffer, length)};
    }

    RowPicture finalPicture() const { return takePicture(); }

    // The same keys edited with the row drawn after every key and with it
    // built once, as through a pipe: the row, the key and the text agree.
    void expectRowBuiltOnceAsDrawn(const char* keys, EntryRules rules = {}) {
        SCOPED_TRACE(keys);
        std::vector<RowPicture> finals;
        std::vector<Entry> entries;
        for (bool screen : {true, false}) {
            consoleFinish();
            outputIsScreen = screen;
            consoleStart();
            entries.push_back(edit(eachByte(keys), '.', rules));
            finals.push_back(finalPicture());
        }
        EXPECT_EQ(finals[1].cells, finals[0].cells);
        EXPECT_EQ(finals[1].column, finals[0].column);
        EXPECT_EQ(entries[1].key, entries[0].key);
        EXPECT_EQ(entries[1].text, entries[0].text);
    }
};

std::string operandText(const std::string& typed) { return typed + std::string(1, '\0') + "$"; }

struct TextCase {
    const char* name;
    std::string keys;
    char separator;
    uint16_t key;
    std::string text;
};

class EditorTextTest : public EditorTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EditorTextTest, TextAndEndingKey) {
    const TextCase& c = GetParam();
    const Entry entry = edit(eachByte(c.keys), c.separator);
    EXPECT_EQ(entry.key, c.key);
    EXPECT_EQ(entry.text, operandText(c.text));
}

const TextCase textCases[] = {
    {"DigitsThenPlus", "12+", '.', '+', " 12"},
    {"EleventhIntegerDigitRefused", "12345678901\r", '.', ' ', " 1234567890"},
    {"SeventhDecimalRefused", "1.1234567\r", '.', ' ', " 1.123456"},
    {"SeparatorMayFollowTenthDigit", "1234567890.5\r", '.', ' ', " 1234567890.5"},
    {"SeparatorFirst", ".5\r", '.', ' ', " .5"},
    {"SecondSeparatorRefusedEitherKey", "1.2,3.\r", '.', ' ', " 1.23"},
    {"CommaKeyStoresCallersSeparator", "1.5,\r", ',', ' ', " 1,5"},
    {"BackspaceOnEmptyDoesNothing", "\b\b5\r", '.', ' ', " 5"},
    {"DeleteByteIsBackspace", "12\x7f\r", '.', ' ', " 1"},
    {"BackspaceOverSeparatorMakesIntegerDigits", "12.\b345\r", '.', ' ', " 12345"},
    {"IntegerLimitHoldsAfterSeparatorRemoved", "12345.\b678901234\r", '.', ' ', " 1234567890"},
    {"SignTwiceIsPositive", "SS5\r", '.', ' ', " 5"},
    {"SignAfterDigits", "5s\r", '.', ' ', "-5"},
    {"SignBetweenDigits", "1S2\r", '.', ' ', "-12"},
    {"SignAloneIsEmpty", "S\r", '.', ' ', "-"},
    {"IgnoredKeys", "1a=xZ\t2\r", '.', ' ', " 12"},
    {"LineFeedIsEnter", "7\n", '.', ' ', " 7"},
    {"MinusEndsEntry", "3-", '.', '-', " 3"},
    {"TimesEndsEntry", "3*", '.', '*', " 3"},
    {"DivideEndsEntry", "3/", '.', '/', " 3"},
    {"PowerEndsEntry", "3^", '.', '^', " 3"},
    {"PercentEndsEntry", "3%", '.', '%', " 3"},
    {"EmptyOperandWithOperator", "+", '.', '+', " "},
    {"EscapeEndsEntry", "42\x1b", '.', KeyEscape, " 42"},
    {"EndOfInputIsEscape", "42", '.', KeyEscape, " 42"},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditorTextTest, ::testing::ValuesIn(textCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(EditorTest, SpecialKeysAreIgnored) {
    // Cursor keys, function keys, Delete, Ctrl-Space: each one chunk, as a
    // terminal sends it.
    const Entry entry = edit({"1", "\x1b[D", "\x1bOP", "\x1b[3~", "\x1b[15~", std::string(1, '\0'),
                              "\x1b[A", "2", "\r"});
    EXPECT_EQ(entry.key, ' ');
    EXPECT_EQ(entry.text, operandText(" 12"));
}

// The first 22 cells of a row: "*" pending in column 0 and the given texts
// placed from their columns, blanks elsewhere.
std::string cellsWith(std::initializer_list<std::pair<size_t, const char*>> texts) {
    std::string cells(ShownColumns, ' ');
    cells[0] = '*';
    for (const auto& [column, text] : texts) cells.replace(column, std::strlen(text), text);
    return cells;
}

// The row after each key: the operand stays aligned on columns 12 and 13 and
// the pending operator in column 0 is never touched.
TEST_F(EditorTest, RedrawAfterEveryKey) {
    if (!scriptedConsoleHasTerminalOutput()) GTEST_SKIP() << "no terminal output to watch here";
    edit(eachByte("S12.5\b\b3S\r"));
    const std::vector<RowPicture> expected = {
        {cellsWith({}), 13},  // nothing typed: the cursor on the cleared cell
        {cellsWith({{12, "-"}}), 13},
        {cellsWith({{11, "-1"}}), 13},
        {cellsWith({{10, "-12"}}), 13},
        {cellsWith({{10, "-12."}}), 14},
        {cellsWith({{10, "-12.5"}}), 15},
        {cellsWith({{10, "-12."}}), 14},  // the cleared cell removes the 5
        {cellsWith({{10, "-12"}}), 13},   // the separator's cell is cleared
        {cellsWith({{9, "-123"}}), 13},
        {cellsWith({{10, "123"}}), 13},
    };
    expectPictures(expected);
}

// The leading blank clears the cell where the sign stood.
TEST_F(EditorTest, ShrinkingOnTheLeftClearsTheOldSignCell) {
    if (!scriptedConsoleHasTerminalOutput()) GTEST_SKIP() << "no terminal output to watch here";
    edit(eachByte("S123\b\r"));
    ASSERT_GE(keyboard.pictures.size(), 2u);
    EXPECT_EQ(keyboard.pictures[keyboard.pictures.size() - 2].cells, cellsWith({{9, "-123"}}));
    EXPECT_EQ(keyboard.pictures.back().cells, cellsWith({{10, "-12"}}));
}

TEST_F(EditorTest, TenDigitsLeaveColumnZeroAlone) {
    if (!scriptedConsoleHasTerminalOutput()) GTEST_SKIP() << "no terminal output to watch here";
    edit(eachByte("S1234567890\r"));
    EXPECT_EQ(keyboard.pictures.back().cells, cellsWith({{2, "-1234567890"}}));
    EXPECT_EQ(keyboard.pictures.back().column, 13);
}

TEST_F(EditorTest, SixDecimalsRunToColumnNineteen) {
    if (!scriptedConsoleHasTerminalOutput()) GTEST_SKIP() << "no terminal output to watch here";
    edit(eachByte("1.123456\r"));
    EXPECT_EQ(keyboard.pictures.back().cells, cellsWith({{12, "1.123456"}}));
    EXPECT_EQ(keyboard.pictures.back().column, 20);
}

struct PercentCase {
    const char* name;
    std::string keys;
    std::string cells;
    int16_t column;
};

class EditorPercentTest : public EditorTest, public ::testing::WithParamInterface<PercentCase> {};

// "%" is shown in the cleared cell right after the operand before the entry ends.
TEST_P(EditorPercentTest, PercentShownAfterOperand) {
    const PercentCase& c = GetParam();
    const Entry entry = edit(eachByte(c.keys));
    EXPECT_EQ(entry.key, '%');
    const RowPicture picture = finalPicture();
    EXPECT_EQ(picture.cells, c.cells);
    EXPECT_EQ(picture.column, c.column);
}

const PercentCase percentCases[] = {
    {"AfterInteger", "5%", cellsWith({{12, "5%"}}), 14},
    {"AfterSixDecimals", "1.123456%", cellsWith({{12, "1.123456%"}}), 21},
    {"OnEmptyOperand", "%", cellsWith({{13, "%"}}), 14},
};

INSTANTIATE_TEST_SUITE_P(Percent, EditorPercentTest, ::testing::ValuesIn(percentCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Through a pipe the operand is drawn once, when the entry ends; the row must
// come out as the redraw after every key leaves it, for any keys.
TEST_F(EditorTest, RowBuiltOnceThroughAPipeEqualsRowDrawnEveryKey) {
    if (!scriptedConsoleHasTerminalOutput()) GTEST_SKIP() << "no terminal output to watch here";
    const char* const keySequences[] = {
        "S12.5\b\b3S\r",
        "1234567890\b\b\b\b\b\b\b\b\b7+",
        "S1234567890\b\b\b\b\b\b\b\b\b\b\r",
        ".5%",
        "1.123456%",
        "12.34\b\b\b\b\b9*",
        "\b\b.\b\bS\x1b",
        "98.7654321-",
        "5\b%",
        "S\bS1,2,3\b\b\b\b4/",
    };
    for (const char* keys : keySequences) expectRowBuiltOnceAsDrawn(keys);
}

// ---- Add mode and the desk keys ----

constexpr EntryRules Cents = {true, false};
constexpr EntryRules Desk = {false, true};
constexpr EntryRules CentsAndDesk = {true, true};

struct RulesCase {
    const char* name;
    std::string keys;
    EntryRules rules;
    uint16_t key;
    std::string text;  // as the row shows it
};

class EditorRulesTest : public EditorTest, public ::testing::WithParamInterface<RulesCase> {};

TEST_P(EditorRulesTest, TextAndEndingKey) {
    const RulesCase& c = GetParam();
    const Entry entry = edit(eachByte(c.keys), '.', c.rules);
    EXPECT_EQ(entry.key, c.key);
    EXPECT_EQ(entry.text, operandText(c.text));
}

const RulesCase rulesCases[] = {
    {"CentsComeBackAsTheyCount", "1250+", Cents, '+', " 12.50"},
    {"CentsTakeTwelveDigits", "1234567890123\r", Cents, ' ', " 1234567890.12"},
    {"SeparatorRefusedPastTenDigits", "12345678901.5\r", Cents, ' ', " 1234567890.15"},
    {"SeparatorAfterTenDigits", "1234567890.5\r", Cents, ' ', " 1234567890.5"},
    {"SeparatorFirst", ".5\r", Cents, ' ', " .5"},
    {"PercentRefusedPastTenDigits", "12345678901%\r", Cents, ' ', " 123456789.01"},
    {"PercentAfterTenDigits", "1234567890%", Cents, '%', " 1234567890"},
    {"ReferenceEndsATypedEntry", "2512#", Desk, '#', " 2512"},
    {"ReferenceRefusedPastTenDigits", "12345678901#\r", CentsAndDesk, ' ', " 123456789.01"},
    {"ReferenceOnAnEmptyEntryIgnored", "#5\r", Desk, ' ', " 5"},
    {"TotalOnAnEmptyEntry", "T", Desk, 'T', " "},
    {"LowerCaseTotal", "t", Desk, 'T', " "},
    {"LowerCaseGrandTotal", "g", Desk, 'G', " "},
    {"Subtotal", "=", CentsAndDesk, '=', " "},
    {"SignAloneLeavesTheEntryEmpty", "ST", Desk, 'T', "-"},
    {"TotalKeysIgnoredAfterADigit", "5TtGg=#", Desk, '#', " 5"},
    {"BackspacedEntryIsEmptyAgain", "5\bG", Desk, 'G', " "},
    {"DeskKeysIgnoredWithoutTheRule", "1Tt=Gg#2\r", Cents, ' ', " 0.12"},
    {"OneDigitInCents", "S1-", Cents, '-', "-0.01"},
    {"EscapeTakesTheCents", "725\x1b", Cents, KeyEscape, " 7.25"},
    {"EnterStaysEnter", "\r", Desk, ' ', " "},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditorRulesTest, ::testing::ValuesIn(rulesCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The amount as it will count after every key, in the operand's columns;
// the cells it no longer covers are blanked, when it shrinks and when a
// separator typed makes it an ordinary operand.
TEST_F(EditorTest, AddModeShowsTheAmountAsItCounts) {
    if (!scriptedConsoleHasTerminalOutput()) GTEST_SKIP() << "no terminal output to watch here";
    edit(eachByte("S1250\b\b\b\b7.5\r"), '.', Cents);
    const std::vector<RowPicture> expected = {
        {cellsWith({}), 13},
        {cellsWith({{12, "-"}}), 13},
        {cellsWith({{11, "-0.01"}}), 16},
        {cellsWith({{11, "-0.12"}}), 16},
        {cellsWith({{11, "-1.25"}}), 16},
        {cellsWith({{10, "-12.50"}}), 16},
        {cellsWith({{11, "-1.25"}}), 16},
        {cellsWith({{11, "-0.12"}}), 16},
        {cellsWith({{11, "-0.01"}}), 16},
        {cellsWith({{12, "-"}}), 13},
        {cellsWith({{11, "-0.07"}}), 16},
        {cellsWith({{11, "-7."}}), 14},
        {cellsWith({{11, "-7.5"}}), 15},
    };
    expectPictures(expected);
}

// "%" and "#" take the amount as typed, and the row shows it so.
TEST_F(EditorTest, PercentAndReferenceShowTheAmountAsTyped) {
    for (const char* ending : {"%", "#"}) {
        SCOPED_TRACE(ending);
        const Entry entry = edit(eachByte(std::string("1250") + ending), '.', CentsAndDesk);
        EXPECT_EQ(entry.key, ending[0]);
        const RowPicture picture = finalPicture();
        const std::string shown = ending[0] == '%' ? "1250%" : "1250";
        EXPECT_EQ(picture.cells, cellsWith({{9, shown.c_str()}}));
        EXPECT_EQ(picture.column, ending[0] == '%' ? 14 : 13);
    }
}

// As for ordinary operands, the row built once through a pipe is the row
// that a redraw after every key leaves.
TEST_F(EditorTest, AddModeRowBuiltOnceEqualsRowDrawnEveryKey) {
    if (!scriptedConsoleHasTerminalOutput()) GTEST_SKIP() << "no terminal output to watch here";
    const char* const keySequences[] = {
        "1250+",   "S1\r",        "123456789012\b\b\b\b+", "12345\b\b\b\b.25-",  "1250%",
        "999#",    "7.\b\b3\x1b", "S12\bS\b\b.\b4*",       "12.345\b\b\b\b\b6/", "1234567890123%",
        "5T\b\b=",
    };
    for (const char* keys : keySequences) expectRowBuiltOnceAsDrawn(keys, CentsAndDesk);
}

TEST_F(EditorTest, EachCallStartsAFreshOperand) {
    edit(eachByte("S1.5+"));
    const Entry second = edit(eachByte("7\r"));
    EXPECT_EQ(second.text, operandText(" 7"));
}

}  // namespace
