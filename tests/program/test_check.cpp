// tally /check=FILE: logs made by the real program through a pipe are re-run
// and compared; edited, cut and foreign files; files that are no tape log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "frontend/tally.h"
#include "support/fake_system.h"
#include "support/files.h"
#include "support/locales.h"
#include "support/program.h"

namespace {

// The lines of a log, each with its CR LF.
std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < log.size();) {
        const size_t end = log.find('\n', start);
        const size_t next = end == std::string::npos ? log.size() : end + 1;
        lines.push_back(log.substr(start, next - start));
        start = next;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

class CheckTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.empty()); }

    // The program with its keys through a pipe and its two outputs apart, in
    // the C locale unless `environment` says otherwise.
    ProgramOutcome run(const std::vector<std::string>& arguments, const std::string& keys = "",
                       const std::vector<std::string>& environment = {"LC_ALL=C"}) {
        return runProgram({TALLY_BINARY, arguments, environment, ErrorOutput::Apart}, keys,
                          std::chrono::seconds(120));
    }

    // The log the program writes for these keys (ESC is added).
    std::string makeLog(const std::string& name, const std::string& keys,
                        std::vector<std::string> options = {},
                        const std::vector<std::string>& environment = {"LC_ALL=C"}) {
        const std::string path = temporary.file(name);
        options.push_back("/log=" + path);
        const ProgramOutcome made = run(options, keys + "\x1b", environment);
        EXPECT_EQ(made.status, 0) << made.output << made.errors;
        return path;
    }

    ProgramOutcome check(const std::string& path, std::vector<std::string> options = {}) {
        options.push_back("/check=" + path);
        return run(options);
    }

    TemporaryFolder temporary{"tally-check"};
    const std::string folder = temporary.path();
};

std::string agreeing(const std::string& path, size_t lines) {
    return path + ": " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
           ", all agree\n";
}

// ---- Random tapes ----

// Keys of a tape that reaches every operator, "%" (after an operand and on
// an empty one), the sign key, decimals, both separator keys, powers with
// negative and huge exponents (past the digit limit), and division by zero.
std::string randomKeys(std::mt19937& random, int lines) {
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random));
        return text;
    };
    auto between = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const std::string operators = "+-*/^%\r";
    std::string keys;
    char previous = '\r';
    for (int line = 0; line < lines; ++line) {
        if (chance(8))
            keys += operators[static_cast<size_t>(between(0, 6))];  // on an empty operand
        std::string operand;
        if (previous == '^') {
            operand = chance(10) ? digits(10) : std::to_string(between(0, 12));
        } else if (previous == '/' && chance(20)) {
            operand = "0";
        } else {
            operand = chance(5) ? "" : digits(between(1, 10));
            if (operand.empty() || chance(50)) {
                operand += chance(50) ? '.' : ',';
                operand += digits(between(0, 6));
            }
        }
        if (chance(20)) operand.insert(0, "S");
        previous = operators[static_cast<size_t>(between(0, 6))];
        keys += operand + previous;
    }
    return keys;
}

// A different digit in place of the one at `at`.
void changeDigit(std::string& line, size_t at) {
    line[at] = line[at] == '9' ? '1' : static_cast<char>(line[at] + 1);
}

// Where a line's result begins, past the operand fields and " = ".
size_t resultStart(const std::string& line) { return line.find(" = ") + 3; }

