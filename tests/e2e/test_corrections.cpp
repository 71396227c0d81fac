// Correcting earlier rows with /edit, on the real program through a pipe:
// the cursor keys move an unseen cursor, and only the marker line and the
// rows from the topmost change on are shown again, on the screen and in the
// log. The rows shown again must be those of the corrected tape typed
// straight through.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/program.h"
#include "support/program_texts.h"

namespace {

// These are the byte sequences a terminal sends for the keys. Through the pipe they arrive as
// plain characters, so the program must take each sequence as one key and not as its separate
// bytes.
const std::string Up = "\x1b[A";
const std::string Down = "\x1b[B";
const std::string Home = "\x1b[H";
const std::string End = "\x1b[F";
const std::string PageUp = "\x1b[5~";
const std::string PageDown = "\x1b[6~";
const std::string Delete = "\x1b[3~";
// A lone ESC is also the first byte of every sequence above. In VisitWithoutChange it stands right
// before Down, so the keys hold two ESC bytes in a row and the first must still count as a key of
// its own.
const std::string Escape = "\x1b";

// Standard error is kept apart from the output, so the output can be compared byte for byte with
// the expected rows while errors only explain a failed status.
ProgramOutcome runTally(const std::vector<std::string>& arguments, const std::string& keys) {
    return runProgram({TALLY_BINARY, arguments, {"LC_ALL=C"}, ErrorOutput::Apart}, keys,
                      std::chrono::seconds(60));
}

// Only lines closed by end are returned; text after the last end is dropped, so "a\nb" gives just
// "a". An empty end must not be passed: it would be found at start each time and the loop would
// never move on.
std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        lines.push_back(text.substr(start, at - start));
    return lines;
}

// Takes head by value and returns it extended, so the left operand at the caller stays as it was
// and several lists can be chained in one expression.
std::vector<std::string> operator+(std::vector<std::string> head,
                                   const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The lines from index first on, counted from 0. A first beyond the end is cut down to the size
// and gives an empty list, so a tape that came out too short fails the comparison instead of
// reading past the end.
std::vector<std::string> from(const std::vector<std::string>& lines, size_t first) {
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())),
            lines.end()};
}

// Each case is run twice: keys with /edit, and typed without it. The second run supplies the rows
// that must follow the marker, so rows and typed have to describe the same corrected tape.
struct CorrectionCase {
    const char* name;
    std::vector<std::string> options;  // /quiet /edit and a log are added
    std::string keys;
    std::string rows;   // the screen
    // The last key matters too: the log's closing line shows the operator still pending, and that
    // line is compared as well. ChangedAmount therefore ends in "+" here, just as its corrected
    // tape does.
    std::string typed;  // the corrected tape's keys, typed straight through
    // Counted from 1 in the tape as first typed, and also the place in the typed run's rows from
    // which the comparison starts.
    size_t line;        // the line the marker names; 0: no marker
};

class CorrectionTest : public ::testing::TestWithParam<CorrectionCase> {
  protected:
    TemporaryFolder temporary{"tally-edit"};

    // The options come by value, so the two added here do not reach the case's own list. With
    // /quiet the screen holds the rows alone, while the log still gets its closing line.
    ProgramOutcome run(std::vector<std::string> options, const std::string& keys,
                       const std::string& log) {
        options.push_back("/quiet");
        options.push_back("/log=" + log);
        return runTally(options, keys);
    }
};

