// The desk machine's keys and options on the real program through a pipe:
// the rows of totals, subtotals, grand totals, reference numbers, add mode
// and fixed places; their log; /check of tapes made with them; and the
// letters the keys use, which stay ignored keys without /adding.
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

struct DeskCase {
    const char* name;
    std::vector<std::string> options;  // /quiet is added
    std::string keys;
    std::string rows;
};

class DeskRowsTest : public ::testing::TestWithParam<DeskCase> {};

TEST_P(DeskRowsTest, ExactRows) {
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back("/quiet");
    const ProgramOutcome outcome = runTally(arguments, GetParam().keys);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.output, GetParam().rows);
}

const std::vector<std::string> AddMode = {"/adding", "/fix=a"};

const DeskCase deskCases[] = {
    {"TotalsAndSubtotals", AddMode, "1250+725+310+=1999+T",
     "           12.50     = 12.50\n"
     "+           7.25     = 19.75\n"
     "+           3.10     = 22.85\n"
     "=           3 items  = 22.85\n"
     "+          19.99     = 42.84\n"
     "T           4 items  = 42.84\n"},
    {"ReferenceNumbers", AddMode, "2512#1250+725#310+T",
     "#        2512\n"
     "           12.50     = 12.50\n"
     "#         725\n"
     "+           3.10     = 15.60\n"
     "T           2 items  = 15.60\n"},
    // Enter ends each amount of a pasted column and leaves "+"; Enter on an
    // empty entry is the total, after which the next amount starts anew.
    {"EnterSumsAPastedColumn", AddMode, "1250\n725\n310\n\n500\nT",
     "           12.50     = 12.50\n"
     "+           7.25     = 19.75\n"
     "+           3.10     = 22.85\n"
     "T           3 items  = 22.85\n"
     "            5.00     = 5.00\n"
     "T           1 item   = 5.00\n"},
    {"GrandTotalAcrossTotals", AddMode, "1000-250+T99+t5+GgT=G",
     "           10.00     = 10.00\n"
     "-           2.50     = 7.50\n"
     "T           2 items  = 7.50\n"
     "            0.99     = 0.99\n"
     "T           1 item   = 0.99\n"
     "            0.05     = 0.05\n"
     "G           2 totals = 8.49\n"
     "G           0 totals = 0.00\n"
     "T           1 item   = 0.05\n"
     "=           0 items  = 0.00\n"
     "G           1 total  = 0.05\n"},
    // A separator typed keeps the amount as typed; "*" and "%" lines are
    // never in cents, and a percentage goes on into the calculation.
    {"AddModeOnEachKindOfLine", AddMode, "12.5+3*4-10%2\rT",
     "           12.5      = 12.50\n"
     "+           0.03     = 12.53\n"
     "*           4        = 50.12\n"
     "-          10%       = 45.11\n"
     "+           0.02     = 45.13\n"
     "T           3 items  = 45.13\n"},
    {"NegativeAmountInCents", AddMode, "S1+S.5+T",
     "           -0.01     = -0.01\n"
     "+           -.5      = -0.51\n"
     "T           2 items  = -0.51\n"},
    {"AddModeWithoutTheDeskKeys",
     {"/fix=a"},
     "1250+1T\r5\r",
     "           12.50     = 12.50\n"
     "+           0.01     = 12.51\n"
     "            0.05     = 0.05\n"},
    {"TheDeskKeysWithoutFixedPlaces",
     {"/adding"},
     "1.005+2\r7/2\r=T",
     "            1.005    = 1.005\n"
     "+           2        = 3.005\n"
     "+           7        = 10.005\n"
     "/           2        = 5.0025\n"
     "=           3 items  = 5.0025\n"
     "T           3 items  = 5.0025\n"},
    {"FixTwo",
     {"/fix=2"},
     "10/3*3\rS0.004+0.001\r",
     "           10        = 10.00\n"
     "/           3        = 3.33\n"
     "*           3        = 9.99\n"
     "           -0.004    = 0.00\n"
     "+           0.001    = 0.00\n"},
    {"FixNoPlaces",
     {"/fix=0"},
     "2.5*3\r7/2\rS7/2\r",
     "            2.5      = 3\n"
     "*           3        = 9\n"
     "            7        = 7\n"
     "/           2        = 4\n"
     "           -7        = -7\n"
     "/           2        = -4\n"},
    {"FixTwentyPlaces",
     {"/fix=20"},
     "1/7\r",
     "            1        = 1.00000000000000000000\n"
     "/           7        = 0.14285714285714285714\n"},
    {"RoundUp",
     {"/fix=2", "/round=up"},
     "1/3\rS1/3\r19.99+7.5%1.25*1.25\r",
     "            1        = 1.00\n"
     "/           3        = 0.34\n"
     "           -1        = -1.00\n"
     "/           3        = -0.34\n"
     "           19.99     = 19.99\n"
     "+           7.5%     = 21.49\n"
     "            1.25     = 1.25\n"
     "*           1.25     = 1.57\n"},
    {"RoundDown",
     {"/fix=2", "/round=down"},
     "2/3\rS2/3\rS19.99+7.5%1.25*1.25\r",
     "            2        = 2.00\n"
     "/           3        = 0.66\n"
     "           -2        = -2.00\n"
     "/           3        = -0.66\n"
     "          -19.99     = -19.99\n"
     "+           7.5%     = -21.48\n"
     "            1.25     = 1.25\n"
     "*           1.25     = 1.56\n"},
    {"RoundWithPlacesOrAlone",
     {"/round=down", "/places=3"},
     "2/3\r1.25*1.25\r",
     "            2        = 2\n"
     "/           3        = 0.666\n"
     "            1.25     = 1.25\n"
     "*           1.25     = 1.5625\n"},
};