TEST_F(CheckTest, RandomTapesAgreeAndEditsAreFound) {
    std::mt19937 random(20261222);
    int powerFailures = 0, divisionsByZero = 0;
    for (int tape = 0; tape < 24; ++tape) {
        SCOPED_TRACE("tape " + std::to_string(tape));
        const std::string log =
            makeLog("tape" + std::to_string(tape) + ".log", randomKeys(random, 70));
        const std::string written = readFile(log);
        const std::vector<std::string> lines = logLines(written);
        ASSERT_GT(lines.size(), 2u);
        const size_t calculations = lines.size() - 1;
        for (const std::string& line : lines) {
            if (line.ends_with(" = \r\n")) ++(line[0] == '^' ? powerFailures : divisionsByZero);
        }

        const ProgramOutcome asWritten = check(log);
        EXPECT_EQ(asWritten.status, 0) << asWritten.errors;
        EXPECT_EQ(asWritten.output, agreeing(log, calculations));
        EXPECT_EQ(asWritten.errors, "");
        EXPECT_EQ(readFile(log), written);

        // One digit of one result: that line alone.
        std::vector<size_t> withResultDigits, withVisibleOperand;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string result = lines[i].substr(resultStart(lines[i]));
            if (result.find_first_of("0123456789") != std::string::npos)
                withResultDigits.push_back(i);
            // An operand that is added, subtracted or taken as it is, to a
            // result that is shown whole: a changed digit must show in it.
            const char op = lines[i][0];
            const bool whole = result.size() > 2 && result.find("...") == std::string::npos;
            if ((op == ' ' || op == '+' || op == '-') && whole &&
                lines[i].find('%') == std::string::npos)
                withVisibleOperand.push_back(i);
        }
        ASSERT_FALSE(withResultDigits.empty());
        const size_t edited = withResultDigits[random() % withResultDigits.size()];
        std::vector<std::string> changed = lines;
        const size_t digit =
            changed[edited].find_first_of("0123456789", resultStart(lines[edited]));
        changeDigit(changed[edited], digit);
        ASSERT_TRUE(writeFile(log, joined(changed)));
        const std::string logged = changed[edited].substr(resultStart(lines[edited]));
        const std::string computed = lines[edited].substr(resultStart(lines[edited]));
        const ProgramOutcome oneResult = check(log);
        EXPECT_EQ(oneResult.status, 1);
        EXPECT_EQ(oneResult.output, log + ":" + std::to_string(edited + 1) + ": logged " +
                                        logged.substr(0, logged.size() - 2) + ", computes " +
                                        computed.substr(0, computed.size() - 2) + "\n" + log +
                                        ": " + std::to_string(calculations) +
                                        " lines, 1 differs\n");

        // One digit of one operand: the first line named is that one.
        if (withVisibleOperand.empty()) continue;
        const size_t operandLine = withVisibleOperand[random() % withVisibleOperand.size()];
        changed = lines;
        size_t at = changed[operandLine].find_first_of("0123456789", 2);
        ASSERT_LT(at, resultStart(lines[operandLine]));
        changeDigit(changed[operandLine], at);
        ASSERT_TRUE(writeFile(log, joined(changed)));
        const ProgramOutcome oneOperand = check(log);
        EXPECT_EQ(oneOperand.status, 1);
        EXPECT_EQ(oneOperand.output.substr(0, oneOperand.output.find(':', log.size() + 1) + 1),
                  log + ":" + std::to_string(operandLine + 1) + ":")
            << oneOperand.output;
    }
    // The tapes reached both failures.
    EXPECT_GT(powerFailures, 0);
    EXPECT_GT(divisionsByZero, 0);
}

// ---- Logs that agree, and options that change results ----

// Decimals, a cut result, "%" after an operand and on an empty one, a
// division by zero, a reciprocal power.
const std::string SampleKeys = "12+3%*2.5/0\r7/3\r%2^5S\r9999999999^6\r1,5*4%\r";

TEST_F(CheckTest, LogsThatAgree) {
    const std::string log = makeLog("sample.log", SampleKeys);
    const std::string written = readFile(log);
    std::vector<std::string> lines = logLines(written);
    const size_t calculations = lines.size() - 1;

    std::string lf = written;
    for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
    ASSERT_TRUE(writeFile(folder + "/lf.log", lf));
    EXPECT_EQ(check(folder + "/lf.log").output, agreeing(folder + "/lf.log", calculations));

    // Killed before the closing line.
    lines.pop_back();
    ASSERT_TRUE(writeFile(folder + "/killed.log", joined(lines)));
    EXPECT_EQ(check(folder + "/killed.log").output, agreeing(folder + "/killed.log", calculations));

    // Saved by an editor that trims trailing blanks: the failed line ends " =".
    std::string trimmed = written;
    for (size_t at; (at = trimmed.find(" \r\n")) != std::string::npos;) trimmed.erase(at, 1);
    ASSERT_NE(trimmed.find("/          0        =\r\n"), std::string::npos);
    ASSERT_TRUE(writeFile(folder + "/trimmed.log", trimmed));
    const ProgramOutcome trimmedCheck = check(folder + "/trimmed.log");
    EXPECT_EQ(trimmedCheck.status, 0) << trimmedCheck.errors;
    EXPECT_EQ(trimmedCheck.output, agreeing(folder + "/trimmed.log", calculations));
}

// What an editor that writes a byte-order mark saves.
const std::string ByteOrderMark = "\xEF\xBB\xBF";

