// The real program with its keys from a pipe: plain lines out, exit status.
#include <fcntl.h>
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/gmp_oracle.h"

// Runs the built program as a child process with its keys coming from a pipe and compares what it
// prints, its exit status and the log it leaves with exact expected text. Nearly all tests go
// through runTally, which returns an Outcome; one test at the end of the first half drives two
// pipes itself, because it must see output while the input is still open. Tests that need files
// use a fixture that makes a new folder under /tmp and removes it afterwards. Large or rounded
// results are worked out separately with GMP, so the program is not checked against its own
// arithmetic. Tables of cases feed the parameterised tests, and constants built from other
// constants must stay below them.
extern char** environ;

namespace {

struct Outcome {
    // Also -2 when a pipe or the fork failed, and 127 when the child could not execute the
    // program, so neither can pass for the 0 or 1 that the tests expect.
    int status;  // the exit status, or 128 + signal, or -1 when it had to be killed
    // Standard output and standard error together, in the order written, since both go into one
    // pipe.
    std::string output;
};

// Takes the descriptor by reference and leaves -1 in it, so a second call does nothing and callers
// can test `fd >= 0` to learn whether that end is still open.
void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Feeds `input` to the program and collects its output, both at once so that
// neither pipe can fill up; the program is killed after `limit`.
Outcome runTally(const std::vector<std::string>& arguments, const std::string& input,
                 const std::vector<std::string>& environment = {},
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {-2, "<pipe failed>"};
    std::vector<std::string> argStorage = {TALLY_BINARY};
    argStorage.insert(argStorage.end(), arguments.begin(), arguments.end());
    // The pointers are taken after argStorage has its final size; adding a string later could move
    // the others and leave these pointers dangling. The same holds for envp and envStorage below.
    std::vector<char*> argv;
    for (std::string& s : argStorage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    for (char** e = environ; *e != nullptr; ++e) envStorage.emplace_back(*e);
    envStorage.insert(envStorage.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& s : envStorage) envp.push_back(s.data());
    envp.push_back(nullptr);

    // All strings and pointer arrays are ready before the fork, so the child makes nothing but
    // system calls until execve replaces it.
    const pid_t pid = fork();
    if (pid < 0) return {-2, "<fork failed>"};
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // Error messages share the output pipe, which lets tests check them in sequence with the
        // screen text.
        dup2(out[1], 2);
        close(in[0]);
        // If the child kept its copy of the write end, its standard input would never reach end of
        // file, even after the parent closes its own.
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    close(in[0]);
    // The parent must give up its copy of the write end too: read returns 0 only when no writer is
    // left, and that 0 is how the loop learns that the output is over.
    close(out[1]);
    int writeFd = in[1];
    int readFd = out[0];
    // A blocking write of a long input could stall here while the program itself is stuck writing
    // into a full output pipe. Non-blocking, the write takes what fits and the loop goes back to
    // reading.
    fcntl(writeFd, F_SETFL, O_NONBLOCK);
    // The program may end before it has read all its keys, for example after an ESC. Writing then
    // fails with EPIPE, which the loop handles, instead of killing the test process. The setting
    // stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);

    Outcome outcome{-1, ""};
    size_t written = 0;
    if (input.empty()) closeIfOpen(writeFd);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (readFd >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{readFd, POLLIN, 0}, {writeFd, POLLOUT, 0}};
        // Once the input is closed just the first entry is polled. The 100 ms timeout brings the
        // loop back to its deadline test even when the program is silent.
        const int ready = poll(fds, writeFd >= 0 ? 2 : 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (writeFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            // A pipe may take part of the data, so `written` remembers where the next write
            // starts.
            const ssize_t n = write(writeFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // EAGAIN means the pipe is full for now, so the data is tried again later. Other
            // errors end the feeding, but output is still collected.
            if (n < 0 && errno != EAGAIN) closeIfOpen(writeFd);
            if (written == input.size()) closeIfOpen(writeFd);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = read(readFd, buffer, sizeof buffer);
            if (n > 0) outcome.output.append(buffer, static_cast<size_t>(n));
            // End of output sets readFd to -1, which ends the loop and marks the run as finished.
            if (n == 0 || (n < 0 && errno != EINTR)) closeIfOpen(readFd);
        }
    }
    closeIfOpen(writeFd);
    // True only if the end of the output was seen; after the deadline or a failed poll the
    // descriptor is still open and the program gets killed.
    const bool finished = readFd < 0;
    closeIfOpen(readFd);
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    // Needed after a kill as well, or the child would remain as a zombie.
    waitpid(pid, &status, 0);
    // Returns before decoding, so a run killed here reports -1 and not 128 + 9 = 137.
    if (!finished) return outcome;
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
    return outcome;
}

const std::string Banner =
    "tally v1.0 - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence\n"
    "\n";

// Uses Banner, so it must be defined after it: within one source file such objects are initialised
// in the order they stand.
const std::string Header =
    Banner +
    "Enter an operand, followed by an operator, followed by an operand. ESC to quit.\n"
    "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.\n"
    "\n";

// Binary mode keeps the CR LF pairs of the log visible to the comparison. A file that cannot be
// opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ScriptCase {
    const char* name;
    std::string keys;
    std::string tape;  // the output after the header
};

class PipeScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(PipeScriptTest, ExactOutput) {
    const Outcome outcome = runTally({}, GetParam().keys);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, Header + GetParam().tape);
}

// Operators apply from left to right: 12+3*2 gives 15, then 30. A percent operand refers to the
// running value, so 200+10% is 220, and the next number starts a new calculation. Halves in
// exponents go upward in both rows shown: 2^-2.5 gives 2^-2 = 0.25 and 7^.5 gives 7^1 = 7. The
// literal after \x7f is split because a hex escape would swallow the following 5; that delete byte
// turns 12 into 1, and the 5 makes it 15.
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

// The last argument takes the test's name from the row, so names must be unique within a table and
// hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, PipeScriptTest, ::testing::ValuesIn(scriptCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PipeCommandLine, RejectedArgumentShowsHelpAndStatusOne) {
    const Outcome outcome = runTally({"/log"}, "12+3\r");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find(
                  "usage: tally [/log=file.log [/append]] [/wide] [/quiet] [/places=n] [/sep=c]\n"),
              std::string::npos);
    // Keys were supplied, yet the instructions must not appear: the program stops before it starts
    // a tape.
    EXPECT_EQ(outcome.output.find("Enter an operand"), std::string::npos);
}

class PipeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tally-pipe-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string folder;
};

TEST_F(PipeFolderTest, LogWrittenAndStatusZero) {
    const std::string log = folder + "/tape.log";
    // 3% of 12 is 0.36, hence 12.36. Rows in the log end with CR LF, those on the pipe with LF.
    const Outcome outcome = runTally({"/log=" + log}, "12+3%\x1b");
    EXPECT_EQ(outcome.status, 0);
    // The log has no blank before the operand field: the separator stands at
    // byte 12 and the result starts at byte 22.
    EXPECT_EQ(readFile(log),
              "          12        = 12\r\n"
              "+          3%       = 12.36\r\n"
              "                    = Goodbye\r\n");
}

// Builds a locale whose decimal separator is "," in `folder`; the variables
// that select it.
std::vector<std::string> commaLocale(const std::string& folder) {
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' 2>/dev/null";
    const int made = std::system(command.c_str());
    // localedef returns 1 when it gave warnings but still wrote its files, so that counts as
    // success; the access check below confirms that the needed file exists. EXPECT is used because
    // the ASSERT macros need a function that returns void.
    EXPECT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) <= 1) << "localedef failed";
    EXPECT_EQ(access((folder + "/de_DE.UTF-8/LC_NUMERIC").c_str(), R_OK), 0);
    // LOCPATH makes the C library look for locales in the folder, and LC_ALL takes precedence over
    // LANG and the other LC_ variables.
    return {"LOCPATH=" + folder, "LC_ALL=de_DE.UTF-8"};
}

