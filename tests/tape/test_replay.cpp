// The tape engine on its own, with no console and no file: lines completed
// as the keyboard gives them, and saved lines replayed and compared.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apm/apm.h"
#include "tape/logline.h"
#include "tape/replay.h"
#include "tape/tape.h"
#include "tape/text.h"

namespace {

// One line as the keyboard gives it: the operand text (the sign byte and the
// typed characters) and the key that ended it.
struct Keyed {
    // Empty when the key was pressed with nothing typed; runLines then treats the line as a bare
    // operator key instead of completing it.
    std::string operand;
    char key;
};

// The tape's rows after each line: the result text, or the message shown.
std::vector<std::string> runLines(const std::vector<Keyed>& lines, TapeSettings settings = {}) {
    // Every call builds a fresh engine, so no running result or pending operator carries over from
    // one test to the next.
    TapeEngine tape;
    tape.settings = settings;
    std::vector<std::string> shown;
    // A failed setup comes back as one odd row that no expected list holds, so the comparison
    // fails with a readable cause.
    if (!createTapeValues(tape)) return {"<no values>"};
    char buffer[TextBufferSize];
    for (const Keyed& line : lines) {
        // A bare operator key completes no line and adds no row, so the list returned can be
        // shorter than the lines given.
        if (line.operand.empty()) {
            takeOperatorKey(tape, static_cast<unsigned char>(line.key));
            continue;
        }
        // The code from reading is not checked here but handed on to completeTapeLine, whose
        // outcome decides what is recorded.
        const int16_t read = readTapeOperand(tape, line.operand.c_str());
        const LineResult result =
            completeTapeLine(tape, read, static_cast<unsigned char>(line.key), buffer);
        // The text is copied by its length and before the next line is run, because the same
        // buffer is handed to every completed line.
        if (result.outcome == LineOutcome::Result) {
            shown.emplace_back(result.text, result.length);
        } else if (result.outcome == LineOutcome::Failed) {
            // Messages are measured up to their dollar sign, so the recorded row is the bare text,
            // such as DIV BY ZERO.
            shown.emplace_back(failureMessage(result.code),
                               dollarLength(failureMessage(result.code)));
        } else {
            shown.emplace_back("INTERNAL ERROR");
        }
    }
    // The engine's values are disposed of before the garbage collection, so that their storage is
    // no longer held when it runs.
    disposeTapeValues(tape);
    apmGarbageCollect();
    return shown;
}

// One row of the table below. An empty settings initializer keeps the defaults, and shown has one
// entry for each line whose operand is not empty.
struct EngineCase {
    const char* name;
    std::vector<Keyed> lines;
    TapeSettings settings;
    std::vector<std::string> shown;
};

class TapeEngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(TapeEngineTest, ShowsTheRunningResults) {
    EXPECT_EQ(runLines(GetParam().lines, GetParam().settings), GetParam().shown);
}

// The key ending a line sets the operator for the next. 200 + 15% adds 30 and gives 230, while 50
// * 8% is 50 * 0.08 = 4. A percent line ends its calculation, so the 1 after 230 shows 1. After 7
// / 0 the result is still 7 but the + was taken, hence 8. With no places -5 / 2 = -2.5 becomes -3.
// In the last case * replaces the pending +, so 6 and 7 make 42, not 13.
const EngineCase engineCases[] = {
    {"PendingOperatorAppliesToTheNextOperand",
     {{" 30", '*'}, {" 12", '+'}, {" 0.5", ' '}},
     {},
     {"30", "360", "360.5"}},
    {"PercentAfterPlusTakesAShareOfTheRunningResult",
     {{" 200", '+'}, {" 15", '%'}, {" 1", '+'}},
     {},
     {"200", "230", "1"}},
    {"PercentAfterTimesIsAHundredth", {{" 50", '*'}, {" 8", '%'}}, {}, {"50", "4"}},
    {"DivisionByZeroKeepsTheRunningResult",
     {{" 7", '/'}, {" 0", '+'}, {" 1", ' '}},
     {},
     {"7", "DIV BY ZERO", "8"}},
    {"QuotientToThePlacesSet", {{" 2", '/'}, {" 3", ' '}}, {3, false, '.'}, {"2", "0.667"}},
    {"QuotientToNoPlacesRoundsHalvesAway",
     {{"-5", '/'}, {" 2", ' '}},
     {0, false, '.'},
     {"-5", "-3"}},
    {"PowerOfTheRunningResult", {{" 2", '^'}, {" 10", ' '}}, {}, {"2", "1024"}},
    {"CommaSeparatorInAndOut", {{" 1,5", '+'}, {" 1,25", ' '}}, {20, false, ','}, {"1,5", "2,75"}},
    {"OperatorKeyOnAnEmptyOperandChangesThePending",
     {{" 6", '+'}, {"", '*'}, {" 7", ' '}},
     {},
     {"6", "42"}},
};

// The name field becomes part of the test's name, so it must be unique in the table and hold only
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Lines, TapeEngineTest, ::testing::ValuesIn(engineCases),
                         [](const auto& row) { return std::string(row.param.name); });

