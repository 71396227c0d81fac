// The real program with its keys from a pipe: plain lines out, exit status.
#include <fcntl.h>
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/gmp_oracle.h"
#include "support/locales.h"
#include "support/program.h"
#include "support/program_texts.h"
#include "support/pty.h"

namespace {

// The program with its keys through a pipe and standard error with the
// output; the program is killed after `limit`.
ProgramOutcome runTally(const std::vector<std::string>& arguments, const std::string& input,
                        const std::vector<std::string>& environment = {},
                        std::chrono::seconds limit = std::chrono::seconds(60)) {
    return runProgram({TALLY_BINARY, arguments, environment}, input, limit);
}

struct ScriptCase {
    const char* name;
    std::string keys;
    std::string tape;  // the output after the header
};

class PipeScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(PipeScriptTest, ExactOutput) {
    const ProgramOutcome outcome = runTally({}, GetParam().keys);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, ExpectedHeader + GetParam().tape);
}

const ScriptCase scriptCases[] = {
    {"Example", "12+3*2\r",
     "           12        = 12\n"
     "+           3        = 15\n"
     "*           2        = 30\n"
     "                     = Goodbye\n"},
    {"PercentExamples", "200+10%200-10%200*10%200/10%50%",
     "          200        = 200\n"
     "+          10%       = 220\n"
     "          200        = 200\n"
     "-          10%       = 180\n"
     "          200        = 200\n"
     "*          10%       = 20\n"
     "          200        = 200\n"
     "/          10%       = 2000\n"
     "           50%       = 0.5\n"
     "                     = Goodbye\n"},
    {"LineFeedsAndDeleteBytes",
     "12\x7f"
     "5\n*4\n",
     "           15        = 15\n"
     "*           4        = 60\n"
     "                     = Goodbye\n"},
    {"PowerExamples", "2^8\r2^S2.5\r7^.5\r0^0\r0^S2\r",
     "            2        = 2\n"
     "^           8        = 256\n"
     "            2        = 2\n"
     "^          -2.5      = 0.25\n"
     "            7        = 7\n"
     "^            .5      = 7\n"
     "            0        = 0\n"
     "^           0        = 1\n"
     "            0        = 0\n"
     "^          -2        = DIV BY ZERO\n"
     "                     = Goodbye\n"},
    {"EscapeMidOperand", "5-1.5\x1b",
     "            5        = 5\n"
     "-           1.5      = Goodbye\n"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, PipeScriptTest, ::testing::ValuesIn(scriptCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PipeCommandLine, RejectedArgumentShowsHelpAndStatusOne) {
    const ProgramOutcome outcome = runTally({"/log"}, "12+3\r");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find(
                  "usage: tally [/log=file.log [/append]] [/wide] [/quiet] [/places=n] [/sep=c]\n"),
              std::string::npos);
    EXPECT_EQ(outcome.output.find("Enter an operand"), std::string::npos);
}

class PipeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.empty()); }
    TemporaryFolder temporary{"tally-pipe"};
    const std::string folder = temporary.path();
};

TEST_F(PipeFolderTest, LogWrittenAndStatusZero) {
    const std::string log = folder + "/tape.log";
    const ProgramOutcome outcome = runTally({"/log=" + log}, "12+3%\x1b");
    EXPECT_EQ(outcome.status, 0);
    // The log has no blank before the operand field: the separator stands at
    // byte 12 and the result starts at byte 22.
    EXPECT_EQ(readFile(log),
              "          12        = 12\r\n"
              "+          3%       = 12.36\r\n"
              "                    = Goodbye\r\n");
}

// A locale whose decimal separator is ",": results show it on the screen and
// in the log, and the separator key types it.
TEST_F(PipeFolderTest, CommaLocale) {
    const std::vector<std::string> locale = commaLocale(folder);
    ASSERT_FALSE(locale.empty()) << "localedef made no comma locale";

    const std::string log = folder + "/tape.log";
    const ProgramOutcome outcome = runTally({"/log=" + log}, "1.5*2\r5/2\r1,5+1,25\r", locale);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, ExpectedHeader +
                                  "            1,5      = 1,5\n"
                                  "*           2        = 3\n"
                                  "            5        = 5\n"
                                  "/           2        = 2,5\n"
                                  "            1,5      = 1,5\n"
                                  "+           1,25     = 2,75\n"
                                  "                     = Goodbye\n");
    EXPECT_EQ(readFile(log),
              "           1,5      = 1,5\r\n"
              "*          2        = 3\r\n"
              "           5        = 5\r\n"
              "/          2        = 2,5\r\n"
              "           1,5      = 1,5\r\n"
              "+          1,25     = 2,75\r\n"
              "                    = Goodbye\r\n");
}

