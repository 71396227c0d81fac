// The whole calculator in this process, through the console seam: scripted
// keys in, the plain output lines out, log files in a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apm/apm.h"
#include "console/console.h"
#include "frontend/tally.h"
#include "support/apm_support.h"
#include "support/files.h"
#include "support/gmp_oracle.h"
#include "support/program_texts.h"
#include "support/scripted_console.h"

namespace {

// One read call's worth of input, and what to do just before it is handed out.
struct Chunk {
    // scriptedRead hands over at most the length of the caller's buffer and then moves on to the
    // next chunk, so bytes beyond that length are lost. An empty string makes the read return 0,
    // which is also what the end of the script looks like.
    std::string bytes;
    // May be empty, in which case scriptedRead skips it. Since it runs inside the read that
    // fetches this chunk, a test can change the surroundings between two keys of one run.
    std::function<void()> before;
};

// State shared by the console functions below and the tests. SetUp replaces the whole object,
// while run() resets the script, the screen and the errors but leaves the two failure flags alone,
// so a test can set a flag first and then call run().
struct FakeSystem {
    std::vector<Chunk> chunks;
    // Index of the chunk the next read will take; once it equals chunks.size() the input is at its
    // end.
    size_t next = 0;
    std::string screen;
    std::string errors;  // standard error
    bool failLogWrites = false;
    bool failLogSync = false;
};
// The console functions take no context argument, so what they share has to live at namespace
// scope.
FakeSystem fake;

// Gives out one chunk per call, however small it is, so the split into chunks decides what the
// program gets from one read. Returns 0 when the script is used up.
size_t scriptedRead(void* buffer, size_t length) {
    if (fake.next >= fake.chunks.size()) return 0;
    Chunk& chunk = fake.chunks[fake.next++];
    // The hook has to run before the copy: whatever it switches on must be in force by the time
    // the program acts on these bytes.
    if (chunk.before) chunk.before();
    const size_t count = chunk.bytes.size() < length ? chunk.bytes.size() : length;
    std::memcpy(buffer, chunk.bytes.data(), count);
    return count;
}
void screenWrite(const void* data, size_t length) {
    fake.screen.append(static_cast<const char*>(data), length);
}
void errorWrite(const void* data, size_t length) {
    fake.errors.append(static_cast<const char*>(data), length);
}
bool inputScripted() { return fake.next < fake.chunks.size(); }
bool logWritesFail() { return fake.failLogWrites; }
bool logSyncFails() { return fake.failLogSync; }

// The initializer is positional, so the order here must follow the order of the members of
// ScriptedConsole. The last three have the same signature, and swapping two of them would still
// compile.
const ScriptedConsole scriptedConsole = {scriptedRead,  screenWrite,   errorWrite,
                                         inputScripted, logWritesFail, logSyncFails};

// Blank lines in the middle are kept, but a newline at the very end adds no empty last line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The header's lines: banner, blank, two instruction lines, blank.
const std::vector<std::string> Header = splitLines(ExpectedHeader);

// Anything at the name, a dangling link included.
bool exists(const std::string& path) {
    // symlink_status looks at the link itself rather than its target, and the error_code overload
    // reports a failure without throwing. A name that cannot be examined counts as absent.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A tape line as the screen shows it: the operator in column 0, the integer
// part (sign included) ending in column 12, the separator and decimals from
// column 13, "= " in column 21, the result from 23; trailing blanks dropped.
std::string tapeLine(char op, const std::string& integer, const std::string& fraction,
                     const std::string& result) {
    // Starts from a full row of blanks, so the parts can be laid in by column whatever their
    // lengths, and an empty part leaves its columns blank.
    std::string row(ConsoleColumns, ' ');
    row[0] = op;
    // Right-aligned: "12" starts at 13 - 2 = 11 and ends in column 12, while "-1234567890" starts
    // in column 2. More than 13 characters would wrap the unsigned difference and make replace
    // throw.
    row.replace(13 - integer.size(), integer.size(), integer);
    // The fraction brings its own separator: ".123456" fills columns 13 to 19. A percent operand
    // passes "%" here and so puts the sign in column 13.
    row.replace(13, fraction.size(), fraction);
    row.replace(21, 2, "= ");
    // replace does not cut the text to the row; a result too wide for it would make the row
    // longer. Long results must therefore be passed in already shortened, with their "...".
    row.replace(23, result.size(), result);
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

// The closing row when no operand was being typed. The operator is the one still pending, or a
// blank after Enter or a completed percent.
std::string goodbye(char op) { return tapeLine(op, "", "", "Goodbye"); }

// Fixture that puts the scripted console in place of the real one for the length of a test and
// gives the test a folder of its own for log files.
class DriverTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so a test does not go on with an
    // empty folder name and write its logs to the root.
    void SetUp() override {
        fake = FakeSystem{};
        ASSERT_FALSE(folder.empty());
        useScriptedConsole(&scriptedConsole);
    }
    // The real console comes back first. The folder is then removed by hand, rather than by the
    // fixture's destructor, so that its removal can be checked; a log file still held open could
    // make that fail on some systems.
    void TearDown() override {
        useScriptedConsole(nullptr);
        temporary.reset();
        ASSERT_FALSE(exists(folder)) << "the folder stays behind";
    }

    // Runs the calculator once and returns its exit status. Screen and errors are cleared first,
    // so a test that calls this several times sees just the output of the latest run.
    int run(std::vector<Chunk> chunks, std::vector<std::string> arguments = {}) {
        fake.chunks = std::move(chunks);
        fake.next = 0;
        fake.screen.clear();
        fake.errors.clear();
        // The strings must outlive runTally and stay where they are, because argv points into
        // them. That is why the pointers are taken after the last insertion.
        std::vector<std::string> storage = {"tally"};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        // A null pointer ends the array, as it does for main; it is not counted in the argument
        // count passed below.
        argv.push_back(nullptr);
        return runTally(static_cast<int>(storage.size()), argv.data());
    }
    // The whole key string becomes one chunk and so must fit one read. An empty string scripts a
    // single empty read, which the program takes as the end of the input.
    int run(const std::string& keys, std::vector<std::string> arguments = {}) {
        return run(std::vector<Chunk>{{keys, nullptr}}, std::move(arguments));
    }

    std::vector<std::string> screenLines() const { return splitLines(fake.screen); }

    // The lines after the banner and the instructions.
    std::vector<std::string> tapeLines() const {
        // The ASSERT macros need a function that returns void, so a wrong header is reported
        // through a marker line instead. It matches no expected tape, and the failing comparison
        // then prints it.
        std::vector<std::string> lines = screenLines();
        if (lines.size() < Header.size()) return {"<no header>"};
        for (size_t i = 0; i < Header.size(); ++i) {
            if (lines[i] != Header[i])
                return {"<header differs at line " + std::to_string(i) + ">"};
        }
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(Header.size()),
                                        lines.end());
    }

    // An optional, so that TearDown can destroy the folder before the fixture itself goes. It must
    // be declared before "folder", which is initialized from it.
    std::optional<TemporaryFolder> temporary{std::in_place, "tally-driver"};
    const std::string folder = temporary->path();
};

// Written out as literals, without tapeLine and Header, so this test also pins the layout those
// helpers assume. Operators apply in the order typed: 12+3 gives 15, and 15*2 gives 30, not the 18
// of operator precedence.
TEST_F(DriverTest, ExampleTapeOnTheScreen) {
    EXPECT_EQ(run("12+3*2\r"), 0);
    EXPECT_EQ(fake.screen,
              "tally v1.0 - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence\n"
              "\n"
              "Enter an operand, followed by an operator, followed by an operand. ESC to quit.\n"
              "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.\n"
              "\n"
              "           12        = 12\n"
              "+           3        = 15\n"
              "*           2        = 30\n"
              "                     = Goodbye\n");
}

// One run that must end with status 0. The lines are those after the header, the closing row
// included.
struct TapeCase {
    const char* name;
    std::string keys;
    std::vector<std::string> lines;
    std::vector<std::string> arguments = {};
};

class DriverTapeTest : public DriverTest, public ::testing::WithParamInterface<TapeCase> {};

TEST_P(DriverTapeTest, Lines) {
    EXPECT_EQ(run(GetParam().keys, GetParam().arguments), 0);
    EXPECT_EQ(tapeLines(), GetParam().lines);
}

// One third at the places in force when the command line has no /places option.
const std::string oneThird = "0.33333333333333333333";

// A percent after + or - is taken of the running result: 200+10% adds 20 and gives 220. After * or
// / it is a plain hundredth: 200*10% is 20 and 200/10% is 2000. Enter leaves no operator pending,
// so those tapes close with a blank in column 0, whereas "3+" closes with "+". Rounding moves a
// half away from zero: 2^-3 is 0.125 and shows 0.13 at two places, and -5/2 shows -3 at none.
const TapeCase tapeCases[] = {
    {"PercentOfSum",
     "200+10%",
     {tapeLine(' ', "200", "", "200"), tapeLine('+', "10", "%", "220"), goodbye(' ')}},
    {"PercentOfDifference",
     "200-10%",
     {tapeLine(' ', "200", "", "200"), tapeLine('-', "10", "%", "180"), goodbye(' ')}},
    {"PercentAsFactor",
     "200*10%",
     {tapeLine(' ', "200", "", "200"), tapeLine('*', "10", "%", "20"), goodbye(' ')}},
    {"PercentAsDivisor",
     "200/10%",
     {tapeLine(' ', "200", "", "200"), tapeLine('/', "10", "%", "2000"), goodbye(' ')}},
    {"PercentOnFreshTape", "50%", {tapeLine(' ', "50", "%", "0.5"), goodbye(' ')}},
    {"DivisionByZeroKeepsResultAndKey",
     "5/0+1\r",
     {tapeLine(' ', "5", "", "5"), tapeLine('/', "0", "", "DIV BY ZERO"),
      tapeLine('+', "1", "", "6"), goodbye(' ')}},
    {"OperatorOnEmptyOperandOnlyReplacesPending",
     "5+-*3\r",
     {tapeLine(' ', "5", "", "5"), tapeLine('*', "3", "", "15"), goodbye(' ')}},
    {"EnterOnEmptyOperandStartsNewCalculation",
     "5+\r3+",
     {tapeLine(' ', "5", "", "5"), tapeLine(' ', "3", "", "3"), goodbye('+')}},
    {"SignedOperands",
     "S5+S3\r",
     {tapeLine(' ', "-5", "", "-5"), tapeLine('+', "-3", "", "-8"), goodbye(' ')}},
    {"EscapeAfterOperand",
     "5+7\x1b",
     {tapeLine(' ', "5", "", "5"), tapeLine('+', "7", "", "Goodbye")}},
    {"EndOfInputAfterOperand",
     "5+7.25",
     {tapeLine(' ', "5", "", "5"), tapeLine('+', "7", ".25", "Goodbye")}},
    {"EscapeOnFreshTape", "", {goodbye(' ')}},
    {"PendingPercentStartsNewCalculation",
     "%5+2\r",
     {tapeLine('%', "5", "", "5"), tapeLine('+', "2", "", "7"), goodbye(' ')}},
    {"SeparatorAloneIsZero",
     "5*.\r",
     {tapeLine(' ', "5", "", "5"), tapeLine('*', "", ".", "0"), goodbye(' ')}},
    {"SignedSeparatorAloneIsZero",
     "5+S.\r",
     {tapeLine(' ', "5", "", "5"), tapeLine('+', "-", ".", "5"), goodbye(' ')}},
    {"PowerOfTwo",
     "2^8\r",
     {tapeLine(' ', "2", "", "2"), tapeLine('^', "8", "", "256"), goodbye(' ')}},
    {"ZeroToNegativePower",
     "0^S2\r",
     {tapeLine(' ', "0", "", "0"), tapeLine('^', "-2", "", "DIV BY ZERO"), goodbye(' ')}},
    {"ReciprocalPower",
     "3^S1\r",
     {tapeLine(' ', "3", "", "3"), tapeLine('^', "-1", "", oneThird), goodbye(' ')}},
    {"ShortcutPowerWithTenDigitExponent",
     "S1^9999999999\r",
     {tapeLine(' ', "-1", "", "-1"), tapeLine('^', "9999999999", "", "-1"), goodbye(' ')}},
    {"DivisionToTwentyPlaces",
     "1/3\r",
     {tapeLine(' ', "1", "", "1"), tapeLine('/', "3", "", oneThird), goodbye(' ')}},
    {"ExactDecimalSum",
     ".1+.2\r",
     {tapeLine(' ', "", ".1", "0.1"), tapeLine('+', "", ".2", "0.3"), goodbye(' ')}},
    {"WidestOperand",
     "1234567890.123456+1\r",
     {tapeLine(' ', "1234567890", ".123456", "1234567890.123456"),
      tapeLine('+', "1", "", "1234567891.123456"), goodbye(' ')}},
    {"LongResultCut",
     "9999999999^6\r",
     {tapeLine(' ', "9999999999", "", "9999999999"),
      tapeLine('^', "6", "", "99999999940000000014999999998000000000149999999994000..."),
      goodbye(' ')}},

    // Places chosen on the command line, rounded half away from zero.
    {"TwoPlaces",
     "1/3\r2/3\r.005/1\r2^S3\r",
     {tapeLine(' ', "1", "", "1"), tapeLine('/', "3", "", "0.33"), tapeLine(' ', "2", "", "2"),
      tapeLine('/', "3", "", "0.67"), tapeLine(' ', "", ".005", "0.005"),
      tapeLine('/', "1", "", "0.01"), tapeLine(' ', "2", "", "2"), tapeLine('^', "-3", "", "0.13"),
      goodbye(' ')},
     {"/places=2"}},
    // No places: the library divides to one place at least, so the whole
    // number must come out right for halves and for values just below them.
    {"NoPlaces",
     "7/2\rS5/2\r.45/1\r.5/1\r1/0\r2^S1\r",
     {tapeLine(' ', "7", "", "7"), tapeLine('/', "2", "", "4"), tapeLine(' ', "-5", "", "-5"),
      tapeLine('/', "2", "", "-3"), tapeLine(' ', "", ".45", "0.45"), tapeLine('/', "1", "", "0"),
      tapeLine(' ', "", ".5", "0.5"), tapeLine('/', "1", "", "1"), tapeLine(' ', "1", "", "1"),
      tapeLine('/', "0", "", "DIV BY ZERO"), tapeLine(' ', "2", "", "2"),
      tapeLine('^', "-1", "", "1"), goodbye(' ')},
     {"/places=0"}},
    {"ALongRunningResultLeavesFewerPlaces",
     "9999999999*9999999999/7\r",
     {tapeLine(' ', "9999999999", "", "9999999999"),
      tapeLine('*', "9999999999", "", "99999999980000000001"),
      tapeLine('/', "7", "", "OPERATION FAILED"), goodbye(' ')},
     {"/places=32748"}},
    {"SeparatorFromTheCommandLine",
     "1.5*3\r",
     {tapeLine(' ', "1", ",5", "1,5"), tapeLine('*', "3", "", "4,5"), goodbye(' ')},
     {"/sep=,"}},
};

// The case name becomes part of the test name, so it must be unique within the table and hold
// nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tapes, DriverTapeTest, ::testing::ValuesIn(tapeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The result starts in column 23 and may take 56 columns: 53 digits and the three dots. The power
// has 60 digits, so it has to be cut.
TEST_F(DriverTest, LongResultEndsInColumn78) {
    run("9999999999^6\r");
    const std::vector<std::string> lines = tapeLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].size(), 79u);
    EXPECT_EQ(lines[1].substr(23).size(), 56u);
    EXPECT_EQ(lines[1].substr(76), "...");
}

