// Notes beside tape lines and titles above them (/notes) on the real program
// through a pipe: the rows, the log bytes, what a note refuses and how that
// is told, /check of logs with notes, and Tab as an ignored key without the
// option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/program.h"
#include "support/program_texts.h"

namespace {

ProgramOutcome runTally(const std::vector<std::string>& arguments, const std::string& keys) {
    return runProgram({TALLY_BINARY, arguments, {"LC_ALL=C"}, ErrorOutput::Apart}, keys,
                      std::chrono::seconds(60));
}

std::string blanks(size_t count) { return std::string(count, ' '); }

// A first line with an amount of ten digits, which fill its integer field.
std::string tenDigitLine(const std::string& digits, const std::string& result) {
    return "   " + digits + blanks(7) + " = " + result + "\r\n";
}

const std::string Sixty = "0123456789 The quick brown fox jumps over the lazy dog +-*/%";
const std::string LongPower = "99999999940000000014999999998000000000149999999994000...";

struct NoteCase {
    const char* name;
    std::vector<std::string> options;  // /quiet, /notes and /log= are added
    std::string keys;
    std::string rows;
    std::string log;     // without the closing line
    std::string errors;  // standard error; the status is 1 when it says anything
};

class NoteRowsTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NoteRowsTest, ExactRowsAndLog) {
    const NoteCase& c = GetParam();
    TemporaryFolder temporary("tally-notes");
    const std::string log = temporary.file("tape.log");
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"/quiet", "/notes", "/log=" + log});
    const ProgramOutcome outcome = runTally(arguments, c.keys);
    EXPECT_EQ(outcome.output, c.rows);
    EXPECT_EQ(outcome.errors, c.errors);
    EXPECT_EQ(outcome.status, c.errors.empty() ? 0 : 1);
    const std::string written = readFile(log);
    const size_t closing = written.rfind("= Goodbye\r\n");
    ASSERT_NE(closing, std::string::npos) << written;
    EXPECT_EQ(written.substr(0, written.rfind('\n', closing) + 1), c.log);
}

// ESC with a control byte after it is ESC itself, not Alt and a key, and
// the byte is one the operand ignores.
const std::string Esc = "\x1b\x02";

