// The console on a real pseudo-terminal: raw mode while it runs, the
// terminal's modes given back after every way out (ESC, fatal signals, a stop
// on Ctrl-Z), raw mode again after SIGCONT, and the ESC timeout.
//
// Each test runs a small job-control arrangement: the pty's session leader
// acts as a shell that starts the program in a foreground process group of
// its own and reports what becomes of it. (A session leader alone would be an
// orphaned process group, for which the system discards Ctrl-Z.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/program.h"
#include "support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

void reportLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) _exit(100);
}

// The program under test: the console alone. It shows a row, then reports
// every key until ESC.
void consoleProgram(int report) {
    consoleStart();
    printDollar("row 42$");
    reportLine(report, "started");
    for (;;) {
        const uint16_t key = readKey();
        reportLine(report, "key " + std::to_string(key));
        if (key == KeyEscape) break;
    }
    consoleFinish();
    reportLine(report, "finished");
    _exit(0);
}

[[noreturn]] void execTally(int report, const std::vector<std::string>& arguments) {
    reportLine(report, "started");
    close(report);
    ProgramStart start;
    start.program = TALLY_BINARY;
    start.arguments = arguments;
    execProgram(start);
}

// The calculator itself.
void tallyProgram(int report) { execTally(report, {}); }

// The calculator with an argument it rejects.
void rejectedTallyProgram(int report) { execTally(report, {"/bogus"}); }

// The calculator keeping its rows for correcting.
void editingTallyProgram(int report) { execTally(report, {"/edit", "/quiet"}); }

// Runs in the pty's session leader: starts the program as a foreground job
// and reports its pid, its stops, continues and its end.
[[noreturn]] void runShell(void (*program)(int), int report, int go) {
    const pid_t job = fork();
    if (job < 0) _exit(101);
    if (job == 0) {
        setpgid(0, 0);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        char byte = 0;
        if (read(go, &byte, 1) != 1) _exit(102);
        close(go);
        program(report);
        _exit(103);
    }
    close(go);
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    reportLine(report, "pid " + std::to_string(job));
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(job, &status, WUNTRACED | WCONTINUED);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) _exit(104);
        if (WIFSTOPPED(status)) reportLine(report, "stopped " + std::to_string(WSTOPSIG(status)));
        if (WIFCONTINUED(status)) reportLine(report, "continued");
        if (WIFEXITED(status)) {
            reportLine(report, "exited " + std::to_string(WEXITSTATUS(status)));
            _exit(0);
        }
        if (WIFSIGNALED(status)) {
            reportLine(report, "signalled " + std::to_string(WTERMSIG(status)));
            _exit(0);
        }
    }
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describe(const termios& m) {
    char text[128];
    std::snprintf(text, sizeof text, "iflag %#x oflag %#x cflag %#x lflag %#x",
                  static_cast<unsigned>(m.c_iflag), static_cast<unsigned>(m.c_oflag),
                  static_cast<unsigned>(m.c_cflag), static_cast<unsigned>(m.c_lflag));
    return text;
}

bool isRaw(const termios& m) {
    return (m.c_lflag & (ECHO | ICANON)) == 0 && (m.c_lflag & ISIG) != 0 &&
           (m.c_iflag & (ICRNL | INLCR | IGNCR)) == 0;
}