// The log's layout is one column narrower than the screen's: the integer part ends in column 11,
// seven columns follow for the fraction or "%", then " = ", and rows end in CR LF. 3% of 12 is
// 0.36, hence 12.36.
TEST_F(DriverTest, LogOfExampleByteForByte) {
    const std::string log = folder + "/tape.log";
    EXPECT_EQ(run("12+3%\x1b", {"/log=" + log}), 0);
    EXPECT_EQ(readFile(log), "  " + std::string(8, ' ') + "12" + std::string(7, ' ') + " = 12\r\n" +
                                 "+ " + std::string(9, ' ') + "3%" + std::string(6, ' ') +
                                 " = 12.36\r\n" + "  " + std::string(10, ' ') +
                                 std::string(7, ' ') + " = Goodbye\r\n");
}

// The message DIV BY ZERO belongs to the screen; the log's row has nothing after the equals sign.
// The option is typed in capitals here to show that its case does not matter.
TEST_F(DriverTest, LogOfDivisionByZeroEndsAfterEquals) {
    const std::string log = folder + "/tape.log";
    EXPECT_EQ(run("5/0\r", {"/LOG=" + log}), 0);
    EXPECT_EQ(readFile(log), "  " + std::string(9, ' ') + "5" + std::string(7, ' ') + " = 5\r\n" +
                                 "/ " + std::string(9, ' ') + "0" + std::string(7, ' ') +
                                 " = \r\n" + "  " + std::string(10, ' ') + std::string(7, ' ') +
                                 " = Goodbye\r\n");
}