INSTANTIATE_TEST_SUITE_P(Keys, DeskRowsTest, ::testing::ValuesIn(deskCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The instructions name the desk keys, between the operators and the tape.
TEST(DeskInstructions, FollowTheOperators) {
    const ProgramOutcome outcome = runTally({"/adding"}, "5+T");
    EXPECT_EQ(outcome.status, 0);
    const std::string operators = "Press S to change sign.\n";
    const size_t after = ExpectedHeader.find(operators) + operators.size();
    EXPECT_EQ(outcome.output,
              ExpectedHeader.substr(0, after) +
                  "Desk keys: T or Enter total  = subtotal  G grand total  # reference number.\n" +
                  ExpectedHeader.substr(after) +
                  "            5        = 5\n"
                  "T           1 item   = 5\n"
                  "                     = Goodbye\n");
}

class DeskFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.empty()); }

    // The log of these keys (ESC added) with these options.
    std::string makeLog(const std::string& name, const std::string& keys,
                        std::vector<std::string> options) {
        const std::string path = temporary.file(name);
        options.push_back("/log=" + path);
        options.push_back("/quiet");
        const ProgramOutcome made = runTally(options, keys + "\x1b");
        // Random keys from a pipe may be refused (a digit too many): each is
        // told on standard error and makes the status 1; nothing else fails.
        const bool refused = made.errors.find(": dropped \"") != std::string::npos;
        EXPECT_EQ(made.status, refused ? 1 : 0) << made.errors;
        return path;
    }

    ProgramOutcome check(const std::string& path, std::vector<std::string> options) {
        options.push_back("/check=" + path);
        return runTally(options, "");
    }

    TemporaryFolder temporary{"tally-desk"};
    const std::string folder = temporary.path();
};

// The same fields as the screen's rows, one column shorter, CR LF; amounts
// in cents logged with their separator.
TEST_F(DeskFolderTest, LogOfTheDeskRows) {
    const std::string log = makeLog("desk.log", "2512#1250+725\r=T99G", AddMode);
    EXPECT_EQ(readFile(log),
              "#       2512\r\n"
              "          12.50     = 12.50\r\n"
              "+          7.25     = 19.75\r\n"
              "=          2 items  = 19.75\r\n"
              "T          2 items  = 19.75\r\n"
              "           0.99     = Goodbye\r\n");
    const ProgramOutcome checked = check(log, {"/fix=a"});
    EXPECT_EQ(checked.status, 0) << checked.errors;
    EXPECT_EQ(checked.output, log + ": 4 lines, all agree\n");
}

