// The real program under faults: killed in the middle of a tape, a log that
// hits the file-size limit, output to a full device or a closed pipe, and
// long random key streams through a pipe and a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/program.h"
#include "support/program_texts.h"
#include "support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char Escape = '\x1b';

// ---- Running the program

struct Outcome {
    bool ended = false;  // false: the deadline passed and the program was killed
    int status = 0;      // as waitpid gives it
    std::string screen;
    long peakKiB = 0;  // the program's peak resident size, when asked for
};

// The program in the C locale, so that "." is the separator whatever the
// environment says; `fileSizeLimit` in bytes, 0 for none.
ProgramStart tallyStart(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = 0) {
    ProgramStart start;
    start.program = TALLY_BINARY;
    start.arguments = arguments;
    start.environment = {"LC_ALL=C"};
    start.fileSizeLimit = fileSizeLimit;
    return start;
}

// Keys waiting in the pipe before the program starts (at most a pipe's 64
// KiB), standard output to /dev/full, standard error through a pipe of its own.
ProgramStart fullDeviceStart(const std::vector<std::string>& arguments, const std::string& keys) {
    ProgramStart start = tallyStart(arguments);
    start.outputFile = "/dev/full";
    start.preparedInput = keys;
    start.errors = ErrorOutput::Apart;
    return start;
}

// What a run shows: standard output, or standard error where the output
// goes to a file.
int screenEnd(const RunningProgram& program) {
    return program.output >= 0 ? program.output : program.errors;
}

// Ends the input through a pipe; on a terminal the one end stays for the screen.
void closeKeys(RunningProgram& program) {
    if (program.input >= 0 && program.input != program.output) close(program.input);
    program.input = -1;
}