const NoteCase noteCases[] = {
    {"NoteOnAnAmount",
     {},
     "5\tRent\r+",
     "            5        = 5" + blanks(16) + "Rent\n",
     logLine(' ', "5", "5\tRent"),
     ""},
    {"Title",
     {},
     "\tMarch\r5+",
     "  March\n            5        = 5\n",
     "\tMarch\r\n" + logLine(' ', "5", "5"),
     ""},
    {"TitleWithTheOperatorPending",
     {},
     "5+\tApril\t2\r",
     "            5        = 5\n  April\n+           2        = 7\n",
     logLine(' ', "5", "5") + "\tApril\r\n" + logLine('+', "2", "7"),
     ""},
    {"OnAFailedLine",
     {},
     "5/0\tzero\r+",
     "            5        = 5\n/           0        = DIV BY ZERO" + blanks(6) + "zero\n",
     logLine(' ', "5", "5") + logLine('/', "0", "\tzero"),
     ""},
    // "= " and a result that ends in column 44: the note after two blanks.
    {"MovesRightOfALongerResult",
     {},
     "1/7\tseventh\r\r",
     "            1        = 1\n/           7        = 0.14285714285714285714  seventh\n",
     logLine(' ', "1", "1") + logLine('/', "7", "0.14285714285714285714\tseventh"),
     ""},
    // Past the 80 columns through a pipe, whole.
    {"BesideAResultCutAt56",
     {},
     "9999999999^6\t" + Sixty + "\r\r",
     "   9999999999        = 9999999999\n^           6        = " + LongPower + "  " + Sixty + "\n",
     tenDigitLine("9999999999", "9999999999") + logLine('^', "6", LongPower + "\t" + Sixty),
     ""},
    {"BackspaceInside",
     {},
     "5\tRenx\b\x7ft\bt\r+",
     "            5        = 5" + blanks(16) + "Ret\n",
     logLine(' ', "5", "5\tRet"),
     ""},
    {"BackspaceOnAnEmptyNote",
     {},
     "5\t\b\bA\r+",
     "            5        = 5" + blanks(16) + "A\n",
     logLine(' ', "5", "5\tA"),
     ""},
    {"EscDropsTheNoteNotTheTape",
     {},
     "5\tdrop" + Esc + "+1+",
     "            5        = 5\n+           1        = 6\n",
     logLine(' ', "5", "5") + logLine('+', "1", "6"),
     ""},
    {"EscDropsATitle",
     {},
     "\tnot" + Esc + "5+",
     "            5        = 5\n",
     logLine(' ', "5", "5"),
     ""},
    {"EmptyTitleIsNone", {}, "\t\r5+", "            5        = 5\n", logLine(' ', "5", "5"), ""},
    {"OperatorAndCommandKeysAreText",
     {},
     "5\t+-*/^%S.,T#=G 09\r+",
     "            5        = 5" + blanks(16) + "+-*/^%S.,T#=G 09\n",
     logLine(' ', "5", "5\t+-*/^%S.,T#=G 09"),
     ""},
    // The amount goes on after the note; Tab again takes the note up again.
    {"TheLineGoesOnAfterTheNote",
     {},
     "1\tRe\r2\tnt\t*3+",
     "           12        = 12" + blanks(15) + "Rent\n*           3        = 36\n",
     logLine(' ', "12", "12\tRent") + logLine('*', "3", "36"),
     ""},
    {"SixtyCharactersAndNoMore",
     {},
     "5\t" + Sixty + "xy\r+",
     "            5        = 5" + blanks(16) + Sixty + "\n",
     logLine(' ', "5", "5\t" + Sixty),
     "tally: line 1: dropped \"xy\", the note is " + Sixty + "\n"},
    {"ControlBytesRefused",
     {},
     "5\tA\x01"
     "B\x80\x1f"
     "C\r+",
     "            5        = 5" + blanks(16) + "ABC\n",
     logLine(' ', "5", "5\tABC"),
     "tally: line 1: dropped \"\\x01\\x80\\x1F\", the note is ABC\n"},
    // Cursor keys are no text, and are ignored as the operand ignores them.
    {"CursorKeysIgnored",
     {},
     "5\tA\x1b[DB\r+",
     "            5        = 5" + blanks(16) + "AB\n",
     logLine(' ', "5", "5\tAB"),
     ""},
    {"RefusedInATitleAndAnAmount",
     {},
     "\t" + Sixty + "!\r12345678901+",
     "  " + Sixty + "\n   1234567890        = 1234567890\n",
     "\t" + Sixty + "\r\n" + tenDigitLine("1234567890", "1234567890"),
     "tally: line 1: dropped \"!\", the title is " + Sixty +
         "\ntally: line 2: dropped \"1\", the amount is 1234567890\n"},
    {"WideResultWhole",
     {"/wide"},
     "2^200\tpower\r\r",
     "            2        = 2\n^         200        = "
     "1606938044258990275541962092341162602522202993782"
     "792835301376  power\n",
     logLine(' ', "2", "2") +
         logLine('^', "200",
                 "1606938044258990275541962092341162602522202993782792835301376\tpower"),
     ""},
    {"FixedPlaces",
     {"/fix=2"},
     "10/3\tthird\r\r",
     "           10        = 10.00\n/           3        = 3.33" + blanks(13) + "third\n",
     logLine(' ', "10", "10.00") + logLine('/', "3", "3.33\tthird"),
     ""},
    // A reference number's note before its "#"; "T" and "#" inside it are
    // text. A desk row after a title.
    {"AddingTape",
     {"/adding", "/fix=a"},
     "\tMarch\r1250\tRent\r+2512\tInv T#1\r#\tSum\rT",
     "  March\n           12.50     = 12.50" + blanks(12) + "Rent\n#        2512" + blanks(27) +
         "Inv T#1\n  Sum\nT           1 item   = 12.50\n",
     "\tMarch\r\n          12.50     = 12.50\tRent\r\n#       2512\tInv T#1\r\n\tSum\r\n"
     "T          1 item   = 12.50\r\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Keys, NoteRowsTest, ::testing::ValuesIn(noteCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The closing line carries the note of the line ESC ended, in the log and,
// without /quiet, on the Goodbye row.
TEST(NoteOnTheClosingLine, FollowsGoodbye) {
    TemporaryFolder temporary("tally-notes");
    const std::string log = temporary.file("tape.log");
    const ProgramOutcome outcome = runTally({"/notes", "/log=" + log}, "5\tlast\r\x1b");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.output,
              ExpectedHeader + "            5        = Goodbye" + blanks(10) + "last\n");
    EXPECT_EQ(readFile(log), logLine(' ', "5", "Goodbye\tlast"));
}

class NotesCheckTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(temporary.path().empty()); }

    std::string makeLog(const std::string& keys, std::vector<std::string> options = {}) {
        const std::string path = temporary.file("notes.log");
        unlink(path.c_str());
        options.insert(options.end(), {"/quiet", "/notes", "/log=" + path});
        const ProgramOutcome made = runTally(options, keys + "\x1b");
        EXPECT_EQ(made.status, 0) << made.errors;
        return path;
    }

    ProgramOutcome check(const std::string& path, std::vector<std::string> options = {}) {
        options.push_back("/check=" + path);
        return runTally(options, "");
    }

    TemporaryFolder temporary{"tally-notes"};
};