// (10^10 - 1)^n, the running result after n lines of 9999999999 "*".
std::string powerOfNines(unsigned long n) {
    // Built from text and raised in whole-number arithmetic, the expected value is exact and does
    // not depend on the engine being tested.
    mpz_class nines("9999999999");
    mpz_class power;
    // The power function belongs to GMP's C interface, so the raw mpz_t inside each object is
    // passed.
    mpz_pow_ui(power.get_mpz_t(), nines.get_mpz_t(), n);
    return power.get_str();
}

// Six lines make a result of 60 digits: cut to 53 and "..." on the tape,
// whole with the tape wide.
TEST(TapeEngineLongResults, CutAt56CharactersUnlessWide) {
    // The first line just enters the number and each * applies to the line after it, so line n
    // shows the nth power.
    const std::vector<Keyed> lines(6, Keyed{" 9999999999", '*'});
    const std::string whole = powerOfNines(6);
    // The cut expected below relies on this length: 60 digits are over the limit of 56, while the
    // fifth power has 50 and must appear whole.
    ASSERT_EQ(whole.size(), 60u);
    std::vector<std::string> cut = runLines(lines);
    // Stops the test before an index past the end if a line gave no row.
    ASSERT_EQ(cut.size(), 6u);
    EXPECT_EQ(cut[4], powerOfNines(5));
    // 53 digits and three dots fill exactly 56 characters.
    EXPECT_EQ(cut[5], whole.substr(0, 53) + "...");
    const std::vector<std::string> wide = runLines(lines, {DefaultPlaces, true, '.'});
    ASSERT_EQ(wide.size(), 6u);
    EXPECT_EQ(wide[5], whole);
}

// ---- Replay ----

// A saved line as the tape writes it.
std::string logLine(char pending, const std::string& operand, bool percent,
                    const std::string& result, char separator = '.') {
    // The formatted start is taken by the length returned, not as a terminated string. The result
    // is appended unchecked, so tests can pass a wrong one, an empty one for a failed line, or one
    // with a tab and a note behind it.
    char start[LogLineStartSize];
    const std::string text = operand + std::string(1, '\0');
    const size_t n = formatLogLineStart(start, pending, text.c_str(), separator, percent);
    return std::string(start, n) + result;
}

// What is kept of a replay once it has ended. There is one outcome per line replayed, but an entry
// in differences only for lines that differ, so the two lists do not share indexes.
struct Replayed {
    std::vector<ReplayOutcome> outcomes;
    std::vector<std::string> differences;  // "logged R1, computes R2"
    uint64_t lines = 0;
    uint64_t differing = 0;
};