// The state letter of /proc/PID/stat ("S": asleep, here waiting for a key).
char processState(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// VmHWM of /proc/PID/status: the peak resident size of the program's own
// memory, in KiB. (The rusage of wait4 would also count the pages that the
// child inherited from this process at fork, so it grows with the test.)
long residentPeakKiB(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

size_t bytesInPipe(int fd) {
    int pending = 0;
    return ioctl(fd, FIONREAD, &pending) == 0 ? static_cast<size_t>(pending) : 0;
}

// Once every key but the last has gone into the pipe: true when the program
// has taken and handled them all, that is the pipe is empty and the program
// asleep, on three looks in a row (the screen is drained between them).
bool allKeysHandled(const RunningProgram& child, int* settledLooks) {
    const bool idle = bytesInPipe(child.input) == 0 && processState(child.pid) == 'S';
    *settledLooks = idle ? *settledLooks + 1 : 0;
    return *settledLooks >= 3;
}

// Feeds the keys (all of them, then the end of input on a pipe), collects the
// screen until the program ends, and kills it once the deadline has passed.
// With `measurePeak` the last key waits until the others are handled, and the
// program's peak resident size is read then, before it can end.
Outcome finishRun(RunningProgram child, const std::string& keys, seconds limit,
                  const std::string& waitFor = "", bool measurePeak = false) {
    Outcome outcome;
    const int screen = screenEnd(child);
    const Clock::time_point deadline = Clock::now() + limit;
    size_t sent = 0;
    size_t held = measurePeak ? 1 : 0;
    int settledLooks = 0;
    bool screenOpen = true;
    bool exited = false;
    int status = 0;
    while (Clock::now() < deadline && !exited) {
        const bool ready = waitFor.empty() || outcome.screen.find(waitFor) != std::string::npos;
        const size_t sendable = keys.size() - held;
        const bool sending = ready && child.input >= 0 && sent < sendable;
        pollfd fds[2] = {{screen, POLLIN, 0}, {child.input, POLLOUT, 0}};
        if (screenOpen) poll(fds, sending && child.input != screen ? 2 : 1, 10);
        if (!screenOpen) std::this_thread::sleep_for(milliseconds(5));
        if (sending) {
            const ssize_t put =
                write(child.input, keys.data() + sent, std::min<size_t>(sendable - sent, 4096));
            if (put > 0) sent += static_cast<size_t>(put);
            if (put < 0 && errno != EAGAIN && errno != EINTR) sent = keys.size();
        }
        if (held > 0 && sent == sendable && allKeysHandled(child, &settledLooks)) {
            outcome.peakKiB = residentPeakKiB(child.pid);
            held = 0;
        }
        if (ready && sent == keys.size() && child.input != screen) closeKeys(child);
        if (screenOpen) screenOpen = collectAvailable(screen, outcome.screen);
        exited = waitpid(child.pid, &status, WNOHANG) == child.pid;
    }
    if (!exited) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    if (screenOpen) collectAvailable(screen, outcome.screen);
    closeEnds(child);
    outcome.ended = exited;
    outcome.status = status;
    return outcome;
}

Outcome runThroughPipes(const std::vector<std::string>& arguments, const std::string& keys,
                        seconds limit, rlim_t fileSizeLimit = 0) {
    return finishRun(startProgram(tallyStart(arguments, fileSizeLimit)), keys, limit);
}

// The keys end with ESC; the peak is read while the program waits for it.
Outcome runMeasuringPeak(const std::string& keys, seconds limit) {
    return finishRun(startProgram(tallyStart({})), keys, limit, "", true);
}

bool exitedWith(const Outcome& outcome, int code) {
    return outcome.ended && WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == code;
}

std::string describe(const Outcome& outcome) {
    std::string text = outcome.ended ? "" : "[killed at the deadline] ";
    if (WIFEXITED(outcome.status)) text += "exit " + std::to_string(WEXITSTATUS(outcome.status));
    if (WIFSIGNALED(outcome.status)) text += "signal " + std::to_string(WTERMSIG(outcome.status));
    const size_t tail = outcome.screen.size() > 400 ? outcome.screen.size() - 400 : 0;
    return text + "; screen ends: " + outcome.screen.substr(tail);
}

class SignalsIgnored : public testing::Test {
  protected:
    // A program that dies while keys are written to it must not take the test along.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

// ---- Killed in the middle of a tape

using KilledMidTape = SignalsIgnored;

TEST_F(KilledMidTape, TheLogHoldsEveryLineCompletedBeforeTheKill) {
    TemporaryFolder folder("tally-faults");
    ASSERT_FALSE(folder.path().empty());
    const std::string logPath = folder.file("tape.log");
    RunningProgram child = startProgram(tallyStart({"/log=" + logPath}));
    ASSERT_GT(child.pid, 0);

    // Three whole lines, then an operand still being typed.
    const std::string keys = "12+3*2\r45";
    ASSERT_EQ(write(child.input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const std::string expected =
        logLine(' ', "12", "12") + logLine('+', "3", "15") + logLine('*', "2", "30");
    const Clock::time_point deadline = Clock::now() + seconds(20);
    std::string log;
    while ((log = readFile(logPath)) != expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(log, expected) << "the completed lines never reached the log";

    kill(child.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(logPath), expected);
    closeEnds(child);
}

// ---- The log's disk is full

using FullDisk = SignalsIgnored;

// The screen without every whole line that is `line`, and how many there were.
std::string withoutLine(const std::string& screen, const std::string& line, size_t* count) {
    std::string rest;
    *count = 0;
    for (size_t start = 0; start < screen.size();) {
        size_t end = screen.find('\n', start);
        end = end == std::string::npos ? screen.size() : end + 1;
        if (screen.compare(start, end - start, line + "\n") == 0) {
            ++*count;
        } else {
            rest.append(screen, start, end - start);
        }
        start = end;
    }
    return rest;
}

// What a log under a file-size limit gives beside the same tape without
// one: every row as before, then the screen's message after "Goodbye", one
// line on standard error for the whole run, and status 1.
void expectLimitedRun(const Outcome& limited, const Outcome& full, const std::string& logPath) {
    EXPECT_TRUE(exitedWith(limited, 1)) << describe(limited);
    size_t told = 0;
    const std::string shown =
        withoutLine(limited.screen, "tally: " + logPath + ": File too large", &told);
    EXPECT_EQ(told, 1u) << describe(limited);
    EXPECT_EQ(shown, full.screen + "ERROR: failed to write log file.\n");
}

TEST_F(FullDisk, TheTapeGoesOnTheLogKeepsWhatWasWrittenBeforeTheLimitAndTheStatusIsOne) {
    std::string keys;
    for (int i = 1; i <= 12; ++i) keys += std::to_string(i * 37) + "+" + std::to_string(i) + "*3\r";
    keys += Escape;
    TemporaryFolder folder("tally-faults");
    ASSERT_FALSE(folder.path().empty());

    const std::string fullPath = folder.file("full.log");
    const Outcome full = runThroughPipes({"/log=" + fullPath}, keys, seconds(60));
    ASSERT_TRUE(exitedWith(full, 0)) << describe(full);
    const std::string fullLog = readFile(fullPath);

    constexpr rlim_t Limit = 300;  // part-way through the eleventh line
    ASSERT_GT(fullLog.size(), 3 * Limit);
    const std::string limitedPath = folder.file("limited.log");
    const Outcome limited = runThroughPipes({"/log=" + limitedPath}, keys, seconds(60), Limit);

    // SIGXFSZ would have ended it with a signal.
    expectLimitedRun(limited, full, limitedPath);
    EXPECT_NE(limited.screen.find("*           3        = 1368\n"), std::string::npos);
    EXPECT_EQ(readFile(limitedPath), fullLog.substr(0, Limit));
}

// ---- The log never behind the screen

// A bookkeeper's tape without its ESC: amounts with cents, added and taken away.
std::string bookkeeping(int lines) {
    std::string keys;
    for (int i = 0; i < lines; ++i) {
        keys += std::to_string(100 + i * 37 % 90000) + "." + std::to_string(10 + i % 90);
        keys += i % 3 == 2 ? '-' : '+';
    }
    return keys;
}

struct Interrupted {
    size_t rowsSeen = 0;  // tape rows read from the pipe before the end came
    bool ended = false;
    int status = 0;
    std::string errors;  // what the program wrote to standard error
};

// Sends the keys without a pause and reads the screen until `rows` tape rows
// have come; then sends `signal`, or for SIGPIPE closes the screen's pipe and
// goes on sending until the program writes to it.
Interrupted interruptAfterRows(RunningProgram child, const std::string& keys, size_t rows,
                               int signal) {
    Interrupted outcome;
    std::string screen;
    size_t sent = 0;
    bool interrupted = false;
    const Clock::time_point deadline = Clock::now() + seconds(120);
    while (Clock::now() < deadline && !outcome.ended) {
        if (sent < keys.size()) {
            const ssize_t put =
                write(child.input, keys.data() + sent, std::min<size_t>(keys.size() - sent, 4096));
            if (put > 0) sent += static_cast<size_t>(put);
            if (put < 0 && errno != EAGAIN && errno != EINTR) sent = keys.size();
        }
        collectAvailable(child.errors, outcome.errors);
        if (!interrupted) {
            pollfd entry = {child.output, POLLIN, 0};
            poll(&entry, 1, 1);
            collectAvailable(child.output, screen);
            outcome.rowsSeen = tapeRows(screen);
            if (outcome.rowsSeen >= rows) {
                interrupted = true;
                if (signal == SIGPIPE) {
                    close(child.output);
                    child.output = -1;
                } else {
                    kill(child.pid, signal);
                }
            }
        }
        outcome.ended = waitpid(child.pid, &outcome.status, WNOHANG) == child.pid;
        if (interrupted && !outcome.ended) std::this_thread::sleep_for(milliseconds(1));
    }
    if (!outcome.ended) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &outcome.status, 0);
    }
    collectAvailable(child.errors, outcome.errors);
    closeEnds(child);
    return outcome;
}

class InterruptedMidTape : public SignalsIgnored, public testing::WithParamInterface<int> {};

// Whatever ends the program, the log holds every line that came through the
// pipe, whole, and nothing but the start of the log of the whole tape.
TEST_P(InterruptedMidTape, TheLogHoldsEveryRowShownWhole) {
    const int signal = GetParam();
    const std::string keys = bookkeeping(100000);
    TemporaryFolder folder("tally-faults");
    ASSERT_FALSE(folder.path().empty());
    const std::string fullPath = folder.file("full.log");
    const Outcome full = runThroughPipes({"/log=" + fullPath}, keys + Escape, seconds(120));
    ASSERT_TRUE(exitedWith(full, 0)) << describe(full);
    const std::string fullLog = readFile(fullPath);

    const std::string logPath = folder.file("tape.log");
    ProgramStart start = tallyStart({"/log=" + logPath});
    start.errors = ErrorOutput::Apart;
    const RunningProgram child = startProgram(start);
    ASSERT_GT(child.pid, 0);
    const Interrupted outcome = interruptAfterRows(child, keys, 501, signal);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == signal)
        << "status " << outcome.status;
    EXPECT_EQ(outcome.errors, "") << "the program ends quietly";
    ASSERT_GE(outcome.rowsSeen, 501u);

    const std::string log = readFile(logPath);
    EXPECT_GE(logLineCount(log), outcome.rowsSeen);
    EXPECT_EQ(fullLog.compare(0, log.size(), log), 0) << "the log is not a start of the whole log";
    RecordProperty("rowsSeen", std::to_string(outcome.rowsSeen));
    RecordProperty("logLines", std::to_string(logLineCount(log)));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedMidTape,
                         testing::Values(SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE),
                         [](const auto& row) { return std::string(sigabbrev_np(row.param)); });

using TerminalLog = SignalsIgnored;

TEST_F(TerminalLog, EachLineIsInTheLogOnceItEnds) {
    TemporaryFolder folder("tally-faults");
    ASSERT_FALSE(folder.path().empty());
    const std::string logPath = folder.file("tape.log");
    RunningProgram child = startProgramOnTerminal(tallyStart({"/log=" + logPath}));
    ASSERT_GT(child.pid, 0);
    std::string screen;
    const Clock::time_point deadline = Clock::now() + seconds(20);
    while (screen.find("Operators:") == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
        collectAvailable(child.output, screen);
    }
    const std::string keys = "12+3*";
    ASSERT_EQ(write(child.input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const std::string expected = logLine(' ', "12", "12") + logLine('+', "3", "15");
    std::string log;
    while ((log = readFile(logPath)) != expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
        collectAvailable(child.output, screen);
    }
    EXPECT_EQ(log, expected) << "the ended lines are not in the log while the program waits";
    const Outcome outcome = finishRun(child, std::string(1, Escape), seconds(20));
    EXPECT_TRUE(exitedWith(outcome, 0)) << describe(outcome);
}

TEST_F(FullDisk, UnderAFourKilobyteLimitTheTapeRunsToItsEndTheLogStopsThereAndItIsTold) {
    const std::string keys = bookkeeping(4000) + Escape;  // a log of about 40 blocks of 4 KiB
    TemporaryFolder folder("tally-faults");
    ASSERT_FALSE(folder.path().empty());
    const std::string fullPath = folder.file("full.log");
    const Outcome full = runThroughPipes({"/log=" + fullPath}, keys, seconds(60));
    ASSERT_TRUE(exitedWith(full, 0)) << describe(full);
    const std::string fullLog = readFile(fullPath);
    constexpr rlim_t Limit = 4096;
    ASSERT_GT(fullLog.size(), 16 * Limit);

    const std::string limitedPath = folder.file("limited.log");
    const Outcome limited = runThroughPipes({"/log=" + limitedPath}, keys, seconds(60), Limit);
    expectLimitedRun(limited, full, limitedPath);
    EXPECT_EQ(tapeRows(limited.screen), 4001u);
    EXPECT_TRUE(limited.screen.ends_with("= Goodbye\nERROR: failed to write log file.\n"));
    EXPECT_EQ(readFile(limitedPath), fullLog.substr(0, Limit));
}

// ---- Output to a full device

struct FullDeviceCase {
    const char* name;
    bool log;
    int lines;  // 3000: more than one 64 KiB block of output, so the tape ends early
};

class FullDevice : public SignalsIgnored, public testing::WithParamInterface<FullDeviceCase> {};

TEST_P(FullDevice, StatusOneTheReasonOnStandardErrorAndTheLogClosed) {
    const FullDeviceCase& c = GetParam();
    const std::string keys = bookkeeping(c.lines) + Escape;
    TemporaryFolder folder("tally-faults");
    ASSERT_FALSE(folder.path().empty());
    const std::string fullPath = folder.file("full.log");
    const Outcome full = runThroughPipes({"/log=" + fullPath}, keys, seconds(60));
    ASSERT_TRUE(exitedWith(full, 0)) << describe(full);
    const std::string fullLog = readFile(fullPath);

    const std::string logPath = folder.file("tape.log");
    std::vector<std::string> arguments;
    if (c.log) arguments.push_back("/log=" + logPath);
    const Outcome outcome =
        finishRun(startProgram(fullDeviceStart(arguments, keys)), "", seconds(60));
    EXPECT_TRUE(exitedWith(outcome, 1)) << describe(outcome);
    EXPECT_EQ(outcome.screen, "tally: write error: No space left on device\n");
    if (!c.log) return;

    // The log ends as at ESC, with every line computed before.
    const std::string log = readFile(logPath);
    if (c.lines < 100) {
        EXPECT_EQ(log, fullLog);
        return;
    }
    ASSERT_TRUE(log.ends_with(" = Goodbye\r\n"));
    const size_t lastLine = log.rfind("\r\n", log.size() - 3) + 2;
    EXPECT_EQ(fullLog.compare(0, lastLine, log, 0, lastLine), 0);
    EXPECT_GT(logLineCount(log), 1000u) << "the tape ended before its first block of output";
    EXPECT_LT(logLineCount(log), logLineCount(fullLog));
}

const FullDeviceCase fullDeviceCases[] = {
    {"ShortTapeWithoutALog", false, 2},
    {"ShortTapeWithALog", true, 2},
    {"LongTapeWithoutALog", false, 3000},
    {"LongTapeWithALog", true, 3000},
};

INSTANTIATE_TEST_SUITE_P(Tapes, FullDevice, testing::ValuesIn(fullDeviceCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A check whose report cannot be written has not said whether its lines
// agree: the status is that of a file that could not be checked, whatever
// the lines hold.
TEST_F(FullDevice, ACheckThatCannotReportEndsWithStatusTwo) {
    TemporaryFolder folder("tally-faults");
    ASSERT_FALSE(folder.path().empty());
    const std::string logPath = folder.file("tape.log");
    const Outcome made = runThroughPipes({"/log=" + logPath}, "12+3*2\r\x1b", seconds(20));
    ASSERT_TRUE(exitedWith(made, 0)) << describe(made);
    const std::string edited = folder.file("edited.log");
    std::string log = readFile(logPath);
    log.replace(log.find("= 15"), 4, "= 16");
    writeFile(edited, log);

    for (const std::string& path : {logPath, edited}) {
        SCOPED_TRACE(path);
        const Outcome outcome =
            finishRun(startProgram(fullDeviceStart({"/check=" + path}, "")), "", seconds(20));
        EXPECT_TRUE(exitedWith(outcome, 2)) << describe(outcome);
        EXPECT_EQ(outcome.screen, "tally: write error: No space left on device\n");
    }
}

// ---- Long random key streams

// Mostly operands and operators, with noise between them (any byte but ESC and,
// for a terminal, the bytes that make it signal or end the tape). An exponent is one digit of
// 0 to 3, so that powers stay short and the run stays about the keys. One ESC ends it.
std::string randomKeys(size_t count, uint64_t seed, bool forTerminal) {
    std::mt19937_64 engine(seed);
    const auto below = [&engine](int n) {
        return static_cast<int>(engine() % static_cast<uint64_t>(n));
    };
    const auto noise = [&]() {
        for (;;) {
            const char c = static_cast<char>(below(256));
            if (c == Escape || c == '^') continue;
            // On a terminal Ctrl-C, Ctrl-Z and Ctrl-\ signal, and Ctrl-D ends the tape.
            if (forTerminal && (c == '\x03' || c == '\x1a' || c == '\x1c' || c == '\x04')) continue;
            return c;
        }
    };
    const std::string operators = "++--**//%\r\r\r";
    std::string keys;
    bool exponent = false;
    while (keys.size() < count) {
        const int digits = exponent ? 1 : below(11);
        for (int i = 0; i < digits; ++i) {
            keys +=
                exponent ? static_cast<char>('0' + below(4)) : static_cast<char>('0' + below(10));
            if (!exponent && below(25) == 0) keys += noise();
        }
        if (!exponent && below(4) == 0) {
            keys += '.';
            for (int i = below(7); i > 0; --i) keys += static_cast<char>('0' + below(10));
        }
        if (!exponent && below(10) == 0) keys += 'S';
        exponent = below(60) == 0;
        keys += exponent
                    ? '^'
                    : operators[static_cast<size_t>(below(static_cast<int>(operators.size())))];
    }
    keys.resize(count);
    keys += Escape;
    return keys;
}

// The screen without the lines standard error got for rows whose keys were
// refused (keys from a pipe only).
std::string withoutRefusals(const std::string& screen, size_t* refusals) {
    std::string rest;
    *refusals = 0;
    for (size_t start = 0; start < screen.size();) {
        size_t end = screen.find('\n', start);
        end = end == std::string::npos ? screen.size() : end + 1;
        if (screen.compare(start, 12, "tally: line ") == 0 &&
            screen.find(": dropped \"", start) < end) {
            ++*refusals;
        } else {
            rest.append(screen, start, end - start);
        }
        start = end;
    }
    return rest;
}

bool endsWithGoodbye(const std::string& screen) {
    const size_t at = screen.rfind("= Goodbye");
    return at != std::string::npos &&
           screen.find_first_not_of(" \r\n\x1b[K", at + 9) == std::string::npos;
}

// Through a pipe a refused key makes the status 1, and only that.
void expectPipedEnd(const Outcome& outcome) {
    size_t refusals = 0;
    const std::string rows = withoutRefusals(outcome.screen, &refusals);
    EXPECT_TRUE(exitedWith(outcome, refusals > 0 ? 1 : 0)) << describe(outcome);
    EXPECT_TRUE(endsWithGoodbye(rows));
    EXPECT_EQ(rows.find("tally: "), std::string::npos) << "no other line on standard error";
}

using RandomKeys = SignalsIgnored;

TEST_F(RandomKeys, AMillionThroughAPipeEndWellInFlatMemory) {
    const Outcome shorter = runMeasuringPeak(randomKeys(100000, 7, false), seconds(60));
    ASSERT_TRUE(shorter.ended) << describe(shorter);
    expectPipedEnd(shorter);

    const Outcome longer = runMeasuringPeak(randomKeys(1000000, 7, false), seconds(180));
    ASSERT_TRUE(longer.ended) << describe(longer);
    expectPipedEnd(longer);

    // Ten times the keys may cost only a little more: scratch storage grows
    // to the largest value met, and no further.
    ASSERT_GT(shorter.peakKiB, 0);
    ASSERT_GT(longer.peakKiB, 0);
    RecordProperty("peakKiBAfter100000Keys", std::to_string(shorter.peakKiB));
    RecordProperty("peakKiBAfter1000000Keys", std::to_string(longer.peakKiB));
    const long margin = 512 + shorter.peakKiB / 20;
    EXPECT_LE(longer.peakKiB, shorter.peakKiB + margin)
        << "peak resident size " << shorter.peakKiB << " KiB after 100000 keys, " << longer.peakKiB
        << " KiB after 1000000";
}

TEST_F(RandomKeys, AHundredThousandOnATerminalEndWell) {
    RunningProgram child = startProgramOnTerminal(tallyStart({}));
    ASSERT_GT(child.pid, 0);
    // Keys go out only once the instructions show: the terminal is raw by then.
    const Outcome outcome =
        finishRun(child, randomKeys(100000, 11, true), seconds(120), "Operators:");
    ASSERT_TRUE(exitedWith(outcome, 0)) << describe(outcome);
    EXPECT_TRUE(endsWithGoodbye(outcome.screen)) << describe(outcome);
}

}  // namespace