// The help and status 1 before any file is touched.
TEST_F(DeskFolderTest, RejectedFormsTouchNoFile) {
    const std::vector<std::vector<std::string>> rejected = {{"/fix=21"},
                                                            {"/fix=x"},
                                                            {"/fix="},
                                                            {"/round=half"},
                                                            {"/fix=2", "/places=2"},
                                                            {"/places=0", "/fix=a"},
                                                            {"/fix=2", "/fix=3"}};
    for (std::vector<std::string> arguments : rejected) {
        SCOPED_TRACE(arguments[0]);
        const std::string log = temporary.file("never.log");
        arguments.push_back("/log=" + log);
        const ProgramOutcome outcome = runTally(arguments, "1+2\r\x1b");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, expectedHelp("a POSIX terminal"));
        EXPECT_EQ(access(log.c_str(), F_OK), -1);
    }
}

// Keys of a tape for the desk keys: amounts of up to twelve digits, with a
// separator and decimals now and then, the sign key, every operator and
// "%", reference numbers, and the desk keys on empty entries (Enter
// included).
std::string randomDeskKeys(std::mt19937& random, int lines) {
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    auto between = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + between(0, 9));
        return text;
    };
    const std::string endings = "+++---*/^%\r#";
    const std::string deskKeys = "TtGg=\r";
    std::string keys;
    char previous = '\r';
    for (int line = 0; line < lines; ++line) {
        if (chance(12)) keys += deskKeys[static_cast<size_t>(between(0, 5))];
        if (chance(4)) keys += "+-*/"[between(0, 3)];  // an operator on an empty entry
        std::string amount =
            previous == '^' ? std::to_string(between(0, 3)) : digits(between(1, 12));
        if (previous != '^' && chance(25)) amount += "." + digits(between(0, 3));
        if (chance(10)) amount.insert(0, "S");
        previous = endings[static_cast<size_t>(between(0, static_cast<int>(endings.size()) - 1))];
        keys += amount + previous;
    }
    return keys;
}

std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < log.size();) {
        const size_t end = log.find("\r\n", start);
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\r\n";
    return all;
}

// Lines /check counts: every line but the closing one and reference numbers.
size_t checkedLines(const std::vector<std::string>& lines) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i][0] != '#') ++count;
    return count;
}