TEST_F(DriverTest, LogOfPendingPercentAndLongResult) {
    const std::string log = folder + "/tape.log";
    EXPECT_EQ(run("%9999999999^6\r", {"/log=" + log}), 0);
    const std::string cut = "99999999940000000014999999998000000000149999999994000...";
    EXPECT_EQ(readFile(log), "%  9999999999" + std::string(7, ' ') + " = 9999999999\r\n" + "^ " +
                                 std::string(9, ' ') + "6" + std::string(7, ' ') + " = " + cut +
                                 "\r\n" + "  " + std::string(17, ' ') + " = Goodbye\r\n");
}

// One way in which the log file cannot be created.
struct RefusedLogCase {
    const char* name;
    // Gets the test's own folder, puts the obstacle there and returns the command-line argument,
    // or "<no link>" when the system refuses to make the link.
    std::function<std::string(const std::string& folder)> prepare;  // gives the argument
    const char* reason;  // on standard error, after the name
};

class DriverRefusedLogTest : public DriverTest,
                             public ::testing::WithParamInterface<RefusedLogCase> {};

// The log must be a new file: nothing that exists is written or followed.
// The screen's message stays; standard error names the file and the reason.
TEST_P(DriverRefusedLogTest, ErrorAndStatusOne) {
    // Must come before "before" is read, since prepare is what writes the existing file.
    const std::string argument = GetParam().prepare(folder);
    // Windows lets only some users make links (and wine none).
    if (argument == "<no link>") GTEST_SKIP() << "symbolic links cannot be made here";
    const std::string before = readFile(folder + "/existing");
    EXPECT_EQ(run("12+3\r", {argument}), 1);
    // The log is opened before the instructions are shown, so the banner and a blank line are all
    // that stands above the error.
    EXPECT_EQ(screenLines(),
              (std::vector<std::string>{Header[0], "", "ERROR: failed to create log file."}));
    // Without a name there is no file to name.
    const std::string name = argument.substr(5);
    // With a name the line reads "tally: NAME: File exists"; for a bare "/log=" the name and its
    // colon drop out, leaving "tally: /log= needs a file name".
    EXPECT_EQ(fake.errors,
              "tally: " + (name.empty() ? "" : name + ": ") + GetParam().reason + "\n");
    EXPECT_EQ(readFile(folder + "/existing"), before);
    // Catches a log created through the dangling link, which would appear under the target's name
    // and not the link's.
    EXPECT_FALSE(exists(folder + "/target"));
}