Replayed replayAll(const std::vector<std::string>& lines, TapeSettings settings = {}) {
    // The object outlives the call and serves every log, so startReplay has to clear what the
    // previous one left, counts included.
    static TapeReplay replay;
    Replayed out;
    // A failed start returns no outcomes, which matches none of the expected lists.
    if (!startReplay(replay, settings)) return out;
    for (const std::string& line : lines) {
        const ReplayStep step = replayLogLine(replay, line);
        out.outcomes.push_back(step.outcome);
        // Both texts are copied into a new string here, before the next line is replayed.
        if (step.outcome == ReplayOutcome::Differs)
            out.differences.push_back("logged " + std::string(step.logged) + ", computes " +
                                      std::string(step.computed));
        // The refused line is recorded first, so it is the last outcome and nothing after it is
        // replayed.
        if (step.outcome == ReplayOutcome::Refused) break;
    }
    // The counts are read before the replay is ended.
    out.lines = replay.lines;
    out.differing = replay.differing;
    endReplay(replay);
    apmGarbageCollect();
    return out;
}

using O = ReplayOutcome;

// 12 + 3 is 15, and 2% of that is 0.3. The percent ended the calculation, so the next line opens
// with a blank operator and gives 1. A failed line is logged with an empty result, which agrees
// with the division by zero. The closing line is not counted, leaving 5 lines.
TEST(TapeReplay, AgreesWithWhatTheTapeWrote) {
    const Replayed r =
        replayAll({logLine(' ', " 12", false, "12"), logLine('+', " 3", false, "15"),
                   logLine('*', " 2", true, "0.3"), logLine(' ', " 1", false, "1"),
                   logLine('/', " 0", false, ""), logLine(' ', " ", false, "Goodbye")});
    EXPECT_EQ(r.outcomes,
              (std::vector<O>{O::Agrees, O::Agrees, O::Agrees, O::Agrees, O::Agrees, O::Closing}));
    EXPECT_EQ(r.lines, 5u);
    EXPECT_EQ(r.differing, 0u);
}

// After the wrong 16 the replay goes on from its own 15, so + 1 logged as 16 agrees; going on from
// the logged value would give 17. One wrong row therefore does not spoil those below it. A result
// logged where the division fails is set against the message.
TEST(TapeReplay, NamesBothResultsOfALineThatDiffers) {
    const Replayed r = replayAll({logLine(' ', " 12", false, "12"), logLine('+', " 3", false, "16"),
                                  logLine('+', " 1", false, "16"), logLine('/', " 0", false, "7")});
    EXPECT_EQ(r.outcomes, (std::vector<O>{O::Agrees, O::Differs, O::Agrees, O::Differs}));
    EXPECT_EQ(r.differences, (std::vector<std::string>{"logged 16, computes 15",
                                                       "logged 7, computes DIV BY ZERO"}));
    EXPECT_EQ(r.differing, 2u);
}

// A correction: the rows after its marker are the tape's from the line it
// names, each checked against the tape computed again from the row before.
TEST(TapeReplay, ACorrectionRewindsToTheLineItNames) {
    const Replayed r =
        replayAll({logLine(' ', " 12.5", false, "12.5"), logLine('+', " 7.25", false, "19.75"),
                   logLine('+', " 3.1", false, "22.85"), "-- corrected from line 2 --",
                   logLine('+', " 8", false, "20.5"), logLine('+', " 3.1", false, "23.6"),
                   logLine('*', " 2", false, "47.2"), "-- corrected from line 1 --",
                   logLine(' ', " 1", false, "1"), logLine('+', " 8", false, "9"),
                   logLine('+', " 3.1", false, "12.1")});
    EXPECT_EQ(r.outcomes,
              (std::vector<O>{O::Agrees, O::Agrees, O::Agrees, O::Corrected, O::Agrees, O::Agrees,
                              O::Agrees, O::Corrected, O::Agrees, O::Agrees, O::Agrees}));
    EXPECT_EQ(r.differing, 0u);
}

