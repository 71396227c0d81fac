// The real program writing the tape as CSV: read back by Python's csv module
// against the rows the screen shows, whole results where the screen cuts
// them, a saved log converted, the files it refuses to touch, a full disk
// and a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/program.h"
#include "support/pty.h"

namespace {

using Fields = std::vector<std::string>;

// The size limit is handed on to the started program; only the full-disk test gives one. Input may
// stay empty for runs with /check, which read a file and not keys.
ProgramOutcome runTally(const std::vector<std::string>& arguments, const std::string& input = "",
                        rlim_t fileSizeLimit = 0) {
    ProgramStart start{TALLY_BINARY, arguments, {"LC_ALL=C"}, ErrorOutput::Apart};
    start.fileSizeLimit = fileSizeLimit;
    return runProgram(start, input);
}

// The shell prints where python3 is found and prints nothing when it is missing, so empty output
// means there is none.
bool havePython() { return commandOutput("command -v python3") != ""; }

// Python's own reading of the file: one line per row, fields split by 0x1f.
// It fails loudly on a byte that is not ASCII, a line not ended by CR LF, or
// a row of another width than the header's.
constexpr char ReadBack[] = R"(
import csv, sys
data = open(sys.argv[1], 'rb').read()
data.decode('ascii')
assert data.endswith(b'\r\n') and b'\n' not in data.replace(b'\r\n', b''), 'line ends'
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='ascii'), delimiter=sys.argv[2]))
assert all(len(r) == len(rows[0]) for r in rows), 'widths'
for r in rows: print('\x1f'.join(r))
)";

// Returns every row including the header. The script prints only after all its assertions have
// passed, so a file that breaks one of them gives no rows here and the caller's comparison fails.
std::vector<Fields> readWithPython(const std::string& folder, const std::string& csv,
                                   char delimiter) {
    const std::string script = folder + "/read.py";
    writeFile(script, ReadBack);
    // The delimiter needs quoting like the paths: a bare ";" would end the shell command before
    // the script got its second argument.
    const std::string out = commandOutput("python3 " + shellQuoted(script) + " " +
                                          shellQuoted(csv) + " " + shellQuoted({delimiter}));
    std::vector<Fields> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Fields fields;
        size_t start = 0;
        for (size_t end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1)
            fields.push_back(line.substr(start, end - start));
        // The last field has no separator after it and is added here, even when empty. Without
        // this the note column, blank on most rows, would be lost and a row would have seven
        // fields instead of eight.
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// Strips spaces only. Text of nothing but spaces gives an empty string and must return early,
// because there is no first position to count from. In "  7.25  " the first is 2 and the last 5,
// so 4 characters are kept.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The word the CSV uses for the key in a row's first column. A blank there, as on the first row of
// a calculation, gives an empty field.
std::string operatorWord(char key) {
    switch (key) {
        case '+':
            return "add";
        case '-':
            return "subtract";
        case '*':
            return "multiply";
        case '/':
            return "divide";
        case '^':
            return "power";
        default:
            return "";
    }
}

// These texts stand on the screen where a result would; in the CSV they belong in the message
// column and leave the result empty.
bool isMessage(const std::string& text) {
    return text == "DIV BY ZERO" || text == "OUT OF MEM" || text == "OPERATION FAILED";
}

// The CSV rows that the screen's rows of a plain tape call for (/wide: whole
// results), the header first.
std::vector<Fields> rowsOfScreen(const std::string& screen) {
    std::vector<Fields> rows = {
        {"line", "operator", "amount", "percent", "result", "message", "items", "note"}};
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        // A row has its operator in column 0, the amount in columns 1 to 20, "= " at 21 and the
        // result from 23. The length is tested first, since compare() throws when its start lies
        // beyond the end of a short line.
        if (line.size() < 23 || line.compare(21, 2, "= ") != 0) continue;
        const std::string result = line.substr(23);
        // The closing row has the same layout as a calculation but gets no CSV row.
        if (result == "Goodbye") continue;
        std::string amount = trimmed(line.substr(1, 20));
        // The mark has a column of its own: "7.5%" on the screen is 7.5 in amount and "%" in
        // percent.
        const bool percent = amount.ends_with('%');
        if (percent) amount.pop_back();
        const bool failed = isMessage(result);
        // The header already takes one place in rows, so the size before adding is the line
        // number: 1 for the first calculation. Items and note stay empty because a plain tape has
        // neither totals nor notes.
        rows.push_back({std::to_string(rows.size()), operatorWord(line[0]), amount,
                        percent ? "%" : "", failed ? "" : result, failed ? result : "", "", ""});
    }
    return rows;
}