// A locale whose decimal separator is ",": results show it on the screen and
// in the log, and the separator key types it.
TEST_F(PipeFolderTest, CommaLocale) {
    const std::vector<std::string> locale = commaLocale(folder);
    // commaLocale can only record its failures, so the caller has to stop here; otherwise the rows
    // below would be compared under the wrong locale.
    ASSERT_FALSE(::testing::Test::HasFailure());

    const std::string log = folder + "/tape.log";
    // The keys mix "." and "," on purpose: 1.5 and 1,5 must both appear as 1,5.
    const Outcome outcome = runTally({"/log=" + log}, "1.5*2\r5/2\r1,5+1,25\r", locale);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, Header +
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

// Random bytes end cleanly: no crash, no hang, status 0, and every line fits
// the 80 columns.
TEST(PipeRandomInput, EndsCleanly) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fixed seed makes a failing stream repeatable; the trace above names it.
        std::mt19937 random(seed);
        std::string input(32768, '\0');
        for (char& c : input) {
            c = static_cast<char>(random() & 0xFF);
            // Half the streams keep their ESC bytes, which end the tape early;
            // the others run to the end of the input.
            if (seed % 2 == 0 && c == '\x1b') c = '+';
        }
        const Outcome outcome = runTally({}, input, {}, std::chrono::seconds(120));
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output.compare(0, Header.size(), Header), 0);
        std::istringstream lines(outcome.output);
        std::string line, last;
        for (; std::getline(lines, line); last = line) EXPECT_LE(line.size(), 80u) << line;
        // The "=" stands in column 21, counted from 0, whether the last row is a bare Goodbye or
        // an operand cut off by the end. A shorter last line would make substr throw and fail the
        // test.
        EXPECT_EQ(last.substr(21), "= Goodbye") << last;
    }
}

}  // namespace

// A program that drives tally through two pipes waits for each result before
// it sends more keys: a finished line must come out while the input is open.
TEST(PipeCoprocess, FinishedLinesArriveBeforeMoreInput) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(TALLY_BINARY, TALLY_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The second "+" completes the operand 3, so the row for 15 is due although neither Enter nor
    // end of input has been sent.
    ASSERT_EQ(write(in[1], "12+3+", 5), 5);

    // Read until the second line's result shows, with the input still open.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output.find("= 15\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fd = {out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop's test of text and deadline.
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(output.find("+           3        = 15\n"), std::string::npos) << output;

    close(in[1]);  // end of input: the tape ends with Goodbye
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed after the wait: without a reader, the program's last write of the Goodbye row would
    // raise SIGPIPE and spoil its exit status.
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

const std::string HelpOutput =
    Banner +
    "tally is an interactive calculator that loosely mimics the behavior of \"rolling\n"
    "paper\" calculators. It supports floating point operations and handles huge\n"
    "numbers. Requires only a POSIX terminal (no FPU needed).\n"
    "\n"
    "usage: tally [/log=file.log [/append]] [/wide] [/quiet] [/places=n] [/sep=c]\n"
    "       tally /check=file.log [/wide] [/places=n] [/sep=c]\n"
    "\n"
    "Copyright (c) 2026 the tally developers. Free software under the MIT licence;\n"
    "see the file LICENSE.\n"
    "\n"
    "See TALLY.TXT for details.\n";

// The names in a folder, "." and ".." left out.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    // The lambda reads the whole listing before it is split into lines. ls sorts its names, so two
    // results can be compared directly; if popen fails the list is empty.
    std::istringstream listing([&] {
        std::string out;
        FILE* pipe = popen(("ls -A '" + folder + "'").c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
        return out;
    }());
    for (std::string name; std::getline(listing, name);) names.push_back(name);
    return names;
}

std::string decimal(const mpz_class& value) { return value.get_str(10); }

// GMP's function takes an unsigned base, so the power is taken of the absolute value and the minus
// sign is put back for an odd exponent: power(-3, 3) is -27.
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
    // Serves as both the operand and the result of the first row, so it must be at most 13
    // characters long.
    std::string firstResult;
    std::string operatorAndOperand;  // the second row's first 21 characters
    // A function, so the large number is worked out when the case runs and not while the table is
    // being built.
    std::function<std::string()> wholeResult;
};

// googletest calls this to print a parameter; without it, messages would show the bytes of the
// struct.
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from PipeFolderTest.
class PipeWideTest : public PipeFolderTest, public ::testing::WithParamInterface<WideCase> {};