// A row shown again but changed by hand differs from the tape computed
// again; one that kept the old result is named too.
TEST(TapeReplay, ARowOfACorrectionEditedByHandDiffers) {
    // Rewound to 10, * 4 gives 40, so + 2 makes 42. The last row still has the 16 from before the
    // correction and is the one reported.
    const Replayed r =
        replayAll({logLine(' ', " 10", false, "10"), logLine('+', " 4", false, "14"),
                   logLine('+', " 2", false, "16"), "-- corrected from line 2 --",
                   logLine('*', " 4", false, "40"), logLine('+', " 2", false, "16")});
    EXPECT_EQ(r.differences, (std::vector<std::string>{"logged 16, computes 42"}));
}

// Rows removed by a correction are gone: a second marker can name only
// the rows the tape has since.
TEST(TapeReplay, AMarkerThatNamesNoRowOfItsTapeIsNoTapeLine) {
    const std::string one = logLine(' ', " 1", false, "1");
    const std::string two = logLine('+', " 2", false, "3");
    const std::string closing = logLine('+', " ", false, "Goodbye");
    const std::vector<std::vector<std::string>> logs = {
        {"-- corrected from line 1 --"},
        {one, two, "-- corrected from line 3 --"},
        {one, two, "-- corrected from line 2 --", "-- corrected from line 2 --"},
        {one, two, closing, "-- corrected from line 1 --"},
        {one, "-- corrected from line 0 --"},
        {one, "-- corrected from line 01 --"},
        {one, "-- corrected from line 99999999999999999999 --"},
    };
    for (const std::vector<std::string>& log : logs) {
        SCOPED_TRACE(log.back() + " after " + std::to_string(log.size() - 1) + " lines");
        const Replayed r = replayAll(log);
        // Calling back() on an empty list is undefined, and the list is empty if the replay could
        // not start.
        ASSERT_FALSE(r.outcomes.empty());
        EXPECT_EQ(r.outcomes.back(), O::Refused);
    }
    // The same marker passes while its row exists, which shows that the refusals above come from
    // the number and not from the form of the line.
    EXPECT_EQ(replayAll({one, two, "-- corrected from line 2 --"}).outcomes.back(), O::Corrected);
}

// If the 5 were carried over the closing line, the last line would compute 7 and differ.
TEST(TapeReplay, ATapeAfterAClosingLineStartsFromZero) {
    const Replayed r =
        replayAll({logLine(' ', " 5", false, "5"), logLine('+', " ", false, "Goodbye"),
                   logLine('+', " 2", false, "2")});
    EXPECT_EQ(r.outcomes, (std::vector<O>{O::Agrees, O::Closing, O::Agrees}));
}

// The comma in the first line settles the separator. In the second log a point follows, and the
// line is refused rather than compared.
TEST(TapeReplay, LearnsTheLogsSeparatorAndRefusesASecondOne) {
    const Replayed comma =
        replayAll({logLine(' ', " 1,5", false, "1,5", ','), logLine('+', " 1", false, "2,5", ',')});
    EXPECT_EQ(comma.outcomes, (std::vector<O>{O::Agrees, O::Agrees}));
    const Replayed mixed =
        replayAll({logLine(' ', " 1,5", false, "1,5", ','), logLine('+', " 1.5", false, "3.0")});
    EXPECT_EQ(mixed.outcomes, (std::vector<O>{O::Agrees, O::Refused}));
}

// A log continued under another separator: each closing line starts a tape
// that learns its own, and within a tape a second one is still refused.
TEST(TapeReplay, EachTapeLearnsItsOwnSeparator) {
    const std::string closing = logLine(' ', " ", false, "Goodbye");
    // In the third tape + 2 holds no separator and settles nothing, so the comma in the next line
    // is still accepted. The last tape has settled on a point with 1.5, so its comma is refused.
    const Replayed r = replayAll(
        {logLine(' ', " 1,5", false, "1,5", ','), closing, logLine('+', " 1.25", false, "1.25"),
         closing, logLine('+', " 2", false, "2"), logLine('+', " ,5", false, "2,5", ','), closing,
         logLine('+', " 1.5", false, "1.5"), logLine('+', " 1,5", false, "3,0", ',')});
    EXPECT_EQ(r.outcomes, (std::vector<O>{O::Agrees, O::Closing, O::Agrees, O::Closing, O::Agrees,
                                          O::Agrees, O::Closing, O::Agrees, O::Refused}));
}