class Pty : public ::testing::Test {
  protected:
    void TearDown() override {
        if (job_ > 0) kill(job_, SIGKILL);
        if (shell_ > 0) {
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        for (int fd : {master_, slave_, report_, go_}) {
            if (fd >= 0) close(fd);
        }
    }

    // Starts the shell and the program (held until go()); `before` holds the
    // terminal's modes from before the program touched them.
    void launch(void (*program)(int)) {
        int reportPipe[2];
        int goPipe[2];
        ASSERT_EQ(pipe(reportPipe), 0);
        ASSERT_EQ(pipe(goPipe), 0);
        const PtyChild shell = startOnPty([&] {
            close(reportPipe[0]);
            close(goPipe[1]);
            runShell(program, reportPipe[1], goPipe[0]);
        });
        shell_ = shell.pid;
        master_ = shell.master;
        ASSERT_GE(shell_, 0);
        close(reportPipe[1]);
        close(goPipe[0]);
        report_ = reportPipe[0];
        go_ = goPipe[1];
        // Holding the slave open keeps its modes readable after the program ends.
        slave_ = open(shell.terminalName.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        const std::string pid = nextLine();
        ASSERT_EQ(pid.rfind("pid ", 0), 0u) << pid;
        job_ = std::stoi(pid.substr(4));
        ASSERT_EQ(tcgetattr(slave_, &before), 0);
    }

    void go() {
        ASSERT_EQ(write(go_, "g", 1), 1);
        ASSERT_EQ(nextLine(), "started");
    }

    // The next report line, or "" after a timeout.
    std::string nextLine(int milliseconds = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const size_t end = reports_.find('\n');
            if (end != std::string::npos) {
                const std::string line = reports_.substr(0, end);
                reports_.erase(0, end + 1);
                // Reaped by the shell: its pid is no longer ours to signal.
                if (line.rfind("exited", 0) == 0 || line.rfind("signalled", 0) == 0) job_ = -1;
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return "";
            collectScreen(master_, screen_);
            pollfd entry{report_, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(std::min<long>(left.count(), 20))) > 0) {
                char buffer[256];
                const ssize_t got = read(report_, buffer, sizeof buffer);
                if (got <= 0) return "";
                reports_.append(buffer, static_cast<size_t>(got));
            }
        }
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    std::string key(unsigned code) { return "key " + std::to_string(code); }

    termios modes() {
        termios now{};
        EXPECT_EQ(tcgetattr(slave_, &now), 0);
        return now;
    }

    // Waits up to `milliseconds` for the program to write to the terminal,
    // then collects all that it wrote.
    void drainScreen(int milliseconds) { collectScreen(master_, screen_, milliseconds); }

    bool screenShowsWithin(const std::string& text, int milliseconds) {
        return screenShows(master_, screen_, text, std::chrono::milliseconds(milliseconds));
    }

    bool rawWithin(int milliseconds) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (!isRaw(modes())) {
            if (Clock::now() > deadline) return false;
            usleep(5000);
        }
        return true;
    }

    void expectModesRestored() {
        const termios after = modes();
        EXPECT_TRUE(sameModes(after, before))
            << "before: " << describe(before) << "\nafter:  " << describe(after);
    }

    termios before{};
    pid_t job_ = -1;
    std::string screen_;

  private:
    pid_t shell_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int report_ = -1;
    int go_ = -1;
    std::string reports_;
};

TEST_F(Pty, RawWhileRunningAndRestoredAfterEscape) {
    launch(consoleProgram);
    ASSERT_TRUE(isRaw(before) == false) << "the pty starts in cooked mode";
    go();
    const termios running = modes();
    EXPECT_TRUE(isRaw(running)) << describe(running);
    EXPECT_EQ(running.c_lflag & ECHO, 0u);
    EXPECT_EQ(running.c_lflag & ICANON, 0u);
    EXPECT_NE(running.c_lflag & ISIG, 0u) << "Ctrl-C must still signal";

    type("zq\r\x7f");
    EXPECT_EQ(nextLine(), key('z'));
    EXPECT_EQ(nextLine(), key('q'));
    EXPECT_EQ(nextLine(), key(KeyEnter));
    EXPECT_EQ(nextLine(), key(KeyBackspace));
    drainScreen(50);
    EXPECT_NE(screen_.find("row 42"), std::string::npos) << "the row is drawn";
    EXPECT_EQ(screen_.find("zq"), std::string::npos) << "nothing typed is echoed";

    type("\x1b");
    EXPECT_EQ(nextLine(), key(KeyEscape));
    EXPECT_EQ(nextLine(), "finished");
    EXPECT_EQ(nextLine(), "exited 0");
    expectModesRestored();
}

struct DeathCase {
    const char* name;
    const char* typed;  // a control key that signals, or null to send the signal
    int signal;
};

void PrintTo(const DeathCase& c, std::ostream* out) { *out << c.name; }

const DeathCase deathCases[] = {
    {"CtrlCIsSigint", "\x03", SIGINT},
    {"CtrlBackslashIsSigquit", "\x1c", SIGQUIT},
    {"Sigterm", nullptr, SIGTERM},
    {"Sighup", nullptr, SIGHUP},
};

class PtyDeath : public Pty, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(PtyDeath, DiesByTheSignalWithTheTerminalRestored) {
    launch(consoleProgram);
    go();
    type("5");
    ASSERT_EQ(nextLine(), key('5'));  // the program is waiting for a key now
    ASSERT_TRUE(isRaw(modes()));
    if (GetParam().typed != nullptr) {
        type(GetParam().typed);
    } else {
        ASSERT_EQ(kill(job_, GetParam().signal), 0);
    }
    EXPECT_EQ(nextLine(), "signalled " + std::to_string(GetParam().signal));
    expectModesRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminal, PtyDeath, ::testing::ValuesIn(deathCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Pty, CtrlZRestoresAndContinueReturnsToRawMode) {
    launch(consoleProgram);
    go();
    type("1");
    ASSERT_EQ(nextLine(), key('1'));
    type("\x1a");
    ASSERT_EQ(nextLine(), "stopped " + std::to_string(SIGTSTP));
    expectModesRestored();

    drainScreen(50);
    screen_.clear();
    ASSERT_EQ(kill(job_, SIGCONT), 0);
    EXPECT_EQ(nextLine(), "continued");
    EXPECT_TRUE(rawWithin(2000)) << describe(modes());
    EXPECT_TRUE(screenShowsWithin("row 42", 2000)) << "the row is drawn again: " << screen_;

    type("7\x1b");
    EXPECT_EQ(nextLine(), key('7'));
    EXPECT_EQ(nextLine(), key(KeyEscape));
    EXPECT_EQ(nextLine(), "finished");
    EXPECT_EQ(nextLine(), "exited 0");
    expectModesRestored();
}

TEST_F(Pty, ArrowInOneWriteIsOneKeyAndLoneEscapeWaits) {
    launch(consoleProgram);
    go();
    type("\x1b[A");
    const std::string arrow = nextLine();
    ASSERT_EQ(arrow.rfind("key ", 0), 0u) << arrow;
    EXPECT_GE(std::stoul(arrow.substr(4)), KeyExtended);
    type("\x1bOq");
    EXPECT_EQ(nextLine(), key('1')) << "keypad 1 in application mode";

    const auto typedAt = Clock::now();
    type("\x1b");
    EXPECT_EQ(nextLine(), key(KeyEscape));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - typedAt).count();
    EXPECT_GE(waited, 40) << "ESC is settled only after the timeout";
    EXPECT_LT(waited, 1000);
    EXPECT_EQ(nextLine(), "finished");
}

// The calculator itself, once the driver is built.
class PtyTally : public Pty {
  protected:
    void SetUp() override {
        struct stat info {};
        if (stat(TALLY_BINARY, &info) != 0) GTEST_SKIP() << TALLY_BINARY << " is not built";
        const std::string text = commandOutput("printf '\\033' | " + shellQuoted(TALLY_BINARY));
        if (text.find("Goodbye") == std::string::npos) {
            GTEST_SKIP() << TALLY_BINARY << " does not run a tape yet";
        }
    }
};

TEST_F(PtyTally, TapeEndsWithGoodbyeAndTheTerminalRestored) {
    launch(tallyProgram);
    go();
    EXPECT_TRUE(rawWithin(2000));
    type("12+3*2\r");
    EXPECT_TRUE(screenShowsWithin("30", 2000)) << screen_;
    type("\x1b");
    EXPECT_EQ(nextLine(), "exited 0");
    drainScreen(50);
    EXPECT_NE(screen_.find("Goodbye"), std::string::npos) << screen_;
    expectModesRestored();
}

TEST_F(PtyTally, CtrlCEndsTheTapeWithTheTerminalRestored) {
    launch(tallyProgram);
    go();
    EXPECT_TRUE(rawWithin(2000));
    type("\x03");
    EXPECT_EQ(nextLine(), "signalled " + std::to_string(SIGINT));
    expectModesRestored();
}

// Ctrl-Z inside the correction view leaves its screen before the stop, so
// that the shell gets the tape and its own modes; the continue draws the
// view again and takes its keys.
TEST_F(PtyTally, CtrlZInsideTheViewLeavesItAndContinueDrawsItAgain) {
    launch(editingTallyProgram);
    go();
    EXPECT_TRUE(rawWithin(2000));
    type("12+3+");
    EXPECT_TRUE(screenShowsWithin("= 15", 2000)) << screen_;
    type("\x1b[A");
    EXPECT_TRUE(screenShowsWithin("line 2 of 2", 2000)) << screen_;
    EXPECT_NE(screen_.find("\x1b[?1049h"), std::string::npos) << "the view has a screen of its own";

    screen_.clear();
    type("\x1a");
    ASSERT_EQ(nextLine(), "stopped " + std::to_string(SIGTSTP));
    drainScreen(50);
    EXPECT_NE(screen_.find("\x1b[?1049l"), std::string::npos) << "the view is left: " << screen_;
    expectModesRestored();

    screen_.clear();
    ASSERT_EQ(kill(job_, SIGCONT), 0);
    EXPECT_EQ(nextLine(), "continued");
    EXPECT_TRUE(rawWithin(2000)) << describe(modes());
    EXPECT_TRUE(screenShowsWithin("line 2 of 2", 2000)) << "the view is drawn again: " << screen_;
    EXPECT_NE(screen_.find("\x1b[?1049h"), std::string::npos) << screen_;

    type("%");  // the last row gets its percent mark: 12 + 3% of 12
    EXPECT_TRUE(screenShowsWithin("= 12.36", 2000)) << screen_;
    type("\x1b");
    EXPECT_TRUE(screenShowsWithin("-- corrected from line 2 --", 2000)) << screen_;
    type("\x1b");
    EXPECT_EQ(nextLine(), "exited 0");
    expectModesRestored();
}

TEST_F(PtyTally, RejectedCommandLineLeavesTheTerminalAsItWas) {
    launch(rejectedTallyProgram);
    go();
    EXPECT_EQ(nextLine(), "exited 1");
    drainScreen(50);
    EXPECT_NE(screen_.find("usage: tally"), std::string::npos) << screen_;
    expectModesRestored();
}

}  // namespace