TEST_P(CorrectionTest, ShowsAndLogsTheCorrectedRows) {
    const CorrectionCase& test = GetParam();
    std::vector<std::string> options = test.options;
    // Added to the copy only: the typed run below uses test.options, so its rows come from plain
    // typing and owe nothing to the editing code.
    options.push_back("/edit");
    const ProgramOutcome corrected = run(options, test.keys, temporary.file("edit.log"));
    ASSERT_EQ(corrected.status, 0) << corrected.errors;
    EXPECT_EQ(corrected.output, test.rows);

    const ProgramOutcome typed = run(test.options, test.typed, temporary.file("typed.log"));
    ASSERT_EQ(typed.status, 0) << typed.errors;
    const std::string log = readFile(temporary.file("edit.log"));
    const std::string typedLog = readFile(temporary.file("typed.log"));
    // The check takes the tape's options but /adding, whose rows the log shows.
    std::vector<std::string> checking = {"/check=" + temporary.file("edit.log")};
    for (const std::string& option : test.options)
        if (option != "/adding") checking.push_back(option);
    // The log checked here holds the old rows, the marker and the rows shown again. Status 0 asks
    // that both stretches compute, the old rows with their old amounts and the new ones going on
    // from the row above the corrected line.
    const ProgramOutcome checked = runTally(checking, "");
    EXPECT_EQ(checked.status, 0) << checked.output << checked.errors;
    // With nothing changed, a visit must leave no trace: screen and log equal those of the typed
    // run as a whole, closing line included.
    if (test.line == 0) {
        EXPECT_EQ(corrected.output, typed.output);
        EXPECT_EQ(log, typedLog);
        return;
    }
    const std::string marker = "-- corrected from line " + std::to_string(test.line) + " --";
    const std::vector<std::string> shown = splitLines(corrected.output, "\n");
    const auto at = std::find(shown.begin(), shown.end(), marker);
    // Stops the test when no marker was shown, since the position and the head taken below mean
    // something only if at points at a row.
    ASSERT_NE(at, shown.end());
    // The number of rows shown before the marker, 3 in ChangedAmount. It serves for the log as
    // well, because each screen row has one line there and the log starts with no heading.
    const auto before = static_cast<size_t>(at - shown.begin());
    const std::vector<std::string> head(shown.begin(), at);
    EXPECT_EQ(shown, head + std::vector<std::string>{marker} +
                         from(splitLines(typed.output, "\n"), test.line - 1));
    // The log keeps every row it had, then the same marker and rows in its
    // own layout, and its closing line.
    const std::vector<std::string> logged = splitLines(log, "\r\n");
    const std::vector<std::string> loggedHead(logged.begin(),
                                              logged.begin() + static_cast<std::ptrdiff_t>(before));
    // The typed log ends with its closing line, so from() carries that line along and the pending
    // operator on it must match too.
    EXPECT_EQ(logged, loggedHead + std::vector<std::string>{marker} +
                          from(splitLines(typedLog, "\r\n"), test.line - 1));
}

// /adding turns on the desk keys such as T, G and #, and /fix=a reads digits typed without a
// separator as cents: 1250 becomes 12.50.
const std::vector<std::string> AddMode = {"/adding", "/fix=a"};

const CorrectionCase correctionCases[] = {
    {"ChangedAmount",
     {},
     "12.5+7.25+3.1+" + Up + Up + "8\r" + Escape,
     "           12.5      = 12.5\n"
     "+           7.25     = 19.75\n"
     "+           3.1      = 22.85\n"
     "-- corrected from line 2 --\n"
     "+           8        = 20.5\n"
     "+           3.1      = 23.6\n",
     "12.5+8+3.1+",
     2},
    // Down past the last row leaves, and the tape goes on with "+" pending.
    {"ChangedOperator",
     {},
     "10+4+2+" + Up + Up + "*" + End + Down + "1\r",
     "           10        = 10\n"
     "+           4        = 14\n"
     "+           2        = 16\n"
     "-- corrected from line 2 --\n"
     "*           4        = 40\n"
     "+           2        = 42\n"
     "+           1        = 43\n",
     "10*4+2+1\r",
     2},
    {"PercentMarkPutAndTaken",
     {},
     "200+15+1+50%" + Up + Up + Up + "%" + Down + Down + "%" + Escape,
     "          200        = 200\n"
     "+          15        = 215\n"
     "+           1        = 216\n"
     "+          50%       = 324\n"
     "-- corrected from line 2 --\n"
     "+          15%       = 230\n"
     "+           1        = 231\n"
     "+          50        = 281\n",
     "200+15%+1+50\r",
     2},
    {"RemovedRow",
     {},
     "1+2+3+" + Up + Up + Delete + Escape,
     "            1        = 1\n"
     "+           2        = 3\n"
     "+           3        = 6\n"
     "-- corrected from line 2 --\n"
     "+           3        = 4\n",
     "1+3+",
     2},
    // The first row's blank operator goes to the next, which starts anew.
    {"RemovedFirstRow",
     {},
     "10*3+2+" + Up + Home + Delete + Escape,
     "           10        = 10\n"
     "*           3        = 30\n"
     "+           2        = 32\n"
     "-- corrected from line 1 --\n"
     "            3        = 3\n"
     "+           2        = 5\n",
     "3+2+",
     1},
    {"TwoRowsInOneVisit",
     {},
     "1+2+3+4+" + Up + "40\r" + Up + Up + "20\r" + Escape,
     "            1        = 1\n"
     "+           2        = 3\n"
     "+           3        = 6\n"
     "+           4        = 10\n"
     "-- corrected from line 2 --\n"
     "+          20        = 21\n"
     "+           3        = 24\n"
     "+          40        = 64\n",
     "1+20+3+40+",
     2},
    // Moving, an amount dropped with ESC, an operator a desk row cannot
    // take: nothing changed, nothing is shown again.
    {"VisitWithoutChange",
     {"/adding"},
     "1+2+T" + Up + PageUp + Home + PageDown + End + Up + "9" + Escape + Down + "*" + Down + "3\r",
     "            1        = 1\n"
     "+           2        = 3\n"
     "T           2 items  = 3\n"
     "            3        = 3\n",
     "1+2+T3\r",
     0},
    {"TotalsAndGrandTotalBelow", AddMode, "1250+725+T310+G" + Up + Up + Up + Up + "1000\r" + Escape,
     "           12.50     = 12.50\n"
     "+           7.25     = 19.75\n"
     "T           2 items  = 19.75\n"
     "            3.10     = 3.10\n"
     "G           1 total  = 19.75\n"
     "-- corrected from line 2 --\n"
     "+          10.00     = 22.50\n"
     "T           2 items  = 22.50\n"
     "            3.10     = 3.10\n"
     "G           1 total  = 22.50\n",
     "1250+1000+T310+G", 2},
    // Without the total the next amount adds up with the ones before it.
    {"RemovedTotal", AddMode, "1250+T725+T" + Up + Up + Up + Delete + Escape,
     "           12.50     = 12.50\n"
     "T           1 item   = 12.50\n"
     "            7.25     = 7.25\n"
     "T           1 item   = 7.25\n"
     "-- corrected from line 2 --\n"
     "+           7.25     = 19.75\n"
     "T           2 items  = 19.75\n",
     "1250+725+T", 2},
    {"AmountsInCents",
     {"/fix=a"},
     "1250+725*2+" + Up + Up + "5\r" + Down + "3\r" + Escape,
     "           12.50     = 12.50\n"
     "+           7.25     = 19.75\n"
     "*           2        = 39.50\n"
     "-- corrected from line 2 --\n"
     "+           0.05     = 12.55\n"
     "*           3        = 37.65\n",
     "1250+5*3+",
     2},
    {"ReferenceNumber", AddMode, "2512#1250+" + Up + Up + "2513\r" + Escape,
     "#        2512\n"
     "           12.50     = 12.50\n"
     "-- corrected from line 1 --\n"
     "#        2513\n"
     "           12.50     = 12.50\n",
     "2513#1250+", 1},
    {"WideResults",
     {"/wide"},
     "9999999999*9999999999*9999999999*9999999999*9999999999*9999999999*" + Up + Home + "9\r" +
         Escape,
     "   9999999999        = 9999999999\n"
     "*  9999999999        = 99999999980000000001\n"
     "*  9999999999        = 999999999700000000029999999999\n"
     "*  9999999999        = 9999999996000000000599999999960000000001\n"
     "*  9999999999        = 99999999950000000009999999999000000000049999999999\n"
     "*  9999999999        = 999999999400000000149999999980000000001499999999940000000001\n"
     "-- corrected from line 1 --\n"
     "            9        = 9\n"
     "*  9999999999        = 89999999991\n"
     "*  9999999999        = 899999999820000000009\n"
     "*  9999999999        = 8999999997300000000269999999991\n"
     "*  9999999999        = 89999999964000000005399999999640000000009\n"
     "*  9999999999        = 899999999550000000089999999991000000000449999999991\n",
     "9*9999999999*9999999999*9999999999*9999999999*9999999999*",
     1},
};