// Notes take no part in the comparison, and a title computes nothing: the
// tape goes on from the line before it. A title after a closing line opens
// the next tape, which starts from 0.
TEST(TapeReplay, NotesAreIgnoredAndTitlesComputeNothing) {
    // The tab ends the result, so 16 is compared without its note and differs from 15. The failed
    // division has a note but an empty result, and agrees. The tape then goes on from 15 to 16.
    const Replayed r = replayAll(
        {"\tMarch", logLine(' ', " 12", false, "12\tRent"), logLine('+', " 3", false, "16\tgas"),
         "\tApril", logLine('/', " 0", false, "\tzero"), logLine('+', " 1", false, "16"),
         logLine(' ', " ", false, "Goodbye\tend"), "\tMay", logLine('+', " 2", false, "2")});
    EXPECT_EQ(r.outcomes, (std::vector<O>{O::Title, O::Agrees, O::Differs, O::Title, O::Agrees,
                                          O::Agrees, O::Closing, O::Title, O::Agrees}));
    EXPECT_EQ(r.differences, (std::vector<std::string>{"logged 16, computes 15"}));
    // The five are the lines with an operand: 12, 3, 0, 1 and the 2 of the next tape. Titles and
    // the closing line are not counted.
    EXPECT_EQ(r.lines, 5u);
}

// ---- The last line of a file that ends inside it ----

struct CutReplayCase {
    const char* name;
    // A last line that could still grow into a marker is left out, one that is whole is obeyed
    // even without its line end, and one that no marker begins with, such as a number followed by
    // x, is refused.
    std::string last;  // after " 12 = 12"
    // An empty result means different things by operand. After / 7 a result is still to come, so
    // the line is left out; after / 0 nothing more is due, so it agrees.
    ReplayOutcome outcome;
    // Expected true where the text matches but stops early: 1.714 begins 1.71428571428571428571,
    // while 1.715 does not and simply differs. A tab shows that the result was complete, so 1.7
    // before a note differs although it is a beginning too.
    bool cut;
    // Stays at 1 when the last line is left out, refused, a closing line or a marker.
    uint64_t lines;  // counted with the first
};

class CutReplayTest : public ::testing::TestWithParam<CutReplayCase> {};

TEST_P(CutReplayTest, ComparedAsFarAsItGoes) {
    const CutReplayCase& c = GetParam();
    static TapeReplay replay;
    ASSERT_TRUE(startReplay(replay, {}));
    // Gives the cut line a running result of 12 to work on, and a first row for a marker to name.
    EXPECT_EQ(replayLogLine(replay, logLine(' ', " 12", false, "12")).outcome, O::Agrees);
    const ReplayStep step = replayCutLogLine(replay, c.last);
    EXPECT_EQ(step.outcome, c.outcome);
    EXPECT_EQ(step.cut, c.cut);
    EXPECT_EQ(replay.lines, c.lines);
    // The first line agrees, so the count can only come from the last one.
    EXPECT_EQ(replay.differing, c.outcome == O::Differs ? 1u : 0u);
    endReplay(replay);
    apmGarbageCollect();
}