// With /wide the result stands whole after "= ", however long, on the
// pipe's row and in the log, and it is exact.
TEST_P(PipeWideTest, WholeAndExact) {
    const WideCase& c = GetParam();
    const std::string log = folder + "/tape.log";
    std::vector<std::string> arguments = {"/wide", "/quiet", "/log=" + log};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome outcome = runTally(arguments, c.keys);
    EXPECT_EQ(outcome.status, 0);
    const std::string whole = c.wholeResult();
    const std::string firstOperand = c.firstResult;
    // The operand is right-aligned to end at column 13 and eight blanks follow, which puts "=" at
    // index 21. For "-3" that is 11 blanks, the operand, then "        = -3".
    const std::string firstRow =
        std::string(13 - firstOperand.size(), ' ') + firstOperand + "        = " + firstOperand;
    const std::string secondRow = c.operatorAndOperand + "= " + whole;
    // Compared in pieces, so that a mismatch does not print 32000 digits twice.
    const std::string expected = firstRow + "\n" + secondRow + "\n";
    EXPECT_EQ(outcome.output.size(), expected.size());
    EXPECT_TRUE(outcome.output == expected) << "output differs from the exact result";
    const std::string logged = readFile(log);
    // The log's operand field is one blank narrower, so its rows are cut from the screen's: the
    // first loses its leading blank, the second keeps its operator, skips index 1 and takes the 18
    // characters from index 2. The Goodbye row is expected here although /quiet keeps it off the
    // pipe.
    const std::string expectedLog = firstRow.substr(1) + "\r\n" + secondRow.substr(0, 1) +
                                    secondRow.substr(2, 18) + " = " + whole + "\r\n" +
                                    std::string(19, ' ') + " = Goodbye\r\n";
    EXPECT_EQ(logged.size(), expectedLog.size());
    EXPECT_TRUE(logged == expectedLog) << "log differs from the exact result";
}

// The results range from 302 digits for 2^1000 to 32512 for 2^108000 and 32767 for 3^68675. The
// last exponent is odd, so the sign from the S key survives.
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
         // 1/7 has no finite decimal form, so the expected text is the fraction rounded to the 500
         // places asked for in the options.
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
    // The option is accepted in capitals. ESC cuts off the operand 1.5, and that unfinished row is
    // not printed at all, so the output stops after the 5.
    const Outcome outcome = runTally({"/QUIET"}, "12+3*2\r5-1.5\x1b");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output,
              "           12        = 12\n"
              "+           3        = 15\n"
              "*           2        = 30\n"
              "            5        = 5\n");
}

TEST(PipeQuiet, WideTwoToThe1000IsTwoRows) {
    const Outcome outcome = runTally({"/quiet", "/wide"}, "2^1000\r");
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
    const Outcome outcome = runTally({"/quiet", "/wide", "/places=" + c.places}, c.keys);
    EXPECT_EQ(outcome.status, 0);
    std::istringstream rows(outcome.output);
    std::string first, second, rest;
    std::getline(rows, first);
    std::getline(rows, second);
    // A third row must not exist; its absence shows that the keys made exactly one calculation.
    EXPECT_FALSE(std::getline(rows, rest)) << outcome.output;
    // The result starts at index 23, after 21 columns and "= ". This check stops the test before
    // substr could throw on a short or missing row.
    ASSERT_GE(second.size(), 23u) << outcome.output;
    EXPECT_EQ(second.substr(23), c.result);
}

std::string oneThirdTo(int places) {
    return gmp_oracle::canonicalText(
        *gmp_oracle::exactFromText(gmp_oracle::roundHalfAwayFromZero(mpq_class(1, 3), places)));
}

// Ties go away from zero: .005 becomes 0.01, 2^-3 = 0.125 becomes 0.13, and 7/2 = 3.5 becomes 4
// with no places. The .005 operand also shows that typing more places than asked for is allowed
// and that the result is what gets rounded.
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
    const Outcome first = runTally({"/log=" + log, "/append"}, "12+3\r");
    EXPECT_EQ(first.status, 0);
    const std::string firstTape = readFile(log);
    EXPECT_EQ(firstTape,
              "          12        = 12\r\n"
              "+          3        = 15\r\n"
              "                    = Goodbye\r\n");
    // The options come in the other order and in capitals. ESC inside the operand 6 puts Goodbye
    // on that row, so no separate closing row follows in the log.
    const Outcome second = runTally({"/APPEND", "/log=" + log}, "7*6\x1b");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(readFile(log), firstTape +
                                 "           7        = 7\r\n"
                                 "*          6        = Goodbye\r\n");
    EXPECT_EQ(second.output, Header +
                                 "            7        = 7\n"
                                 "*           6        = Goodbye\n");
}