// The mark before the first line is no part of it: the lines and their
// numbers are those of the file without it.
TEST_F(CheckTest, LogSavedWithAByteOrderMark) {
    const std::vector<std::string> lines = logLines(readFile(makeLog("sample.log", SampleKeys)));
    const size_t calculations = lines.size() - 1;
    const std::string marked = folder + "/marked.log";
    ASSERT_TRUE(writeFile(marked, ByteOrderMark + joined(lines)));
    const ProgramOutcome agrees = check(marked);
    EXPECT_EQ(agrees.status, 0) << agrees.errors;
    EXPECT_EQ(agrees.output, agreeing(marked, calculations));

    // The first line, whose bytes follow the mark, and a later one.
    for (size_t edited : {size_t{0}, size_t{4}}) {
        SCOPED_TRACE(edited);
        std::vector<std::string> changed = lines;
        const size_t digit =
            changed[edited].find_first_of("0123456789", resultStart(changed[edited]));
        ASSERT_NE(digit, std::string::npos);
        changeDigit(changed[edited], digit);
        ASSERT_TRUE(writeFile(marked, ByteOrderMark + joined(changed)));
        const std::string logged = changed[edited].substr(resultStart(changed[edited]));
        const std::string computed = lines[edited].substr(resultStart(lines[edited]));
        const ProgramOutcome differs = check(marked);
        EXPECT_EQ(differs.status, 1) << differs.errors;
        EXPECT_EQ(differs.output, marked + ":" + std::to_string(edited + 1) + ": logged " +
                                      logged.substr(0, logged.size() - 2) + ", computes " +
                                      computed.substr(0, computed.size() - 2) + "\n" + marked +
                                      ": " + std::to_string(calculations) + " lines, 1 differs\n");
    }

    // The mark alone is an empty file, as is nothing at all.
    for (const std::string& bytes : {std::string(), ByteOrderMark}) {
        ASSERT_TRUE(writeFile(marked, bytes));
        const ProgramOutcome empty = check(marked);
        EXPECT_EQ(empty.status, 0) << empty.errors;
        EXPECT_EQ(empty.output, agreeing(marked, 0));
    }
}

// ---- A file that ends inside its last line ----

struct CutLastLineCase {
    const char* name;
    // The sample log's lines kept before the last one, and that line's bytes.
    size_t kept;
    std::string last;
    int status;
    std::string report;   // the lines before the summary, after the file's name
    std::string summary;  // after the file's name
};

// The sample's last calculation, 1,5 * 4% = 0.06, is its twelfth line; its
// fourth, 30.9 / 0, fails.
const std::string lastCalculation = "*          4%       = ";
const std::string failedLine = "/          0        = ";

const CutLastLineCase cutLastLineCases[] = {
    {"LacksOnlyItsLineEnd", 11, lastCalculation + "0.06", 0, "", ": 12 lines, all agree"},
    {"LacksOnlyItsLineFeed", 11, lastCalculation + "0.06\r", 0, "", ": 12 lines, all agree"},
    {"ChangedResultWithoutLineEnd", 11, lastCalculation + "0.07", 1,
     ":12: logged 0.07, computes 0.06\n", ": 12 lines, 1 differs"},
    {"FailedLineWithoutLineEnd", 3, failedLine, 0, "", ": 4 lines, all agree"},
    {"TrimmedFailedLineWithoutLineEnd", 3, failedLine.substr(0, 21), 0, "", ": 4 lines, all agree"},
    {"CutInsideItsResult", 11, lastCalculation + "0.0", 0, "",
     ": 12 lines, all agree; the last line is cut"},
    {"CutInsideAChangedResult", 11, lastCalculation + "0.1", 1, ":12: logged 0.1, computes 0.06\n",
     ": 12 lines, 1 differs"},
    {"CutWhereItsResultBegins", 11, lastCalculation, 0, "",
     ": 11 lines, all agree; the last line is cut"},
    {"CutInsideItsOperand", 11, "*          ", 0, "",
     ": 11 lines, all agree; the last line is cut"},
    {"CutInsideTheClosingWord", 12, "                    = Good", 0, "",
     ": 12 lines, all agree; the last line is cut"},
    {"CutInsideACorrectionMarker", 12, "-- corrected from line 1", 0, "",
     ": 12 lines, all agree; the last line is cut"},
};

void PrintTo(const CutLastLineCase& c, std::ostream* out) { *out << c.name; }

class CutLastLineTest : public CheckTest, public ::testing::WithParamInterface<CutLastLineCase> {};