// 12 / 7 = 1.71428571428571428571
const CutReplayCase cutReplayCases[] = {
    {"LacksOnlyItsLineEnd", logLine('/', " 7", false, "1.71428571428571428571"), O::Agrees, false,
     2},
    {"ChangedResult", logLine('/', " 7", false, "1.71428571428571428572"), O::Differs, false, 2},
    {"StopsInsideItsResult", logLine('/', " 7", false, "1.714"), O::Agrees, true, 2},
    {"StopsInsideAChangedResult", logLine('/', " 7", false, "1.715"), O::Differs, false, 2},
    {"StopsWhereItsResultBegins", logLine('/', " 7", false, ""), O::LeftOut, false, 1},
    {"StopsBeforeItsResult", logLine('/', " 7", false, "").substr(0, 9), O::LeftOut, false, 1},
    {"FailedLineLacksOnlyItsLineEnd", logLine('/', " 0", false, ""), O::Agrees, false, 2},
    {"StopsInsideTheMessage", logLine('/', " 0", false, "DIV B"), O::Agrees, true, 2},
    {"StopsInsideAnotherMessage", logLine('/', " 0", false, "OUT"), O::Differs, false, 2},
    {"StopsInsideTheClosingWord", logLine(' ', " ", false, "Goo"), O::Closing, true, 1},
    {"WholeClosingLine", logLine(' ', " ", false, "Goodbye"), O::Closing, false, 1},
    {"NoTapeLine", "+ 12", O::Refused, false, 1},
    {"StopsInsideItsNote", logLine('/', " 7", false, "1.71428571428571428571\tRe"), O::Agrees,
     false, 2},
    {"ChangedResultBeforeItsNote", logLine('/', " 7", false, "1.7\tRe"), O::Differs, false, 2},
    {"StopsInsideAMarker", "-- corr", O::LeftOut, false, 1},
    {"StopsInsideAMarkersNumber", "-- corrected from line 1", O::LeftOut, false, 1},
    {"StopsInsideAMarkersEnd", "-- corrected from line 1 -", O::LeftOut, false, 1},
    {"MarkerLacksOnlyItsLineEnd", "-- corrected from line 1 --", O::Corrected, false, 1},
    {"NoMarker", "-- corrected from line 1x", O::Refused, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Lines, CutReplayTest, ::testing::ValuesIn(cutReplayCases),
                         [](const auto& row) { return std::string(row.param.name); });

// One line ends in a control byte, the other is plain text that does not have the form of a tape
// line. Both are refused as the first line of a log.
TEST(TapeReplay, RefusesBinaryAndForeignLines) {
    EXPECT_EQ(replayAll({std::string("+ 1\x01")}).outcomes, (std::vector<O>{O::Refused}));
    EXPECT_EQ(replayAll({"hello"}).outcomes, (std::vector<O>{O::Refused}));
}

TEST(TapeReplay, ResultsFollowThePlacesAndWidthGiven) {
    // 2 / 3 is 0.67 at two places, so the same saved line agrees under that setting and differs
    // under the default places. The replay computes with the settings given to it and does not
    // take the places from the log.
    const std::string line2 = logLine('/', " 3", false, "0.67");
    EXPECT_EQ(replayAll({logLine(' ', " 2", false, "2"), line2}, {2, false, '.'}).outcomes,
              (std::vector<O>{O::Agrees, O::Agrees}));
    EXPECT_EQ(replayAll({logLine(' ', " 2", false, "2"), line2}).outcomes,
              (std::vector<O>{O::Agrees, O::Differs}));
}

TEST(DriverHelpers, LocalizeResult) {
    // The zero byte inside the array marks the end of the result. It becomes the dollar sign, so
    // six characters are compared: the five of the number and that sign.
    char text[] = "-12.5\0xx";
    localizeResult(text, ',');
    EXPECT_EQ(std::string(text, 6), "-12,5$");
    char plain[] = "42";
    localizeResult(plain, ',');
    // The sign takes the place of the terminating zero, so the array is no longer a C string and
    // its size has to be given.
    EXPECT_EQ(std::string(plain, sizeof plain), "42$");
}

TEST(DriverHelpers, DollarLength) {
    EXPECT_EQ(dollarLength("$"), 0);
    EXPECT_EQ(dollarLength("= $"), 2);
    // Counting stops at the first dollar sign, so the text and the second sign after it do not
    // matter.
    EXPECT_EQ(dollarLength("12.36$ignored$"), 5);
}

}  // namespace