// A line on standard error for a row whose keys were refused.
bool isRefusalLine(const std::string& line) {
    return line.starts_with("tally: line ") && line.find(": dropped \"") != std::string::npos &&
           line.find("\", the amount is ") != std::string::npos;
}

// Random bytes end cleanly: no crash, no hang, and every row fits the 80
// columns; the status is 1 exactly when a row refused keys, each such row
// told on a line of its own.
TEST(PipeRandomInput, EndsCleanly) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::string input(32768, '\0');
        for (char& c : input) {
            c = static_cast<char>(random() & 0xFF);
            // Half the streams keep their ESC bytes, which end the tape early;
            // the others run to the end of the input.
            if (seed % 2 == 0 && c == '\x1b') c = '+';
        }
        const ProgramOutcome outcome = runTally({}, input, {}, std::chrono::seconds(120));
        EXPECT_EQ(outcome.output.compare(0, ExpectedHeader.size(), ExpectedHeader), 0);
        std::istringstream lines(outcome.output);
        std::string line, last;
        bool refused = false;
        while (std::getline(lines, line)) {
            if (line.starts_with("tally: ")) {
                EXPECT_TRUE(isRefusalLine(line)) << line;
                refused = true;
                continue;
            }
            EXPECT_LE(line.size(), 80u) << line;
            last = line;
        }
        EXPECT_EQ(outcome.status, refused ? 1 : 0);
        EXPECT_EQ(last.substr(21), "= Goodbye") << last;
    }
}

}  // namespace

// A program that drives tally through two pipes waits for each result before
// it sends more keys: a finished line must come out while the input is open.
TEST(PipeCoprocess, FinishedLinesArriveBeforeMoreInput) {
    RunningProgram program = startProgram({TALLY_BINARY});
    ASSERT_GE(program.pid, 0);
    ASSERT_EQ(write(program.input, "12+3+", 5), 5);

    // Read until the second line's result shows, with the input still open.
    std::string output;
    screenShows(program.output, output, "= 15\n", std::chrono::seconds(10));
    EXPECT_NE(output.find("+           3        = 15\n"), std::string::npos) << output;

    close(program.input);  // end of input: the tape ends with Goodbye
    program.input = -1;
    int status = 0;
    waitpid(program.pid, &status, 0);
    closeEnds(program);
    EXPECT_EQ(exitCode(status), 0);
}

namespace {

const std::string HelpOutput = expectedHelp("a POSIX terminal");

// The names in a folder, "." and ".." left out.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::istringstream listing(commandOutput("ls -A " + shellQuoted(folder)));
    for (std::string name; std::getline(listing, name);) names.push_back(name);
    return names;
}

std::string decimal(const mpz_class& value) { return value.get_str(10); }

mpz_class power(long base, unsigned long exponent) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), static_cast<unsigned long>(base < 0 ? -base : base),
                  exponent);
    return base < 0 && exponent % 2 == 1 ? mpz_class(-result) : result;
}