// A line is never counted as agreeing unless it was compared, as far as it
// goes; only a line that stops before its result is left out.
TEST_P(CutLastLineTest, ComparedAsFarAsItGoes) {
    const CutLastLineCase& c = GetParam();
    static const std::string sample = readFile(makeLog("sample.log", SampleKeys));
    std::vector<std::string> lines = logLines(sample);
    ASSERT_EQ(lines.size(), 13u);
    ASSERT_EQ(lines[11], lastCalculation + "0.06\r\n");
    ASSERT_EQ(lines[3], failedLine + "\r\n");
    lines.resize(c.kept);
    const std::string path = folder + "/cut.log";
    ASSERT_TRUE(writeFile(path, joined(lines) + c.last));
    const ProgramOutcome checked = check(path);
    EXPECT_EQ(checked.status, c.status) << checked.errors;
    const std::string report = c.report.empty() ? "" : path + c.report;
    EXPECT_EQ(checked.output, report + path + c.summary + "\n");
    EXPECT_EQ(checked.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Endings, CutLastLineTest, ::testing::ValuesIn(cutLastLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A log continued with /append holds a second tape, which starts again from 0.
// Corrections made with /edit check clean, in a log continued with
// /append too; a row shown again and then edited by hand is named.
TEST_F(CheckTest, CorrectedLogs) {
    const std::string up = "\x1b[A";
    const std::string home = "\x1b[H";
    const std::string leave = "\x1b[F\x1b[B";  // End, then Down past the last row
    const std::string path = makeLog(
        "edit.log", "12.5+7.25+3.1+" + up + up + "8\r" + up + home + "\x1b[3~" + leave + "*2\r",
        {"/quiet", "/edit"});
    const ProgramOutcome first = check(path);
    EXPECT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(first.output, agreeing(path, 6));
    const ProgramOutcome again =
        run({"/quiet", "/edit", "/append", "/log=" + path}, "5*3+" + up + "/" + leave + "\x1b");
    EXPECT_EQ(again.status, 0) << again.errors;
    const ProgramOutcome both = check(path);
    EXPECT_EQ(both.status, 0) << both.errors;
    EXPECT_EQ(both.output, agreeing(path, 9));

    std::vector<std::string> lines = logLines(readFile(path));
    ASSERT_EQ(lines[3], "-- corrected from line 1 --\r\n");
    ASSERT_EQ(lines[5], "+          3.1      = 11.1\r\n");
    lines[5] = "+          3.2      = 11.1\r\n";
    ASSERT_TRUE(writeFile(path, joined(lines)));
    const ProgramOutcome edited = check(path);
    EXPECT_EQ(edited.status, 1);
    // The row below goes on from the edited amount, as the tape would have.
    EXPECT_EQ(edited.output, path + ":6: logged 11.1, computes 11.2\n" + path +
                                 ":7: logged 22.2, computes 22.4\n" + path +
                                 ": 9 lines, 2 differ\n");
}

TEST_F(CheckTest, AppendedLogChecksEachTapeFromTheStart) {
    const std::string log = makeLog("day.log", "100+5\r");
    makeLog("day.log", "+7*2\r", {"/append"});
    EXPECT_EQ(logLines(readFile(log))[3], "+          7        = 7\r\n");
    const ProgramOutcome checked = check(log);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.output, log + ": 4 lines, all agree\n");
}

// ---- Logs continued with /append ----

const std::string FirstTape =
    "          12        = 12\r\n"
    "+          3        = 15\r\n";
const std::string ClosingLine = "                    = Goodbye\r\n";
// The keys "+7*2" Enter ESC: "+" on an empty operand, which a tape run on
// from the first would take as 15 + 7.
const std::string SecondTape =
    "+          7        = 7\r\n"
    "*          2        = 14\r\n" +
    ClosingLine;

struct AppendCase {
    const char* name;
    std::string before;  // the file as an earlier run left it
    std::string added;   // what comes before the new tape
    int lines;           // the calculations a check counts; -1: no tape log to check
};

const AppendCase appendCases[] = {
    {"ClosedTape", FirstTape + ClosingLine, "", 4},
    {"EmptyFile", "", "", 2},
    {"NoClosingLine", FirstTape, ClosingLine, 4},
    {"LastLineWithoutItsLineEnd", FirstTape.substr(0, FirstTape.size() - 2), "\r\n" + ClosingLine,
     4},
    {"LastLineWithoutItsLineFeed", FirstTape.substr(0, FirstTape.size() - 1), "\n" + ClosingLine,
     4},
    {"ClosingLineWithoutItsLineEnd", FirstTape + ClosingLine.substr(0, ClosingLine.size() - 2),
     "\r\n", 4},
    {"LineEndedByHandWithoutClosingLine", FirstTape.substr(0, FirstTape.size() - 2) + "\n",
     ClosingLine, 4},
    // The ended line is then a whole line that lacks its result.
    {"CutBeforeItsResult", FirstTape + "*          2", "\r\n" + ClosingLine, -1},
    // Saved by an editor that puts a byte-order mark first.
    {"MarkedClosedTape", "\xEF\xBB\xBF" + FirstTape + ClosingLine, "", 4},
    {"MarkedOneLineWithoutItsLineEnd", "\xEF\xBB\xBF" + FirstTape.substr(0, 24),
     "\r\n" + ClosingLine, 3},
    {"MarkedOneLineWithoutClosingLine", "\xEF\xBB\xBF" + FirstTape.substr(0, 26), ClosingLine, 3},
    {"MarkAlone", "\xEF\xBB\xBF", "", 2},
    {"ProseWithoutItsLineEnd", "notes", "\r\n", -1},
    {"Prose", "notes\r\n", "", -1},
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

class AppendTest : public CheckTest, public ::testing::WithParamInterface<AppendCase> {};

// The new tape never runs on from the old one: a line left without its end
// is ended, and a tape left without its closing line is closed.
TEST_P(AppendTest, NewTapeStandsApart) {
    const AppendCase& c = GetParam();
    const std::string path = folder + "/day.log";
    ASSERT_TRUE(writeFile(path, c.before));
    const ProgramOutcome appended = run({"/log=" + path, "/append", "/quiet"}, "+7*2\r\x1b");
    EXPECT_EQ(appended.status, 0) << appended.errors;
    EXPECT_EQ(readFile(path), c.before + c.added + SecondTape);
    if (c.lines < 0) return;
    const ProgramOutcome checked = check(path);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.output, agreeing(path, static_cast<size_t>(c.lines)));
}

INSTANTIATE_TEST_SUITE_P(Logs, AppendTest, ::testing::ValuesIn(appendCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Calculations in a log: every line but the closing ones.
size_t calculationLines(const std::string& log) {
    size_t count = 0;
    for (const std::string& line : logLines(log))
        count += line.find("= Goodbye") == std::string::npos;
    return count;
}

// As `| head -1` does: the first line read, then the pipe closed, so that the
// program's next write breaks it. Its log stops inside a line.
TEST_F(CheckTest, AppendAfterABrokenPipeChecks) {
    const std::string log = folder + "/day.log";
    ProgramStart start{TALLY_BINARY, {"/log=" + log}, {"LC_ALL=C"}, ErrorOutput::Apart};
    for (int i = 0; i < 30000; ++i) start.preparedInput += "1+";
    RunningProgram first = startProgram(start);
    ASSERT_GT(first.pid, 0);
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           collectAvailable(first.output, shown)) {
        usleep(1000);
    }
    close(first.output);
    first.output = -1;
    int status = 0;
    ASSERT_EQ(waitpid(first.pid, &status, 0), first.pid);
    closeEnds(first);
    ASSERT_GT(readFile(log).size(), 1000u);

    makeLog("day.log", "+7*2\r", {"/append"});
    const std::string both = readFile(log);
    const ProgramOutcome checked = check(log);
    EXPECT_EQ(checked.status, 0) << checked.errors;
    EXPECT_EQ(checked.output, agreeing(log, calculationLines(both)));
}

// Ctrl-C ends the first run at a key: its log holds no closing line.
TEST_F(CheckTest, AppendAfterCtrlCChecks) {
    const std::string log = folder + "/day.log";
    RunningProgram first =
        startProgram({TALLY_BINARY, {"/log=" + log}, {"LC_ALL=C"}, ErrorOutput::Apart});
    ASSERT_GT(first.pid, 0);
    const std::string keys = "12+3*2\r45";
    ASSERT_EQ(write(first.input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const std::string threeLines = FirstTape + "*          2        = 30\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readFile(log) != threeLines && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    ASSERT_EQ(readFile(log), threeLines);
    kill(first.pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(first.pid, &status, 0), first.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    closeEnds(first);

    makeLog("day.log", "+7*2\r", {"/append"});
    EXPECT_EQ(readFile(log), threeLines + ClosingLine + SecondTape);
    const ProgramOutcome checked = check(log);
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output, agreeing(log, 5));
}

// Each tape has its separator: a log continued under another one checks.
TEST_F(CheckTest, SeparatorsMixedAcrossAppendedTapes) {
    const std::string log = makeLog("day.log", "1,5+2\r", {"/sep=,"});
    makeLog("day.log", "+1.25\r", {"/sep=.", "/append"});
    makeLog("day.log", "+,5\r", {"/sep=,", "/append"});
    ASSERT_EQ(readFile(log),
              "           1,5      = 1,5\r\n"
              "+          2        = 3,5\r\n" +
                  ClosingLine + "+          1.25     = 1.25\r\n" + ClosingLine +
                  "+           ,5      = 0,5\r\n" + ClosingLine);
    const ProgramOutcome checked = check(log);
    EXPECT_EQ(checked.status, 0) << checked.errors;
    EXPECT_EQ(checked.output, agreeing(log, 4));
}

TEST_F(CheckTest, SeparatorComesFromTheFile) {
    const std::vector<std::string> comma = commaLocale(folder);
    ASSERT_FALSE(comma.empty()) << "localedef made no comma locale";
    const std::string log = makeLog("comma.log", SampleKeys, {}, comma);
    ASSERT_NE(readFile(log).find("= 2,33333333333333333333\r\n"), std::string::npos);
    const size_t calculations = logLines(readFile(log)).size() - 1;
    EXPECT_EQ(check(log).output, agreeing(log, calculations));  // in the C locale
    EXPECT_EQ(check(log, {"/sep=."}).status, 1) << "a check takes the separator the file shows";

    // A "." log checked where "," is the locale's.
    const std::string point = makeLog("point.log", SampleKeys);
    std::vector<std::string> arguments = {"/check=" + point};
    EXPECT_EQ(run(arguments, "", comma).output, agreeing(point, calculations));
}

TEST_F(CheckTest, PlacesAndWideChangeWhatAgrees) {
    const std::string places = makeLog("places.log", "7/3\r2^5S\r10/4\r", {"/places=2"});
    EXPECT_EQ(check(places, {"/places=2"}).output, agreeing(places, 6));
    const ProgramOutcome without = check(places);
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.output, places + ":2: logged 2.33, computes 2.33333333333333333333\n" +
                                  places + ":4: logged 0.03, computes 0.03125\n" + places +
                                  ": 6 lines, 2 differ\n");

    const std::string wide = makeLog("wide.log", "2^200\r", {"/wide"});
    const std::string whole = "1606938044258990275541962092341162602522202993782792835301376";
    EXPECT_EQ(check(wide, {"/WIDE"}).output, agreeing(wide, 2));
    const ProgramOutcome cut = check(wide);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.output, wide + ":2: logged " + whole + ", computes " + whole.substr(0, 53) +
                              "...\n" + wide + ": 2 lines, 1 differs\n");
}

// A failure logs nothing after " = ": any failure agrees with it, a result
// does not; a message where the result stands must be the same message.
TEST_F(CheckTest, FailedLinesMustFailAlike) {
    const std::string path = folder + "/failures.log";
    ASSERT_TRUE(writeFile(path,
                          "           5        = 5\r\n"
                          "/          0        = \r\n"  // agrees: DIV BY ZERO
                          "/          0        = DIV BY ZERO\r\n"
                          "/          0        = OUT OF MEM\r\n"  // another failure
                          "/          2        = \r\n"            // 2.5 is no failure
                          "                    = Goodbye\r\n"));
    const ProgramOutcome checked = check(path);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.output, path + ":4: logged OUT OF MEM, computes DIV BY ZERO\n" + path +
                                  ":5: logged nothing, computes 2.5\n" + path +
                                  ": 5 lines, 2 differ\n");
}

// ---- Files that are no tape log ----

const std::string TwoLines =
    "          12        = 12\r\n"
    "+          3%       = 12.36\r\n";

struct RefusedCase {
    const char* name;
    // Makes the file in the folder and gives the name to check.
    std::function<std::string(const std::string& folder)> make;
    // Standard error after "tally: " and the name.
    std::string reason;
};

std::string file(const std::string& folder, const std::string& bytes) {
    EXPECT_TRUE(writeFile(folder + "/file", bytes));
    return folder + "/file";
}

const RefusedCase refusedCases[] = {
    {"Prose", [](const std::string& f) { return file(f, TwoLines + "Dear diary,\r\n"); },
     ":3: not a tape line"},
    {"BinaryFile",
     [](const std::string& f) {
         return file(f, std::string("\x7f"
                                    "ELF\x02\x01\x01\0\0\0",
                                    10));
     },
     ":1: binary data, not a tape log"},
    {"NulInsideATapeLine",
     [](const std::string& f) { return file(f, TwoLines + std::string("  1\0", 4) + "\r\n"); },
     ":3: binary data, not a tape log"},
    {"Missing", [](const std::string& f) { return f + "/none.log"; },
     std::string(": ") + std::strerror(ENOENT)},
    {"Folder", [](const std::string& f) { return f; }, std::string(": ") + std::strerror(EISDIR)},
    {"Link",
     [](const std::string& f) {
         symlink(file(f, TwoLines).c_str(), (f + "/link").c_str());
         return f + "/link";
     },
     std::string(": ") + std::strerror(ELOOP)},
    {"NamedPipe",
     [](const std::string& f) {
         mkfifo((f + "/fifo").c_str(), 0600);
         return f + "/fifo";
     },
     ": Not a regular file"},
    {"MixedSeparators",
     [](const std::string& f) { return file(f, TwoLines + "*          2,5      = 30,9\r\n"); },
     ":3: mixes \".\" and \",\" as decimal separators"},
    {"MixedInOneLine",
     [](const std::string& f) { return file(f, "           1,5      = 1.5\r\n"); },
     ":1: mixes \".\" and \",\" as decimal separators"},
    {"ElevenIntegerDigits",
     [](const std::string& f) { return file(f, TwoLines + "+  12345678901        = 1\r\n"); },
     ":3: an operand of more than 10 integer digits"},
    {"SevenDecimals",
     [](const std::string& f) { return file(f, "           0.1234567 = 0.1234567\r\n"); },
     ":1: an operand of more than 6 decimals"},
    {"OperandOneColumnLeft",
     [](const std::string& f) { return file(f, "         12         = 12\r\n"); },
     ":1: not a tape line"},
    {"NoOperand", [](const std::string& f) { return file(f, "+                   = 0\r\n"); },
     ":1: not a tape line"},
    {"PercentOnTheClosingLine",
     [](const std::string& f) { return file(f, "           5%       = Goodbye\r\n"); },
     ":1: not a tape line"},
    {"WordsForAResult",
     [](const std::string& f) { return file(f, "           5        = five\r\n"); },
     ":1: not a tape line"},
    {"EmptyLine", [](const std::string& f) { return file(f, TwoLines + "\r\n" + TwoLines); },
     ":3: not a tape line"},
    // A byte-order mark is passed over at the file's start alone.
    {"ByteOrderMarkInsideTheFile",
     [](const std::string& f) { return file(f, TwoLines + "\xEF\xBB\xBF" + TwoLines); },
     ":3: not a tape line"},
    {"ByteOrderMarkTwice",
     [](const std::string& f) { return file(f, "\xEF\xBB\xBF\xEF\xBB\xBF" + TwoLines); },
     ":1: not a tape line"},
    {"ByteOrderMarkBeforeProse",
     [](const std::string& f) { return file(f, "\xEF\xBB\xBF" + TwoLines + "Dear diary,\r\n"); },
     ":3: not a tape line"},
    {"ProseWithoutLineEnd", [](const std::string& f) { return file(f, "hello"); },
     ":1: not a tape line"},
    {"LongLineWithoutEnd",
     [](const std::string& f) { return file(f, "  " + std::string(100000, '1')); },
     ":1: not a tape line"},
    // Lines ended by CR alone, as an old editor may save them: no line feed
    // anywhere, and more than one line.
    {"CarriageReturnsAlone",
     [](const std::string& f) {
         return file(f,
                     "          12        = 12\r"
                     "+          3%       = 12.36\r");
     },
     ":1: lines end in CR alone, not a tape log"},
    {"CorrectionOfALineNotYetOnTheTape",
     [](const std::string& f) { return file(f, TwoLines + "-- corrected from line 3 --\r\n"); },
     ":3: not a tape line"},
    {"CorrectionAfterTheTapeClosed",
     [](const std::string& f) {
         return file(f,
                     TwoLines + "+                   = Goodbye\r\n-- corrected from line 1 --\r\n");
     },
     ":4: not a tape line"},
    {"ManyLinesEndedByCarriageReturnsAlone",
     [](const std::string& f) {
         std::string bytes;
         while (bytes.size() < 100000) bytes += "+          1        = 1\r";
         return file(f, bytes);
     },
     ":1: lines end in CR alone, not a tape log"},
};

class CheckRefusedTest : public CheckTest, public ::testing::WithParamInterface<RefusedCase> {};

// Status 2, one line on standard error, nothing on standard output, and the
// file as it was.
TEST_P(CheckRefusedTest, StatusTwoAndTheReason) {
    const std::string path = GetParam().make(folder);
    struct stat before {};
    const bool exists = lstat(path.c_str(), &before) == 0;
    const std::string bytes = exists && S_ISREG(before.st_mode) ? readFile(path) : "";

    const ProgramOutcome checked = check(path);
    EXPECT_EQ(checked.status, 2);
    EXPECT_EQ(checked.errors, "tally: " + path + GetParam().reason + "\n");
    EXPECT_EQ(checked.output, "");

    struct stat after {};
    EXPECT_EQ(lstat(path.c_str(), &after) == 0, exists);
    if (exists && S_ISREG(before.st_mode)) {
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CheckRefusedTest, ::testing::ValuesIn(refusedCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CheckTest, UnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = file(folder, TwoLines);
    chmod(path.c_str(), 0);
    const ProgramOutcome checked = check(path);
    EXPECT_EQ(checked.status, 2);
    EXPECT_EQ(checked.errors, "tally: " + path + ": " + std::strerror(EACCES) + "\n");
}

// A check writes no log: asking for one is a refused command line.
TEST_F(CheckTest, CheckWithLogIsRefusedBeforeAnyFile) {
    const std::string log = makeLog("sample.log", SampleKeys);
    const ProgramOutcome refused = check(log, {"/log=" + folder + "/new.log"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("usage: tally"), std::string::npos);
    EXPECT_EQ(access((folder + "/new.log").c_str(), F_OK), -1);
}

// Afterwards the folder holds the log alone.
TEST_F(CheckTest, CheckCreatesNothing) {
    const std::string log = makeLog("sample.log", SampleKeys);
    EXPECT_EQ(check(log, {"/places=20"}).status, 0);
    EXPECT_EQ(commandOutput("ls -A " + shellQuoted(folder)), "sample.log\n");
}

// ---- Reading through the system's seam ----

// The whole calculator in this process over a fake system: standard output
// and error are collected, and reads from files come in pieces, interrupted
// now and then, or fail after a while.
class CheckSeamTest : public CheckTest {
  protected:
    void SetUp() override {
        CheckTest::SetUp();
        readInPieces(5);
        useFakeSystem(&fake);
    }
    void TearDown() override {
        useFakeSystem(nullptr);
        CheckTest::TearDown();
    }
    // Each read of a file takes at most `piece` bytes, every seventh is
    // interrupted, and once `failAfter` bytes are read (-1: never) they fail
    // with EIO. What was written before is forgotten.
    void readInPieces(size_t piece, off_t failAfter = -1) {
        fake = FakeSystem{};
        fileReads = 0;
        fake.onRead = [this, piece, failAfter](int fd, size_t) {
            if (fd <= FakeErrors) return CallStep{};
            if (++fileReads % 7 == 0) return failWith(EINTR);
            // The file's offset is what the reads before have taken.
            if (failAfter >= 0 && lseek(fd, 0, SEEK_CUR) >= failAfter) return failWith(EIO);
            return atMost(piece);
        };
    }
    int checkHere(const std::string& path) {
        std::string argument = "/check=" + path;
        char program[] = "tally";
        char* argv[] = {program, argument.data(), nullptr};
        return runTally(2, argv);
    }
    std::string output() const { return fake.written(FakeScreen); }
    std::string errors() const { return fake.written(FakeErrors); }

    FakeSystem fake;
    size_t fileReads = 0;
};

TEST_F(CheckSeamTest, LinesSplitAcrossReads) {
    const std::string log = makeLog("sample.log", SampleKeys);
    const size_t calculations = logLines(readFile(log)).size() - 1;
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}}) {
        SCOPED_TRACE(piece);
        readInPieces(piece);
        EXPECT_EQ(checkHere(log), 0);
        EXPECT_EQ(output(), agreeing(log, calculations));
        EXPECT_GE(fileReads, readFile(log).size() / piece);
    }
}

// The mark may come a byte at a time, and a file may end inside it.
TEST_F(CheckSeamTest, ByteOrderMarkSplitAcrossReads) {
    const std::string log = makeLog("sample.log", SampleKeys);
    const std::string marked = folder + "/marked.log";
    ASSERT_TRUE(writeFile(marked, ByteOrderMark + readFile(log)));
    const size_t calculations = logLines(readFile(log)).size() - 1;
    for (size_t piece : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(piece);
        readInPieces(piece);
        EXPECT_EQ(checkHere(marked), 0) << errors();
        EXPECT_EQ(output(), agreeing(marked, calculations));
    }
    ASSERT_TRUE(writeFile(marked, ByteOrderMark.substr(0, 2)));
    readInPieces(1);
    EXPECT_EQ(checkHere(marked), 2);
    EXPECT_EQ(errors(), "tally: " + marked + ":1: not a tape line\n");
}

TEST_F(CheckSeamTest, ReadFailureIsRefused) {
    const std::string log = makeLog("sample.log", SampleKeys);
    readInPieces(5, 100);
    EXPECT_EQ(checkHere(log), 2);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), "tally: " + log + ": " + std::strerror(EIO) + "\n");
}

