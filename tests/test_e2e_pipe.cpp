// The real program with its keys from a pipe: plain lines out, exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status;  // the exit status, or 128 + signal, or -1 when it had to be killed
    std::string output;
};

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
    std::vector<char*> argv;
    for (std::string& s : argStorage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    for (char** e = environ; *e != nullptr; ++e) envStorage.emplace_back(*e);
    envStorage.insert(envStorage.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& s : envStorage) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) return {-2, "<fork failed>"};
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    int writeFd = in[1];
    int readFd = out[0];
    fcntl(writeFd, F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);

    Outcome outcome{-1, ""};
    size_t written = 0;
    if (input.empty()) closeIfOpen(writeFd);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (readFd >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{readFd, POLLIN, 0}, {writeFd, POLLOUT, 0}};
        const int ready = poll(fds, writeFd >= 0 ? 2 : 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (writeFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = write(writeFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN) closeIfOpen(writeFd);
            if (written == input.size()) closeIfOpen(writeFd);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = read(readFd, buffer, sizeof buffer);
            if (n > 0) outcome.output.append(buffer, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR)) closeIfOpen(readFd);
        }
    }
    closeIfOpen(writeFd);
    const bool finished = readFd < 0;
    closeIfOpen(readFd);
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!finished) return outcome;
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
    return outcome;
}

const std::string Header =
    "tally v1.0 - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence\n"
    "\n"
    "Enter an operand, followed by an operator, followed by an operand. ESC to quit.\n"
    "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.\n"
    "\n";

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
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PipeCommandLine, RejectedArgumentShowsHelpAndStatusOne) {
    const Outcome outcome = runTally({"/log"}, "12+3\r");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("usage: tally [/log=file.log]\n"), std::string::npos);
    EXPECT_EQ(outcome.output.find("Enter an operand"), std::string::npos);
}

class PipeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
    const Outcome outcome = runTally({"/log=" + log}, "12+3%\x1b");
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
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' 2>/dev/null";
    const int made = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) <= 1) << "localedef failed";
    ASSERT_EQ(access((folder + "/de_DE.UTF-8/LC_NUMERIC").c_str(), R_OK), 0);

    const std::string log = folder + "/tape.log";
    const Outcome outcome = runTally({"/log=" + log}, "1.5*2\r5/2\r1,5+1,25\r",
                                     {"LOCPATH=" + folder, "LC_ALL=de_DE.UTF-8"});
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
    ASSERT_EQ(write(in[1], "12+3+", 5), 5);

    // Read until the second line's result shows, with the input still open.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output.find("= 15\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fd = {out[0], POLLIN, 0};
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
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