// Keys of a tape with every operator, "%" both as a line's end and pending,
// signs, divisions by zero and powers that make long results.
std::string randomTape(std::mt19937& random, char separator, int lines) {
    // Draws from 0 to n - 1, and n must be above 0. The standard fixes the numbers mt19937 gives
    // for a seed but not how its distributions use them, so taking the remainder keeps the tapes
    // the same on every platform.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string keys;
    for (int i = 0; i < lines; ++i) {
        // One amount in ten is 0, which makes divisions by zero likely, and one in ten is a whole
        // number from 2 to 41, small enough to serve as an exponent. The rest have 1 to 10 digits
        // and up to 6 decimals.
        const int shape = pick(10);
        std::string amount;
        if (shape == 0) {
            amount = "0";
        } else if (shape == 1) {
            amount = std::to_string(2 + pick(40));
        } else {
            const int digits = 1 + pick(10);
            for (int d = 0; d < digits; ++d) amount += static_cast<char>('0' + pick(10));
            const int decimals = pick(7);
            if (decimals > 0) amount += separator;
            for (int d = 0; d < decimals; ++d) amount += static_cast<char>('0' + pick(10));
        }
        keys += amount;
        if (pick(6) == 0) keys += 'S';
        const char* ends = "+-*/^%\r";
        // The seven endings match pick(7); a key added to the string needs the number raised as
        // well.
        keys += ends[pick(7)];
        if (pick(12) == 0) keys += '%';  // on the empty entry: "%" pending
    }
    return keys + "\x1b";
}

class CsvFolder : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to build paths
    // in a folder that could not be made.
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }
    std::string path(const std::string& name) const { return folder.file(name); }
    TemporaryFolder folder{"tally-csv"};
};

// Every field as Python reads it is what the screen shows, in either
// separator; and the screen and the log are the same without /csv=.
TEST_F(CsvFolder, PythonReadsBackEveryFieldOfRandomTapes) {
    if (!havePython()) GTEST_SKIP() << "no python3";
    std::mt19937 random(20260525);
    // A tape with "," as its decimal separator is written with ";" between the fields, so both
    // delimiters are read back.
    for (const char separator : {'.', ','}) {
        for (int tape = 0; tape < 6; ++tape) {
            SCOPED_TRACE(std::string("separator ") + separator + " tape " + std::to_string(tape));
            const std::string keys = randomTape(random, separator, 60);
            const std::string sep = std::string("/sep=") + separator;
            // The name holds both the tape number and the separator, because /csv= refuses a file
            // that already exists and the folder lasts for all twelve tapes.
            const std::string csv = path("t" + std::to_string(tape) + separator + ".csv");
            const std::string log = csv + ".log";
            // Three runs of the same keys: /wide shows the whole results the CSV must hold, the
            // plain run shows screen and log without /csv=, and the last one writes the CSV. The
            // CSV cannot be held against the plain screen, where long results are cut.
            const ProgramOutcome wide = runTally({"/quiet", "/wide", sep}, keys);
            const ProgramOutcome plain = runTally({"/quiet", sep, "/log=" + log + "0"}, keys);
            const ProgramOutcome withCsv =
                runTally({"/quiet", sep, "/log=" + log, "/csv=" + csv}, keys);
            ASSERT_EQ(withCsv.status, 0) << withCsv.errors;
            EXPECT_EQ(withCsv.output, plain.output);
            EXPECT_EQ(readFile(log), readFile(log + "0"));
            const std::vector<Fields> expected = rowsOfScreen(wide.output);
            // Guards against a comparison of two nearly empty lists: sixty amounts were typed, so
            // more than 40 rows, header included, must have been recognized on the screen.
            ASSERT_GT(expected.size(), 40u);
            EXPECT_EQ(readWithPython(folder.path(), csv, separator == ',' ? ';' : ','), expected);
        }
    }
}

TEST_F(CsvFolder, TwoToThe200HoldsAllItsDigitsWhileTheScreenCutsIt) {
    const std::string digits = "1606938044258990275541962092341162602522202993782792835301376";
    const ProgramOutcome outcome = runTally({"/quiet", "/csv=" + path("p.csv")}, "2^200\r\x1b");
    ASSERT_EQ(outcome.status, 0);
    // The result has 61 digits. The screen keeps 53 and adds "...", which with the 23 columns
    // before it makes a row of 79 characters.
    EXPECT_NE(outcome.output.find("= " + digits.substr(0, 53) + "...\n"), std::string::npos)
        << outcome.output;
    EXPECT_EQ(readFile(path("p.csv")),
              "line,operator,amount,percent,result,message,items,note\r\n1,,2,,2,,,\r\n"
              "2,power,200,,1606938044258990275541962092341162602522202993782792835301376,,,\r\n");
}