// Logs damaged at random (bytes changed, dropped or doubled) end with one of
// the three statuses, and a refusal is always one line on standard error.
TEST_F(CheckSeamTest, DamagedLogsEndCleanly) {
    const std::string log = makeLog("sample.log", SampleKeys);
    const std::string written = readFile(log);
    const std::string damaged = folder + "/damaged.log";
    std::mt19937 random(17);
    int outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 300; ++round) {
        std::string bytes = written;
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            const size_t at = random() % bytes.size();
            const char byte = static_cast<char>(" 0123456789.,-%=\r\n\0x"[random() % 19]);
            switch (random() % 3) {
                case 0:
                    bytes[at] = byte;
                    break;
                case 1:
                    bytes.erase(at, 1);
                    break;
                default:
                    bytes.insert(at, 1, bytes[at]);
            }
        }
        ASSERT_TRUE(writeFile(damaged, bytes));
        readInPieces(64);
        const int status = checkHere(damaged);
        ASSERT_GE(status, 0);
        ASSERT_LE(status, 2) << bytes;
        ++outcomes[status];
        if (status == 2) {
            const std::string refusal = errors();
            EXPECT_EQ(refusal.rfind("tally: " + damaged, 0), 0u) << refusal;
            EXPECT_EQ(refusal.find('\n'), refusal.size() - 1) << refusal;
        } else {
            EXPECT_EQ(errors(), "");
        }
    }
    // The damage reached all three outcomes.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

}  // namespace