// The case names become test names, so each must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Keys, CorrectionTest, ::testing::ValuesIn(correctionCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The log of a correction, byte for byte: nothing before the marker is
// rewritten.
TEST(CorrectionLog, AppendsTheMarkerAndRows) {
    TemporaryFolder temporary{"tally-edit"};
    const std::string log = temporary.file("tape.log");
    const ProgramOutcome outcome =
        runTally({"/quiet", "/edit", "/log=" + log}, "12.5+7.25+3.1+" + Up + Up + "8\r" + Escape);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // The whole file is compared, so the rows with 19.75 and 22.85 must still stand above the
    // marker although they no longer hold. Log lines end in CR LF, and the closing line carries
    // the "+" left pending after 3.1.
    EXPECT_EQ(readFile(log),
              "          12.5      = 12.5\r\n"
              "+          7.25     = 19.75\r\n"
              "+          3.1      = 22.85\r\n"
              "-- corrected from line 2 --\r\n"
              "+          8        = 20.5\r\n"
              "+          3.1      = 23.6\r\n"
              "+                   = Goodbye\r\n");
}

// Without /edit the cursor keys stay ignored: the same bytes as without them.
TEST(WithoutEdit, CursorKeysChangeNothing) {
    // Delete falls in the middle of 7.25 on purpose: its sequence contains a 3, which would turn
    // the amount into 73.25 if only part of the sequence were ignored. The other keys come before
    // the first amount and on empty entries.
    const std::string keys = Up + "12.5+" + Up + Home + "7" + Delete + ".25+" + Up + "8\r";
    const ProgramOutcome plain = runTally({}, "12.5+7.25+8\r");
    const ProgramOutcome withKeys = runTally({}, keys);
    EXPECT_EQ(withKeys.status, 0);
    // Neither run has /quiet, so the instructions and the closing row are compared along with the
    // tape.
    EXPECT_EQ(withKeys.output, plain.output);
}

}  // namespace