const RefusedLogCase refusedLogCases[] = {
    {"ExistingFile",
     [](const std::string& folder) {
         writeFile(folder + "/existing", "keep me\r\n");
         return "/log=" + folder + "/existing";
     },
     "File exists"},
    {"SymbolicLink",
     [](const std::string& folder) {
         // Not the link's target, just a bystander that must keep its contents; the link itself
         // points to a name that does not exist.
         writeFile(folder + "/existing", "keep me too\r\n");
         std::error_code error;
         std::filesystem::create_symlink(folder + "/target", folder + "/link", error);
         // An explicit std::string, because the return statements of a lambda without a declared
         // return type must agree on one type.
         if (error) return std::string("<no link>");
         return "/log=" + folder + "/link";
     },
     "File exists"},
    {"LinkToExistingFile",
     [](const std::string& folder) {
         writeFile(folder + "/existing", "linked\r\n");
         std::error_code error;
         // This link leads to a real file, so writing through it would alter "existing", which the
         // test compares before and after the run.
         std::filesystem::create_symlink(folder + "/existing", folder + "/link", error);
         if (error) return std::string("<no link>");
         return "/log=" + folder + "/link";
     },
     "File exists"},
    {"MissingFolder", [](const std::string& folder) { return "/log=" + folder + "/no/tape.log"; },
     "No such file or directory"},
    {"EmptyName", [](const std::string&) { return std::string("/log="); },
     "/log= needs a file name"},
};