// A check needs no option for notes: they and titles read clean, their
// text is ignored, and a line is named by its number in the file, titles
// counted.
TEST_F(NotesCheckTest, CleanAndChangedResultNamedByItsLine) {
    const std::string log =
        makeLog("\tMarch\r120.5\tRent\r+75.25+\tgas, 5 = 9\r19.99\tSaldo 1 = 2\r*2\r5/0\tz\r+");
    const ProgramOutcome clean = check(log);
    EXPECT_EQ(clean.status, 0) << clean.errors;
    EXPECT_EQ(clean.output, log + ": 6 lines, all agree\n");

    std::string edited = readFile(log);
    const size_t result = edited.find("= 215.74\t");
    ASSERT_NE(result, std::string::npos) << edited;
    edited.replace(result, 8, "= 215.75");
    ASSERT_TRUE(writeFile(log, edited));
    const ProgramOutcome changed = check(log);
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.output,
              log + ":5: logged 215.75, computes 215.74\n" + log + ": 6 lines, 1 differs\n");

    // A note's text edited changes nothing; nor does a title's.
    edited = readFile(log);
    edited.replace(edited.find("\tRent"), 5, "\t= 12");
    edited.replace(edited.find("\tMarch"), 6, "\t1+2 = 4");
    ASSERT_TRUE(writeFile(log, edited));
    EXPECT_EQ(check(log).output, changed.output);
}

TEST_F(NotesCheckTest, AddingTapeWithNotesChecksClean) {
    const std::string log =
        makeLog("\tMarch\r1250\tRent\r+2512\tInv\r#310+\tSub\r=T", {"/adding", "/fix=a"});
    const ProgramOutcome clean = check(log, {"/fix=a"});
    EXPECT_EQ(clean.status, 0) << clean.errors;
    EXPECT_EQ(clean.output, log + ": 4 lines, all agree\n");
}

// The last line of a file that ends inside its note has its whole result.
TEST_F(NotesCheckTest, FileEndingInsideANote) {
    std::string log = readFile(makeLog("5\tRent\r+"));
    log = log.substr(0, log.find("\tRe") + 3);
    const std::string path = temporary.file("cut.log");
    ASSERT_TRUE(writeFile(path, log));
    EXPECT_EQ(check(path).output, path + ": 1 line, all agree\n");
    const size_t five = log.rfind('5', log.find('\t'));
    log[five] = '6';
    ASSERT_TRUE(writeFile(path, log));
    EXPECT_EQ(check(path).output,
              path + ":1: logged 6, computes 5\n" + path + ": 1 line, 1 differs\n");
}

// /check takes no /notes: it reads notes without being told.
TEST(NotesOption, NotWithCheck) {
    const ProgramOutcome outcome = runTally({"/check=x.log", "/notes"}, "");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "tally: /check= cannot be given with /notes\n");
}

// Without /notes Tab is a key the editor ignores: tapes with Tabs sprinkled
// in give the same rows and the same log as without them.
TEST(WithoutNotes, TabIsIgnored) {
    TemporaryFolder temporary("tally-notes");
    std::mt19937 random(24);
    const std::string keys = "0123456789.+-*/%S\r";
    for (int tape = 0; tape < 4; ++tape) {
        SCOPED_TRACE(tape);
        std::string plain;
        std::string tabbed;
        for (int i = 0; i < 300; ++i) {
            const char key =
                keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(random)];
            plain += key;
            tabbed += key;
            if (std::uniform_int_distribution<int>(0, 4)(random) == 0) tabbed += "\tnote\t";
        }
        std::vector<std::string> outputs;
        std::vector<std::string> logs;
        for (const std::string& input : {plain, tabbed}) {
            const std::string log = temporary.file(std::to_string(tape) + "-" +
                                                   std::to_string(outputs.size()) + ".log");
            outputs.push_back(runTally({"/quiet", "/log=" + log}, input + "\x1b").output);
            logs.push_back(readFile(log));
        }
        EXPECT_GT(tapeRows(outputs[0]), 20u);
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(logs[1], logs[0]);
    }
}

}  // namespace