// Random tapes made with the new options check clean with the same options;
// a total's count or value edited is named in the report's words, and a
// log made with fixed places does not agree without them.
TEST_F(DeskFolderTest, RandomTapesCheckCleanAndEditedTotalsAreNamed) {
    const std::vector<std::vector<std::string>> optionSets = {
        {"/adding", "/fix=a"},
        {"/adding", "/fix=2", "/round=up"},
        {"/adding", "/fix=0", "/round=down"},
        {"/adding", "/fix=20"},
        {"/adding"},
        {"/fix=a", "/round=up"},
        {"/adding", "/round=down", "/places=3"},
    };
    std::mt19937 random(20260417);
    int totalsEdited = 0;
    for (size_t set = 0; set < optionSets.size(); ++set) {
        for (int tape = 0; tape < 3; ++tape) {
            const std::vector<std::string>& options = optionSets[set];
            SCOPED_TRACE("options " + std::to_string(set) + ", tape " + std::to_string(tape));
            const std::string name =
                "tape" + std::to_string(set) + "-" + std::to_string(tape) + ".log";
            const std::string log = makeLog(name, randomDeskKeys(random, 60), options);
            const std::vector<std::string> lines = logLines(readFile(log));
            ASSERT_GT(lines.size(), 10u);
            // The check takes the options that change results, not /adding.
            std::vector<std::string> checkOptions;
            for (const std::string& option : options) {
                if (option != "/adding") checkOptions.push_back(option);
            }
            const ProgramOutcome clean = check(log, checkOptions);
            EXPECT_EQ(clean.status, 0) << clean.output << clean.errors;
            EXPECT_EQ(clean.output,
                      log + ": " + std::to_string(checkedLines(lines)) + " lines, all agree\n");

            // The first total's count one more: that row is named, in the
            // report's words. Its value changed instead: that row alone.
            size_t total = 0;
            while (total < lines.size() && lines[total][0] != 'T') ++total;
            if (total == lines.size()) continue;
            ++totalsEdited;
            const std::string& row = lines[total];
            const size_t countStart = row.find_first_of("0123456789", 2);
            const size_t countEnd = row.find(' ', countStart);
            const std::string count = row.substr(countStart, countEnd - countStart);
            const std::string word = row.substr(countEnd, row.find(' ', countEnd + 1) - countEnd);
            const std::string value = row.substr(row.find(" = ") + 3);
            const std::string more = std::to_string(std::stoull(count) + 1);
            std::vector<std::string> edited = lines;
            edited[total].replace(countEnd - more.size(), more.size(), more);
            ASSERT_TRUE(writeFile(log, joined(edited)));
            const ProgramOutcome countEdited = check(log, checkOptions);
            EXPECT_EQ(countEdited.status, 1);
            const std::string named = log + ":" + std::to_string(total + 1) + ": logged ";
            EXPECT_EQ(countEdited.output.substr(0, countEdited.output.find('\n') + 1),
                      named + more + word + " = " + value + ", computes " + count + word + " = " +
                          value + "\n");

            edited = lines;
            const size_t digit = edited[total].find_last_of("0123456789");
            ASSERT_GT(digit, row.find(" = "));
            edited[total][digit] =
                edited[total][digit] == '9' ? '1' : static_cast<char>(edited[total][digit] + 1);
            ASSERT_TRUE(writeFile(log, joined(edited)));
            const ProgramOutcome valueEdited = check(log, checkOptions);
            EXPECT_EQ(valueEdited.status, 1);
            EXPECT_EQ(valueEdited.output,
                      named + count + word + " = " + edited[total].substr(row.find(" = ") + 3) +
                          ", computes " + count + word + " = " + value + "\n" + log + ": " +
                          std::to_string(checkedLines(lines)) + " lines, 1 differs\n");
        }
    }
    EXPECT_GT(totalsEdited, 10);

    // Made with two fixed places, checked without them.
    const std::string log = makeLog("fixed.log", "1250+725\r", {"/fix=2"});
    const ProgramOutcome without = check(log, {});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.output, log + ":1: logged 1250.00, computes 1250\n" + log +
                                  ":2: logged 1975.00, computes 1975\n" + log +
                                  ": 2 lines, 2 differ\n");
}

// Without /adding the letters and marks of the desk keys are keys the
// editor ignores: any tape gives the same rows and the same log with them
// sprinkled in as without them.
TEST_F(DeskFolderTest, WithoutAddingTheDeskKeysAreIgnored) {
    std::mt19937 random(7);
    for (int tape = 0; tape < 6; ++tape) {
        SCOPED_TRACE(tape);
        std::string keys = randomDeskKeys(random, 80);
        std::string plain;
        for (char key : keys) {
            if (std::string("TtGg=#").find(key) == std::string::npos) plain += key;
        }
        std::vector<std::string> options;
        if (tape % 2 == 1) options = {"/fix=a"};
        const std::string withKeys = readFile(makeLog("with.log", keys, options));
        const std::string without = readFile(makeLog("without.log", plain, options));
        EXPECT_EQ(withKeys, without);
        EXPECT_GT(logLineCount(withKeys), 20u);
        std::vector<std::string> quiet = options;
        quiet.push_back("/quiet");
        EXPECT_EQ(runTally(quiet, keys).output, runTally(quiet, plain).output);
        unlink(temporary.file("with.log").c_str());
        unlink(temporary.file("without.log").c_str());
    }
}

}  // namespace