INSTANTIATE_TEST_SUITE_P(Names, DriverRefusedLogTest, ::testing::ValuesIn(refusedLogCases),
                         [](const auto& row) { return std::string(row.param.name); });

// What this build needs, as the help text names it: "a POSIX terminal" or
// "a Windows console".
std::string requirement() {
    // The text is taken up to its "$"; without one, find returns npos and substr keeps the whole
    // text.
    const std::string text = consoleRequirement();
    return text.substr(0, text.find('$'));
}

const std::string HelpScreen = expectedHelp(requirement());

// The good /log= option stands before the bad one, yet no log may appear: the whole command line
// has to be accepted before a file is created.
TEST_F(DriverTest, RejectedCommandLineNamesTheArgumentAndShowsHelp) {
    const std::string log = folder + "/never.log";
    EXPECT_EQ(run("12+", {"/log=" + log, "/log"}), 1);
    EXPECT_EQ(fake.errors, "tally: unknown option '/log'\n");
    EXPECT_EQ(fake.screen, HelpScreen);
    EXPECT_FALSE(exists(log));
}

// Asking for help or the version is no mistake: status 0, and no log is made.
TEST_F(DriverTest, HelpAndVersionRequests) {
    const std::string log = folder + "/never.log";
    // The request comes after /log= here and before it in the version run below, so its place
    // among the options must not matter.
    for (const char* request : {"--help", "/?"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(run("12+", {"/log=" + log, request}), 0);
        EXPECT_EQ(fake.screen, HelpScreen);
    }
    EXPECT_EQ(run("12+", {"--version", "/log=" + log}), 0);
    EXPECT_EQ(fake.screen, "tally 1.0\n");
    EXPECT_FALSE(exists(log));
}

// The screen holds the tape's rows and nothing else; the log is complete.
TEST_F(DriverTest, QuietShowsOnlyTheRows) {
    const std::string log = folder + "/tape.log";
    EXPECT_EQ(run("12+3*2\r5-1.5\x1b", {"/quiet", "/log=" + log}), 0);
    EXPECT_EQ(fake.screen,
              "           12        = 12\n"
              "+           3        = 15\n"
              "*           2        = 30\n"
              "            5        = 5\n");
    EXPECT_EQ(readFile(log),
              "          12        = 12\r\n"
              "+          3        = 15\r\n"
              "*          2        = 30\r\n"
              "           5        = 5\r\n"
              "-          1.5      = Goodbye\r\n");
}

// Quotients of random operands, both signs, against the exact oracle.
TEST_F(DriverTest, PlacesMatchTheOracle) {
    gmp_oracle::TextShape shape;
    // Ten integer digits and six decimals are as much as an operand accepts. Longer texts would
    // have keys dropped, and the calculator would divide other numbers than the oracle.
    shape.maxIntegerDigits = 10;
    shape.maxFractionDigits = 6;
    shape.blanksAround = false;
    shape.signs = false;
    // The seed is fixed, so the same operands come up in every run and a failure can be repeated.
    gmp_oracle::TextGenerator texts(20261222, shape);
    // The keys that type a text: "S" gives the sign.
    auto keysOf = [](const std::string& text, bool negative) {
        return (negative ? "S" : "") + text;
    };
    for (int places : {0, 1, 2, 100, 500}) {
        const std::string placesOption = "/places=" + std::to_string(places);
        for (int i = 0; i < 20; ++i) {
            const std::string a = texts.next();
            const std::string b = texts.next();
            const bool negativeA = texts.engine()() % 2 == 0;
            const bool negativeB = texts.engine()() % 3 == 0;
            const mpq_class divisor = *gmp_oracle::exactFromText(b);
            // The signs are drawn before this check, so a skipped pair uses up as many random
            // numbers as a tested one. Dividing an mpq_class by zero would end the program.
            if (divisor == 0) continue;
            mpq_class quotient = *gmp_oracle::exactFromText(a) / divisor;
            if (negativeA != negativeB) quotient = -quotient;
            // Rounds the exact quotient once, then reads the rounded text back and writes it in
            // canonical form, so the comparison is not upset by a different spelling of the same
            // value.
            const std::string expected = gmp_oracle::canonicalText(
                *gmp_oracle::exactFromText(gmp_oracle::roundHalfAwayFromZero(quotient, places)));
            SCOPED_TRACE(placesOption + ": " + (negativeA ? "-" : "") + a + " / " +
                         (negativeB ? "-" : "") + b);
            // Without /wide a result of 100 or 500 places would be cut to 56 columns and could not
            // be compared in full.
            run(keysOf(a, negativeA) + "/" + keysOf(b, negativeB) + "\r", {placesOption, "/wide"});
            const std::vector<std::string> lines = tapeLines();
            // First operand, quotient and closing row. An assertion that stops the test, because
            // lines[1] is used next.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[1].substr(23), expected);
        }
    }
}

// The rows themselves are written normally; just the closing step fails. The message therefore
// comes after the closing row, and the tape is complete.
TEST_F(DriverTest, LogThatFailsToCloseGivesStatusOne) {
    const std::string log = folder + "/tape.log";
    fake.failLogSync = true;
    EXPECT_EQ(run("1+", {"/log=" + log}), 1);
    const std::vector<std::string> lines = screenLines();
    // Guards the index below: with fewer than two lines, size() - 2 would wrap round to a huge
    // number.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], goodbye('+'));
    EXPECT_EQ(lines.back(), "ERROR: failed to close log file.");
}

// A log that cannot be written: the tape goes on as usual, standard error
// says why once, the screen says so after "Goodbye", and the status is 1.
TEST_F(DriverTest, FailingLogWritesAreToldAndGiveStatusOne) {
    const std::string log = folder + "/tape.log";
    fake.failLogWrites = true;
    EXPECT_EQ(run("2*21\r", {"/log=" + log}), 1);
    EXPECT_EQ(tapeLines(),
              (std::vector<std::string>{tapeLine(' ', "2", "", "2"), tapeLine('*', "21", "", "42"),
                                        goodbye(' '), "ERROR: failed to write log file."}));
    // Three rows fail to reach the log, but the whole of standard error is this single line.
    EXPECT_EQ(fake.errors, "tally: " + log + ": No space left on device\n");
    EXPECT_EQ(readFile(log), "");
}

// A log that fails to be written and to be closed says both.
TEST_F(DriverTest, LogThatFailsToBeWrittenAndClosedSaysBoth) {
    // Quiet mode leaves out the header and "Goodbye" but not the error messages, and the write
    // failure is told before the close failure.
    const std::string log = folder + "/tape.log";
    fake.failLogWrites = true;
    fake.failLogSync = true;
    EXPECT_EQ(run("2\r", {"/log=" + log, "/quiet"}), 1);
    EXPECT_EQ(screenLines(), (std::vector<std::string>{tapeLine(' ', "2", "", "2"),
                                                       "ERROR: failed to write log file.",
                                                       "ERROR: failed to close log file."}));
}

// Keys from a pipe that the operand refuses change an amount unseen: each
// row that refused some says so on standard error, and the status is 1. The
// rows are as they always were.
struct RefusedKeysCase {
    const char* name;
    std::string keys;
    // The rows hold the amounts as accepted, without the refused keys, and the results computed
    // from them.
    std::vector<std::string> lines;
    std::string errors;
};

class DriverRefusedKeysTest : public DriverTest,
                              public ::testing::WithParamInterface<RefusedKeysCase> {};

TEST_P(DriverRefusedKeysTest, EachRowToldAndStatusOne) {
    const RefusedKeysCase& c = GetParam();
    EXPECT_EQ(run(c.keys), 1);
    EXPECT_EQ(tapeLines(), c.lines);
    EXPECT_EQ(fake.errors, c.errors);
}

const RefusedKeysCase refusedKeysCases[] = {
    {"EleventhIntegerDigit",
     "12345678901+",
     {tapeLine(' ', "1234567890", "", "1234567890"), goodbye('+')},
     "tally: line 1: dropped \"1\", the amount is 1234567890\n"},
    {"SecondSeparatorOfAThousandsGroup",
     "1,234.56\r",
     {tapeLine(' ', "1", ".23456", "1.23456"), goodbye(' ')},
     "tally: line 1: dropped \".\", the amount is 1.23456\n"},
    {"SeventhDecimalOfANegativeAmount",
     "2+1.1234567S\r",
     {tapeLine(' ', "2", "", "2"), tapeLine('+', "-1", ".123456", "0.876544"), goodbye(' ')},
     "tally: line 2: dropped \"7\", the amount is -1.123456\n"},
    {"RowsCountedWithoutOperatorsOnEmptyOperands",
     "5+*+123456789012.5.5\r9999999999999*2\r",
     {tapeLine(' ', "5", "", "5"), tapeLine('+', "1234567890", ".55", "1234567895.55"),
      tapeLine(' ', "9999999999", "", "9999999999"), tapeLine('*', "2", "", "19999999998"),
      goodbye(' ')},
     "tally: line 2: dropped \"12.\", the amount is 1234567890.55\n"
     "tally: line 3: dropped \"999\", the amount is 9999999999\n"},
    {"OnTheClosingRow",
     "12345678901\x1b",
     {tapeLine(' ', "1234567890", "", "Goodbye")},
     "tally: line 1: dropped \"1\", the amount is 1234567890\n"},
    {"ManyKeysShownInPart",
     std::string(50, '7') + "\r",
     {tapeLine(' ', "7777777777", "", "7777777777"), goodbye(' ')},
     "tally: line 1: dropped \"" + std::string(24, '7') + "...\", the amount is 7777777777\n"},
};

INSTANTIATE_TEST_SUITE_P(Keys, DriverRefusedKeysTest, ::testing::ValuesIn(refusedKeysCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Counts the pool's slots that have storage and whose lowest flag bit is clear. Compared before
// and after a run, the count shows whether the run left values behind.
int liveValues() {
    int live = 0;
    for (int16_t i = 0; i < apmPoolLength; ++i) {
        if (apmPool[i].value != nullptr && (apmPool[i].flags & 1) == 0) ++live;
    }
    return live;
}

// When the four values cannot all be made, the program says so, keeps the
// log it created, releases what it made and ends with status 1.
TEST_F(DriverTest, OutOfMemoryAtStartUp) {
    bool sawFailure = false;
    bool sawSuccess = false;
    // Allows one more heap request each time round, so the failure moves through the start-up one
    // request at a time until a run succeeds. The bound of 40 keeps the loop finite if none does.
    for (int32_t allowed = 0; allowed < 40 && !sawSuccess; ++allowed) {
        SCOPED_TRACE("heap requests allowed: " + std::to_string(allowed));
        // A fresh name per round, because an existing log file would be refused and hide the
        // failure being tested.
        const std::string log = folder + "/start" + std::to_string(allowed) + ".log";
        apmGarbageCollect();  // every value must come from the heap
        const int before = liveValues();
        int status;
        {
            // The inner block destroys the refusal as soon as the run is over, before the checks
            // begin.
            HeapRefusal refusal(allowed, 1000000);
            status = run("", {"/log=" + log});
        }
        EXPECT_EQ(liveValues(), before);
        EXPECT_TRUE(exists(log));
        const std::vector<std::string> lines = screenLines();
        if (status == 0) {
            sawSuccess = true;
            EXPECT_EQ(tapeLines(), std::vector<std::string>{goodbye(' ')});
        } else {
            sawFailure = true;
            EXPECT_EQ(status, 1);
            EXPECT_EQ(lines, (std::vector<std::string>{Header[0], "", "ERROR: out of memory."}));
            EXPECT_EQ(readFile(log), "");
        }
    }
    // Both outcomes must have been seen. Without a failure the error path was not tested, and
    // without a success the loop ended before passing the last request.
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawSuccess);
}

// The heap gives out while the power is taken, before even the running result
// could be saved: the line shows OUT OF MEM and the running result stays what
// it was.
TEST_F(DriverTest, OutOfMemoryDuringOperation) {
    // Empties the pool of reusable values, so the power has to ask the heap and meets the refusal.
    apmGarbageCollect();
    // Keys are split so that the hooks fall at exact moments: the heap is closed just before Enter
    // starts the power and opened again just before the next "+". Adding 1 then gives
    // 1234567891.123456, which shows that the first amount survived.
    std::vector<Chunk> chunks = {
        {"1234567890.123456", nullptr},
        {"^", nullptr},
        {"3", nullptr},
        {"\r", [] { apmHeapRefuse(0, 1000000); }},
        {"+", [] { apmHeapRefuse(0, 0); }},
        {"1\r", nullptr},
    };
    EXPECT_EQ(run(std::move(chunks)), 0);
    // The "+" hook has done this already unless the run ended early; repeated so that a refusal
    // cannot carry over into later tests.
    apmHeapRefuse(0, 0);
    EXPECT_EQ(tapeLines(), (std::vector<std::string>{
                               tapeLine(' ', "1234567890", ".123456", "1234567890.123456"),
                               tapeLine('^', "3", "", "OUT OF MEM"),
                               tapeLine('+', "1", "", "1234567891.123456"), goodbye(' ')}));
}

bool sourceLineHolds(const char* file, uint16_t line, const std::string& text) {
    std::ifstream in(std::string(TALLY_SOURCE_DIR) + "/" + file);
    std::string content;
    for (uint16_t i = 0; i < line && std::getline(in, content); ++i) {
    }
    return line > 0 && content.find(text) != std::string::npos;
}

// Each library call is recorded as a call from the calculator's own source.
TEST_F(DriverTest, CallSitesRecorded) {
    // Holds copies of the texts, so a recorded site does not depend on how long the hook's
    // pointers stay valid.
    struct Site {
        std::string file;
        std::string function;
        uint16_t line;
    };
    // Static, because the hook's lambda captures nothing and can still reach it. It outlives the
    // test, hence the clear() when the test is repeated in one process.
    static std::vector<Site> sites;
    sites.clear();
    const ApmErrorHook previous = apmSetErrorHook(
        [](int16_t code, const char*, const char* file, uint16_t line, const char* function) {
            sites.push_back(Site{file, function, line});
            // Returning the code unchanged lets the error take its usual course, so the hook just
            // watches.
            return code;
        });
    run("5/0\r");
    // Restored before the assertions, since a failing ASSERT would leave the test with the hook
    // still installed.
    apmSetErrorHook(previous);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].file, "TALLY");
    EXPECT_EQ(sites[0].function, "apmDivide");
    // Looks the recorded line up in the source itself, so the test holds when code moves within
    // the file.
    EXPECT_TRUE(sourceLineHolds("tape/division.cpp", sites[0].line, "APM_CALL(apmDivide)"));
    // The last call of the run is the garbage collection.
    EXPECT_STREQ(apmSiteFunction, "apmGarbageCollect");
    EXPECT_TRUE(sourceLineHolds("frontend/tally.cpp", apmSiteLine, "APM_CALL(apmGarbageCollect)"));
}

}  // namespace