struct WideCase {
    const char* name;
    std::string keys;  // one calculation, ended with Enter
    std::vector<std::string> options;
    std::string firstResult;
    std::string operatorAndOperand;  // the second row's first 21 characters
    std::function<std::string()> wholeResult;
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class PipeWideTest : public PipeFolderTest, public ::testing::WithParamInterface<WideCase> {};

// With /wide the result stands whole after "= ", however long, on the
// pipe's row and in the log, and it is exact.
TEST_P(PipeWideTest, WholeAndExact) {
    const WideCase& c = GetParam();
    const std::string log = folder + "/tape.log";
    std::vector<std::string> arguments = {"/wide", "/quiet", "/log=" + log};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramOutcome outcome = runTally(arguments, c.keys);
    EXPECT_EQ(outcome.status, 0);
    const std::string whole = c.wholeResult();
    const std::string firstOperand = c.firstResult;
    const std::string firstRow =
        std::string(13 - firstOperand.size(), ' ') + firstOperand + "        = " + firstOperand;
    const std::string secondRow = c.operatorAndOperand + "= " + whole;
    // Compared in pieces, so that a mismatch does not print 32000 digits twice.
    const std::string expected = firstRow + "\n" + secondRow + "\n";
    EXPECT_EQ(outcome.output.size(), expected.size());
    EXPECT_TRUE(outcome.output == expected) << "output differs from the exact result";
    const std::string logged = readFile(log);
    const std::string expectedLog = firstRow.substr(1) + "\r\n" + secondRow.substr(0, 1) +
                                    secondRow.substr(2, 18) + " = " + whole + "\r\n" +
                                    std::string(19, ' ') + " = Goodbye\r\n";
    EXPECT_EQ(logged.size(), expectedLog.size());
    EXPECT_TRUE(logged == expectedLog) << "log differs from the exact result";
}

const WideCase wideCases[] = {
    {"TwoToThe1000",
     "2^1000\r",
     {},
     "2",
     "^        1000        ",
     [] { return decimal(power(2, 1000)); }},
    {"TwoToThe108000",
     "2^108000\r",
     {},
     "2",
     "^      108000        ",
     [] { return decimal(power(2, 108000)); }},
    {"OneSeventhTo500Places",
     "1/7\r",
     {"/places=500"},
     "1",
     "/           7        ",
     [] {
         return gmp_oracle::canonicalText(
             *gmp_oracle::exactFromText(gmp_oracle::roundHalfAwayFromZero(mpq_class(1, 7), 500)));
     }},
    // 32767 digits and a sign: one character more than one conversion holds.
    {"NegativeOfTheMostDigits",
     "S3^68675\r",
     {},
     "-3",
     "^       68675        ",
     [] { return decimal(power(-3, 68675)); }},
};

INSTANTIATE_TEST_SUITE_P(Results, PipeWideTest, ::testing::ValuesIn(wideCases),
                         [](const auto& row) { return std::string(row.param.name); });

// /quiet: the output is exactly the tape's rows; no banner, no instructions,
// no row for the end of the tape.
TEST(PipeQuiet, OnlyTheRows) {
    const ProgramOutcome outcome = runTally({"/QUIET"}, "12+3*2\r5-1.5\x1b");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output,
              "           12        = 12\n"
              "+           3        = 15\n"
              "*           2        = 30\n"
              "            5        = 5\n");
}

TEST(PipeQuiet, WideTwoToThe1000IsTwoRows) {
    const ProgramOutcome outcome = runTally({"/quiet", "/wide"}, "2^1000\r");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output,
              "            2        = 2\n"
              "^        1000        = " +
                  decimal(power(2, 1000)) + "\n");
}

struct PlacesCase {
    const char* name;
    std::string places;
    std::string keys;    // one calculation after a first operand
    std::string result;  // of the second row
};

void PrintTo(const PlacesCase& c, std::ostream* os) { *os << c.name; }

class PipePlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(PipePlacesTest, Result) {
    const PlacesCase& c = GetParam();
    const ProgramOutcome outcome = runTally({"/quiet", "/wide", "/places=" + c.places}, c.keys);
    EXPECT_EQ(outcome.status, 0);
    std::istringstream rows(outcome.output);
    std::string first, second, rest;
    std::getline(rows, first);
    std::getline(rows, second);
    EXPECT_FALSE(std::getline(rows, rest)) << outcome.output;
    ASSERT_GE(second.size(), 23u) << outcome.output;
    EXPECT_EQ(second.substr(23), c.result);
}

std::string oneThirdTo(int places) {
    return gmp_oracle::canonicalText(
        *gmp_oracle::exactFromText(gmp_oracle::roundHalfAwayFromZero(mpq_class(1, 3), places)));
}

const PlacesCase placesCases[] = {
    {"OneThirdTwoPlaces", "2", "1/3\r", "0.33"},
    {"TwoThirdsTwoPlaces", "2", "2/3\r", "0.67"},
    {"HalfCentUp", "2", ".005/1\r", "0.01"},
    {"ReciprocalPowerTwoPlaces", "2", "2^S3\r", "0.13"},
    {"SevenHalvesNoPlaces", "0", "7/2\r", "4"},
    {"OneThirdHundredPlaces", "100", "1/3\r", oneThirdTo(100)},
    {"DefaultPlacesUnchanged", "20", "2/3\r", "0.66666666666666666667"},
};