// The items column counts amounts for a subtotal or total, 2 here, but totals for the grand total,
// 1 here. The reference number goes in the amount column with no result and does not change the
// sum, which is still 19.75 at T.
TEST_F(CsvFolder, DeskRowsCountTheirItemsAndAReferenceHoldsItsNumber) {
    const ProgramOutcome outcome =
        runTally({"/quiet", "/adding", "/fix=a", "/csv=" + path("d.csv")}, "1250+725+=77#T0/G\x1b");
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(readFile(path("d.csv")),
              "line,operator,amount,percent,result,message,items,note\r\n"
              "1,,12.50,,12.50,,,\r\n"
              "2,add,7.25,,19.75,,,\r\n"
              "3,subtotal,,,19.75,,2,\r\n"
              "4,reference,77,,,,,\r\n"
              "5,total,,,19.75,,2,\r\n"
              "6,,0.00,,0.00,,,\r\n"
              "7,grand total,,,19.75,,1,\r\n");
}

// Notes and a title in both uses: quoted where they hold a comma or a quote,
// a formula start made harmless, the live file and the converted log alike.
TEST_F(CsvFolder, NotesAndTitlesGoInTheNoteColumnLiveAndConverted) {
    // A tab opens a note and Enter closes it. On an empty entry the note makes a title row of its
    // own; after an amount it goes on that row. The "+" after the first Enter carries the
    // calculation on, so 12.5 + 7 gives 19.5.
    const std::string keys = "\tMarch, 2026\r12.5\tRent \"flat\"\r+7\t=1+1\r/0\t@home\r\r\x1b";
    const ProgramOutcome live =
        runTally({"/quiet", "/notes", "/log=" + path("n.log"), "/csv=" + path("live.csv")}, keys);
    ASSERT_EQ(live.status, 0) << live.errors;
    const std::string expected =
        "line,operator,amount,percent,result,message,items,note\r\n"
        "1,,,,,,,\"March, 2026\"\r\n"
        "2,,12.5,,12.5,,,\"Rent \"\"flat\"\"\"\r\n"
        "3,add,7,,19.5,,,'=1+1\r\n"
        "4,divide,0,,,DIV BY ZERO,,'@home\r\n";
    EXPECT_EQ(readFile(path("live.csv")), expected);
    // The log is the only source here, so it must hold the notes in full. The division by zero is
    // no disagreement: its message computes again and the status stays 0.
    const ProgramOutcome converted =
        runTally({"/check=" + path("n.log"), "/csv=" + path("converted.csv")});
    EXPECT_EQ(converted.status, 0) << converted.output << converted.errors;
    EXPECT_EQ(readFile(path("converted.csv")), expected);
    // Returns instead of skipping, since the byte comparisons above have already tested both files
    // without Python.
    if (!havePython()) return;
    const std::vector<Fields> rows = readWithPython(folder.path(), path("live.csv"), ',');
    // One header and four rows. This must hold before the rows are indexed; field 7 is the note,
    // the last of the eight columns.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1][7], "March, 2026");
    EXPECT_EQ(rows[2][7], "Rent \"flat\"");
    // The apostrophe is part of the field itself and not CSV quoting, so Python still reads it.
    EXPECT_EQ(rows[3][7], "'=1+1");
}