// Set by the NamedPipeWithReader case, whose function can return only a bool. The test closes it
// after the run; for the other cases it is -1 and closing does nothing.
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
    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before the program starts.
    std::ofstream(folder + "/target") << "keep me\r\n";
    ASSERT_TRUE(GetParam().make(folder, path));
    // Taken after the obstacle is made, so the comparison at the end shows just what the program
    // added or removed.
    const std::vector<std::string> before = folderEntries(folder);
    const Outcome outcome = runTally({"/log=" + path, "/append"}, "12+3\r");
    closeIfOpen(fifoReader);
    EXPECT_EQ(outcome.status, 1);
    const std::string refused = Banner + "ERROR: failed to create log file.\ntally: " + path + ": ";
    EXPECT_EQ(outcome.output.substr(0, refused.size()), refused);
    if (GetParam().reason != nullptr) {
        // The prefix with the path is checked for all cases, the full text only where the reason
        // is fixed.
        EXPECT_EQ(outcome.output, refused + GetParam().reason + "\n");
    }
    EXPECT_EQ(outcome.output.find("Enter an operand"), std::string::npos);
    EXPECT_EQ(readFile(folder + "/target"), "keep me\r\n");
    EXPECT_EQ(folderEntries(folder), before);
}

// LinkToNothing matters because an ordinary creating open follows such a link and makes its
// target; the listing afterwards would then show a new "missing" file.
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
    std::ofstream(log) << "old\r\n";
    // Without /append an existing file is neither overwritten nor continued, even a regular one.
    const Outcome outcome = runTally({"/log=" + log}, "12+3\r");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output,
              Banner + "ERROR: failed to create log file.\ntally: " + log + ": File exists\n");
    EXPECT_EQ(readFile(log), "old\r\n");
}

// /sep= stands over the locale both ways.
TEST_F(PipeFolderTest, SeparatorOverLocale) {
    const std::vector<std::string> comma = commaLocale(folder);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string log = folder + "/tape.log";
    // The locale asks for a comma, the option for a point. A typed comma still works as the
    // separator: 1,5/2 is shown as 0.75.
    const Outcome point = runTally({"/sep=.", "/log=" + log, "/quiet"}, "1.5*3\r1,5/2\r", comma);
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

    // The reverse: the C locale uses a point, and the option turns both the typed 1.5 and the
    // result 4.5 to commas.
    const Outcome commaOutput = runTally({"/Sep=,", "/quiet"}, "1.5*3\r", {"LC_ALL=C"});
    EXPECT_EQ(commaOutput.status, 0);
    EXPECT_EQ(commaOutput.output,
              "            1,5      = 1,5\n"
              "*           3        = 4,5\n");
}

// Every refused command line shows the help, ends with status 1 and makes
// no file, whatever it names.
TEST_F(PipeFolderTest, RefusedCommandLinesTouchNoFile) {
    const std::string log = "/log=" + folder + "/tape.log";
    // The rows cover an unknown option, values out of range or malformed, /append without a log,
    // and options given twice, also with different case, different values or something between
    // them. Most name a valid log, so a program that created it before checking the rest would be
    // caught.
    const std::vector<std::vector<std::string>> refused = {
        {log, "/x"},
        {log, "/places=x"},
        {log, "/places=-1"},
        {log, "/places=40000"},
        {log, "/sep=;"},
        {"/append"},
        {"/append", "/quiet"},
        {log, "/wide", "/wide"},
        {log, "/append", "/APPEND"},
        {"/places=2", log, "/places=3"},
        {"/sep=.", "/sep=,", log},
        {"/quiet", log, "/quiet"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        std::string shown;
        for (const std::string& a : arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome outcome = runTally(arguments, "12+3\r");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, HelpOutput);
        // The folder is shared by all rows and never emptied between them, so a file left by one
        // row fails the later ones as well; the first failing trace is the one to look at.
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{});
    }
}

TEST(PipeCommandLine, HelpAndVersionExitZero) {
    // The text is the same as for a refused command line; the status, 0 here and 1 there, tells
    // them apart.
    for (const char* request : {"--help", "/?"}) {
        SCOPED_TRACE(request);
        const Outcome outcome = runTally({request}, "12+3\r");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, HelpOutput);
    }
    const Outcome version = runTally({"--version"}, "12+3\r");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "tally 1.0\n");
}

}  // namespace