INSTANTIATE_TEST_SUITE_P(Places, PipePlacesTest, ::testing::ValuesIn(placesCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Two runs with /append leave both tapes in one file, byte for byte; a
// missing file is created first.
TEST_F(PipeFolderTest, AppendKeepsBothTapes) {
    const std::string log = folder + "/day.log";
    const ProgramOutcome first = runTally({"/log=" + log, "/append"}, "12+3\r");
    EXPECT_EQ(first.status, 0);
    const std::string firstTape = readFile(log);
    EXPECT_EQ(firstTape,
              "          12        = 12\r\n"
              "+          3        = 15\r\n"
              "                    = Goodbye\r\n");
    const ProgramOutcome second = runTally({"/APPEND", "/log=" + log}, "7*6\x1b");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(readFile(log), firstTape +
                                 "           7        = 7\r\n"
                                 "*          6        = Goodbye\r\n");
    EXPECT_EQ(second.output, ExpectedHeader +
                                 "            7        = 7\n"
                                 "*           6        = Goodbye\n");
}

int fifoReader = -1;  // held open while the program runs

struct RefusedAppendCase {
    const char* name;
    // Makes the thing at `path` in `folder`; false when it cannot be made here.
    std::function<bool(const std::string& folder, const std::string& path)> make;
    const char* reason;  // on standard error; null: the system's words vary
};

void PrintTo(const RefusedAppendCase& c, std::ostream* os) { *os << c.name; }

class PipeRefusedAppendTest : public PipeFolderTest,
                              public ::testing::WithParamInterface<RefusedAppendCase> {};

// Only a regular file is continued: links (to a file or to nothing), folders
// and pipes are refused as without /append, and nothing changes.
TEST_P(PipeRefusedAppendTest, RefusedAndUntouched) {
    const std::string path = folder + "/log";
    ASSERT_TRUE(writeFile(folder + "/target", "keep me\r\n"));
    ASSERT_TRUE(GetParam().make(folder, path));
    const std::vector<std::string> before = folderEntries(folder);
    const ProgramOutcome outcome = runTally({"/log=" + path, "/append"}, "12+3\r");
    if (fifoReader >= 0) close(fifoReader);
    fifoReader = -1;
    EXPECT_EQ(outcome.status, 1);
    const std::string refused =
        ExpectedBanner + "ERROR: failed to create log file.\ntally: " + path + ": ";
    EXPECT_EQ(outcome.output.substr(0, refused.size()), refused);
    if (GetParam().reason != nullptr) {
        EXPECT_EQ(outcome.output, refused + GetParam().reason + "\n");
    }
    EXPECT_EQ(outcome.output.find("Enter an operand"), std::string::npos);
    EXPECT_EQ(readFile(folder + "/target"), "keep me\r\n");
    EXPECT_EQ(folderEntries(folder), before);
}

const RefusedAppendCase refusedAppendCases[] = {
    {"LinkToFile",
     [](const std::string& folder, const std::string& path) {
         return symlink((folder + "/target").c_str(), path.c_str()) == 0;
     },
     "Too many levels of symbolic links"},
    {"LinkToNothing",
     [](const std::string& folder, const std::string& path) {
         return symlink((folder + "/missing").c_str(), path.c_str()) == 0;
     },
     "Too many levels of symbolic links"},
    {"Folder",
     [](const std::string&, const std::string& path) { return mkdir(path.c_str(), 0755) == 0; },
     "Is a directory"},
    {"NamedPipe",
     [](const std::string&, const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; },
     nullptr},
    {"NamedPipeWithReader",
     [](const std::string&, const std::string& path) {
         if (mkfifo(path.c_str(), 0644) != 0) return false;
         // With a reader the open succeeds, and only the kind of file refuses it.
         fifoReader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
         return fifoReader >= 0;
     },
     "Not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(Names, PipeRefusedAppendTest, ::testing::ValuesIn(refusedAppendCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The file named and the reason go to standard error, after the screen's
// message.
TEST_F(PipeFolderTest, LogNotCreatedNamesTheReason) {
    const std::string log = folder + "/tape.txt";
    ASSERT_TRUE(writeFile(log, "old\r\n"));
    const ProgramOutcome outcome = runTally({"/log=" + log}, "12+3\r");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, ExpectedBanner + "ERROR: failed to create log file.\ntally: " + log +
                                  ": File exists\n");
    EXPECT_EQ(readFile(log), "old\r\n");
}

// /sep= stands over the locale both ways.
TEST_F(PipeFolderTest, SeparatorOverLocale) {
    const std::vector<std::string> comma = commaLocale(folder);
    ASSERT_FALSE(comma.empty()) << "localedef made no comma locale";
    const std::string log = folder + "/tape.log";
    const ProgramOutcome point =
        runTally({"/sep=.", "/log=" + log, "/quiet"}, "1.5*3\r1,5/2\r", comma);
    EXPECT_EQ(point.status, 0);
    EXPECT_EQ(point.output,
              "            1.5      = 1.5\n"
              "*           3        = 4.5\n"
              "            1.5      = 1.5\n"
              "/           2        = 0.75\n");
    EXPECT_EQ(readFile(log),
              "           1.5      = 1.5\r\n"
              "*          3        = 4.5\r\n"
              "           1.5      = 1.5\r\n"
              "/          2        = 0.75\r\n"
              "                    = Goodbye\r\n");

    const ProgramOutcome commaOutput = runTally({"/Sep=,", "/quiet"}, "1.5*3\r", {"LC_ALL=C"});
    EXPECT_EQ(commaOutput.status, 0);
    EXPECT_EQ(commaOutput.output,
              "            1,5      = 1,5\n"
              "*           3        = 4,5\n");
}

// Every refused command line names what is wrong on standard error, shows
// the help on standard output, ends with status 1 and makes no file,
// whatever it names.
TEST_F(PipeFolderTest, RefusedCommandLinesSayWhyAndTouchNoFile) {
    const std::string log = "/log=" + folder + "/tape.log";
    const std::string check = "/check=" + folder + "/tape.log";
    const struct {
        std::vector<std::string> arguments;
        std::string message;  // after "tally: "
    } refused[] = {
        {{log, "/x"}, "unknown option '/x'"},
        {{"/plases=2"}, "unknown option '/plases=2'"},
        {{log, "/places=x"}, "bad value in '/places=x': 0 to 32748 places"},
        {{log, "/places=-1"}, "bad value in '/places=-1': 0 to 32748 places"},
        {{log, "/places=40000"}, "bad value in '/places=40000': 0 to 32748 places"},
        {{log, "/places=32749"}, "bad value in '/places=32749': 0 to 32748 places"},
        {{log, "/sep=;"}, "bad value in '/sep=;': the separator is . or ,"},
        {{"/append"}, "/append needs /log="},
        {{"/append", "/quiet"}, "/append needs /log="},
        {{log, "/wide", "/wide"}, "option '/wide' given twice"},
        {{log, "/append", "/APPEND"}, "option '/APPEND' given twice"},
        {{"/places=2", log, "/places=3"}, "option '/places=3' given twice"},
        {{"/sep=.", "/sep=,", log}, "option '/sep=,' given twice"},
        {{"/quiet", log, "/quiet"}, "option '/quiet' given twice"},
        {{"/check="}, "/check= needs a file name"},
        {{check, "/sep=,"}, "/check= cannot be given with /sep="},
        {{check, log}, "/check= cannot be given with /log="},
    };
    for (const auto& row : refused) {
        std::string shown;
        for (const std::string& a : row.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        ProgramStart start{TALLY_BINARY, row.arguments};
        start.errors = ErrorOutput::Apart;
        const ProgramOutcome outcome = runProgram(start, "12+3\r");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors, "tally: " + row.message + "\n");
        EXPECT_EQ(outcome.output, HelpOutput);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{});
    }
}

// Keys from a pipe that the operand refuses: the rows are as they always
// were, each row that refused some is followed by a line that names it and
// what was dropped, and the status is 1.
TEST(PipeRefusedKeys, EachRowToldAfterItAndStatusOne) {
    const ProgramOutcome outcome = runTally({"/quiet"}, "12345678901+1,234.56\r7\r");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output,
              "   1234567890        = 1234567890\n"
              "tally: line 1: dropped \"1\", the amount is 1234567890\n"
              "+           1.23456  = 1234567891.23456\n"
              "tally: line 2: dropped \".\", the amount is 1.23456\n"
              "            7        = 7\n");
}

TEST(PipeRefusedKeys, WithoutThemNothingIsSaid) {
    ProgramStart start{TALLY_BINARY, {"/quiet"}};
    start.errors = ErrorOutput::Apart;
    const ProgramOutcome outcome = runProgram(start, "1234567890.123456+1\r");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
}

// The message comes before the help where both go to one place.
TEST(PipeCommandLine, TheMessageComesBeforeTheHelp) {
    const ProgramOutcome outcome = runTally({"/plases=2"}, "");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "tally: unknown option '/plases=2'\n" + HelpOutput);
}

TEST(PipeCommandLine, HelpAndVersionExitZero) {
    for (const char* request : {"--help", "/?"}) {
        SCOPED_TRACE(request);
        const ProgramOutcome outcome = runTally({request}, "12+3\r");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, HelpOutput);
    }
    const ProgramOutcome version = runTally({"--version"}, "12+3\r");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "tally 1.0\n");
}

}  // namespace