// Three tapes appended to one log, the second under ",", the third edited.
TEST_F(CsvFolder, AConvertedLogGivesARowPerTapeLineAndLeavesTheCheckAsItWas) {
    const std::string log = path("day.log");
    // Each tape closes with a line that counts in the numbering but gives no CSV row. That is why
    // 6 and 9 are missing below: the tapes hold rows 1 to 5, 7 and 8, and 10 to 13.
    ASSERT_EQ(runTally({"/quiet", "/log=" + log}, "12.5+7.25*2\r1/0\r\x1b").status, 0);
    ASSERT_EQ(runTally({"/quiet", "/log=" + log, "/append", "/sep=,"}, "3,5+1%\x1b").status, 0);
    ASSERT_EQ(runTally({"/quiet", "/log=" + log, "/append"}, "2^200\r10-4\r\x1b").status, 0);
    std::string bytes = readFile(log);
    const size_t edited = bytes.find("-          4");
    ASSERT_NE(edited, std::string::npos) << bytes;
    // The amount stands 11 characters after the operator. With 5 in place of 4 the row computes 10
    // - 5 = 5 while the log still says 6; the CSV must give the computed 5, and the check must
    // report the difference.
    bytes[edited + 11] = '5';  // the amount edited, the logged result left
    ASSERT_TRUE(writeFile(log, bytes));

    const ProgramOutcome alone = runTally({"/check=" + log});
    const ProgramOutcome converting = runTally({"/check=" + log, "/csv=" + path("day.csv")});
    EXPECT_EQ(alone.status, 1);
    // Status 1 means that a line disagrees. Writing the CSV must neither hide that nor add a word
    // to the report.
    EXPECT_EQ(converting.status, alone.status);
    EXPECT_EQ(converting.output, alone.output);
    EXPECT_EQ(converting.errors, alone.errors);
    EXPECT_EQ(readFile(path("day.csv")),
              "line,operator,amount,percent,result,message,items,note\r\n"
              "1,,12.5,,12.5,,,\r\n"
              "2,add,7.25,,19.75,,,\r\n"
              "3,multiply,2,,39.5,,,\r\n"
              "4,,1,,1,,,\r\n"
              "5,divide,0,,,DIV BY ZERO,,\r\n"
              "7,,3.5,,3.5,,,\r\n"
              "8,add,1,%,3.535,,,\r\n"
              "10,,2,,2,,,\r\n"
              "11,power,200,,1606938044258990275541962092341162602522202993782792835301376,,,"
              "\r\n"
              "12,,10,,10,,,\r\n"
              "13,subtract,5,,5,,,\r\n");
}

// A comma tape first: the delimiter is ";" and every number takes ",".
TEST_F(CsvFolder, AConvertedLogTakesTheFirstTapesSeparator) {
    const std::string log = path("comma.log");
    // The first row, 7, shows no separator at all, so the choice cannot rest on that row alone;
    // 1,5 on the second settles it. The second tape's 0.25 must then come out as 0,25.
    ASSERT_EQ(runTally({"/quiet", "/log=" + log, "/sep=,"}, "7\r1,5+2\r\x1b").status, 0);
    ASSERT_EQ(runTally({"/quiet", "/log=" + log, "/append"}, "0.25*3\r\x1b").status, 0);
    ASSERT_EQ(runTally({"/check=" + log, "/csv=" + path("comma.csv")}).status, 0);
    EXPECT_EQ(readFile(path("comma.csv")),
              "line;operator;amount;percent;result;message;items;note\r\n"
              "1;;7;;7;;;\r\n"
              "2;;1,5;;1,5;;;\r\n"
              "3;add;2;;3,5;;;\r\n"
              "5;;0,25;;0,25;;;\r\n"
              "6;multiply;3;;0,75;;;\r\n");
}

// What is at the name stays as it was, and no log is begun.
struct RefusalCase {
    const char* name;
    // True converts a saved log with /check, false writes the CSV during a live tape.
    bool check;
};

// CsvFolder is a plain fixture without parameters, so the parameter interface is added beside it
// to give GetParam().
class CsvRefusalTest : public CsvFolder, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CsvRefusalTest, AnExistingFileALinkAndAFolderAreLeftAlone) {
    const std::string target = path("target.txt");
    ASSERT_TRUE(writeFile(target, "keep me\n"));
    ASSERT_EQ(symlink(target.c_str(), path("link.csv").c_str()), 0);
    // A link to a name that does not exist is the subtle case: a plain create would follow it and
    // make missing.txt. Creating exclusively fails on links and folders too, which fits the one
    // "File exists" expected for all four names.
    ASSERT_EQ(symlink(path("missing.txt").c_str(), path("dangling.csv").c_str()), 0);
    ASSERT_EQ(mkdir(path("folder.csv").c_str(), 0700), 0);
    const std::string log = path("saved.log");
    ASSERT_EQ(runTally({"/quiet", "/log=" + log}, "1+2\r\x1b").status, 0);
    const std::string logBytes = readFile(log);

    for (const std::string name : {"target.txt", "link.csv", "dangling.csv", "folder.csv"}) {
        SCOPED_TRACE(name);
        const ProgramOutcome outcome =
            GetParam().check ? runTally({"/check=" + log, "/csv=" + path(name)})
                             : runTally({"/log=" + path("new.log"), "/csv=" + path(name)}, "1+2\r");
        // With /check, status 1 already stands for lines that differ, so a CSV that cannot be
        // created gives 2; a live tape gives 1.
        EXPECT_EQ(outcome.status, GetParam().check ? 2 : 1);
        EXPECT_NE(outcome.output.find("ERROR: failed to create CSV file.\n"), std::string::npos)
            << outcome.output;
        EXPECT_EQ(outcome.errors, "tally: " + path(name) + ": File exists\n");
        EXPECT_EQ(outcome.output.find("= 3"), std::string::npos) << "no tape, no check";
    }
    EXPECT_EQ(readFile(target), "keep me\n");
    struct stat info {};
    // lstat looks at the name itself without following links, so it succeeds if anything at all
    // was created there.
    EXPECT_NE(lstat(path("missing.txt").c_str(), &info), 0) << "the link was not followed";
    EXPECT_NE(lstat(path("new.log").c_str(), &info), 0) << "no log was begun";
    EXPECT_EQ(readFile(log), logBytes);
}

INSTANTIATE_TEST_SUITE_P(Uses, CsvRefusalTest,
                         ::testing::Values(RefusalCase{"Live", false}, RefusalCase{"Check", true}),
                         [](const auto& c) { return std::string(c.param.name); });

// There is no path to name in this case, so standard error names the option, while the screen
// shows the same message as for a file that exists.
TEST_F(CsvFolder, AMissingNameIsRefusedAsTheLogsIs) {
    const ProgramOutcome outcome = runTally({"/csv="}, "1\r");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("ERROR: failed to create CSV file.\n"), std::string::npos);
    EXPECT_EQ(outcome.errors, "tally: /csv= needs a file name\n");
}

// A file-size limit stops the CSV inside a row: what went before is the
// start of the whole file, the tape runs on, and the status is 1.
TEST_F(CsvFolder, AFullDiskLeavesTheStartOfTheFileAndIsTold) {
    std::string keys;
    // Each turn adds one row, so 3000 rows make a file far beyond the 4096 bytes allowed in the
    // second run.
    for (int i = 0; i < 3000; ++i) keys += std::to_string(1000 + i) + ".25+";
    keys += "\x1b";
    const ProgramOutcome whole = runTally({"/quiet", "/csv=" + path("whole.csv")}, keys);
    ASSERT_EQ(whole.status, 0);
    // Going over the limit also raises a signal that ends a process by default. The status of 1
    // and the complete screen expected below hold only if the program outlives it and sees the
    // failed write.
    const ProgramOutcome full = runTally({"/quiet", "/csv=" + path("full.csv")}, keys, 4096);
    EXPECT_EQ(full.status, 1);
    // The screen keeps every row of the whole run, and the failure is told once, after the last of
    // them.
    EXPECT_EQ(full.output, whole.output + "ERROR: failed to write CSV file.\n")
        << full.output.substr(full.output.size() - 80);
    EXPECT_EQ(full.errors, "tally: " + path("full.csv") + ": File too large\n");
    const std::string written = readFile(path("full.csv"));
    // An empty file would pass the comparison below without proving anything, so some bytes must
    // have been written. The cut may fall inside a row, hence a comparison of bytes and not of
    // rows.
    EXPECT_GT(written.size(), 0u);
    EXPECT_LE(written.size(), 4096u);
    EXPECT_EQ(readFile(path("whole.csv")).substr(0, written.size()), written);
}

// Killed while it waits for a key at a terminal: every row shown is in the file.
class CsvKillTest : public CsvFolder, public ::testing::WithParamInterface<int> {};

TEST_P(CsvKillTest, EveryRowShownIsInTheFile) {
    using namespace std::chrono;
    const std::string csv = path("kill.csv");
    RunningProgram child = startProgramOnTerminal({TALLY_BINARY, {"/csv=" + csv}, {"LC_ALL=C"}});
    ASSERT_GT(child.pid, 0);
    std::string screen;
    // Waits for the instructions, so the keys are sent only once the program is up and has the
    // terminal.
    ASSERT_TRUE(screenShows(child.output, screen, "Operators:", seconds(20)));
    // The "*" ends the 3 and brings up the row with 15. Nothing follows it, so the program is left
    // waiting for the next amount when the signal comes.
    const std::string keys = "12+3*";
    ASSERT_EQ(write(child.input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ASSERT_TRUE(screenShows(child.output, screen, "= 15", seconds(20)));
    ASSERT_EQ(kill(child.pid, GetParam()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    closeEnds(child);
    // The program must die of the signal itself; catching it and leaving with an ordinary status
    // would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    // No normal end of the tape was reached, so rows held back in the program's memory would be
    // missing. Each row has to reach the file by the time it is shown.
    EXPECT_EQ(readFile(csv),
              "line,operator,amount,percent,result,message,items,note\r\n1,,12,,12,,,\r\n"
              "2,add,3,,15,,,\r\n");
}

// The system's description of each signal becomes the test name, so it has to be a single word
// that differs between the two.
INSTANTIATE_TEST_SUITE_P(Signals, CsvKillTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& row) { return std::string(strsignal(row.param)); });

}  // namespace
