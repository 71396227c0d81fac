// The tape log held in memory: when its bytes reach the file (in large
// writes, before anything is shown, before a wait for a key, at the end and
// on a deadly signal), what a failed write costs, and the end of a tape whose
// output cannot be written. The whole calculator runs in this process behind
// the console seam, which keeps one journal of every write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "frontend/logwriter.h"
#include "frontend/system_posix.h"
#include "frontend/tally.h"

namespace {

constexpr int ScreenFd = 1;
constexpr int ErrorFd = 2;

struct Write {
    int fd;
    std::string bytes;
};

// One read call's bytes, and what to do just before they are handed out.
struct Chunk {
    std::string bytes;
    std::function<void()> before;
};

struct World {
    std::vector<Chunk> chunks;
    size_t next = 0;
    bool pollReady = true;          // more input is there at once
    bool screenIsTerminal = false;  // standard output; standard input is never one
    int logFd = -1;
    std::vector<Write> journal;     // every write that took bytes, in order
    std::vector<size_t> logAtRead;  // bytes in the log file at each read
    int logFailures = 0;            // the first log writes fail with ENOSPC
    int screenError = -1;           // -1: the screen takes everything; 0: takes nothing
    int screenWritesBeforeError = 0;
    std::function<void()> afterLogWrite;

    std::string written(int fd) const {
        std::string all;
        for (const Write& w : journal) {
            if (w.fd == fd) all += w.bytes;
        }
        return all;
    }
    size_t writeCalls(int fd) const {
        size_t count = 0;
        for (const Write& w : journal) count += w.fd == fd ? 1 : 0;
        return count;
    }
};
World world;

long worldRead(int, void* buffer, size_t length) {
    world.logAtRead.push_back(world.written(world.logFd).size());
    if (world.next >= world.chunks.size()) return 0;
    Chunk& chunk = world.chunks[world.next];
    if (chunk.before) std::exchange(chunk.before, nullptr)();
    const size_t count = std::min(chunk.bytes.size(), length);
    std::memcpy(buffer, chunk.bytes.data(), count);
    chunk.bytes.erase(0, count);
    if (chunk.bytes.empty()) ++world.next;
    return static_cast<long>(count);
}

long screenWrite(const char* data, size_t length) {
    if (world.screenError >= 0 && world.screenWritesBeforeError-- <= 0) {
        if (world.screenError == 0) return 0;
        errno = world.screenError;
        return -1;
    }
    world.journal.push_back({ScreenFd, std::string(data, length)});
    return static_cast<long>(length);
}

long worldWrite(int fd, const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    if (fd == ScreenFd) return screenWrite(bytes, length);
    if (fd == ErrorFd) {
        world.journal.push_back({fd, std::string(bytes, length)});
        return static_cast<long>(length);
    }
    if (fd == world.logFd && world.logFailures > 0) {
        --world.logFailures;
        errno = ENOSPC;
        return -1;
    }
    const long put = consoleRealSystem()->write(fd, data, length);
    if (put > 0) world.journal.push_back({fd, std::string(bytes, static_cast<size_t>(put))});
    if (fd == world.logFd && world.afterLogWrite) world.afterLogWrite();
    return put;
}

int worldOpen(const char* name, int flags, int mode) {
    world.logFd = consoleRealSystem()->open(name, flags, mode);
    return world.logFd;
}

int worldPoll(int, int) { return world.pollReady && world.next < world.chunks.size() ? 1 : 0; }

bool worldIsTerminal(int fd) { return fd == ScreenFd && world.screenIsTerminal; }

int eightyColumns(int) { return 80; }

const ConsoleSystem worldSystem = {worldRead, worldWrite, worldOpen,       nullptr,
                                   nullptr,   worldPoll,  worldIsTerminal, nullptr,
                                   nullptr,   nullptr,    nullptr,         eightyColumns};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One log line for an integer operand: operator, blank, the operand in a
// field of 10 (sign in front), 7 blanks for the empty fraction field, " = ",
// the result, CR LF.
std::string logLine(char pendingOperator, const std::string& operand, const std::string& result) {
    return std::string(1, pendingOperator) + " " + std::string(9 - operand.size(), ' ') + " " +
           operand + std::string(7, ' ') + " = " + result + "\r\n";
}

std::string goodbyeLine(char pendingOperator) {
    return std::string(1, pendingOperator) + " " + std::string(17, ' ') + " = Goodbye\r\n";
}

// Tape rows among the lines of pipe output: those with "= " in column 21.
size_t tapeRows(const std::string& screen) {
    size_t rows = 0;
    size_t start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end - start > 22 && screen.compare(start + 21, 2, "= ") == 0) ++rows;
    }
    return rows;
}

size_t lineCount(const std::string& text) {
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
}

class LogWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LC_ALL", "C", 1);
        world = World{};
        folder = std::filesystem::temp_directory_path() /
                 ("tally-logwriter-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        logPath = (folder / "tape.log").string();
        consoleUseSystem(&worldSystem);
    }
    void TearDown() override {
        consoleUseSystem(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    int run(std::vector<Chunk> chunks, bool log = true) {
        world.chunks = std::move(chunks);
        std::string name = "tally";
        std::string option = "/log=" + logPath;
        char* argv[] = {name.data(), option.data(), nullptr};
        return runTally(log ? 2 : 1, argv);
    }
    static std::vector<Chunk> oneKeyPerRead(const std::string& keys) {
        std::vector<Chunk> chunks;
        for (char key : keys) chunks.push_back({std::string(1, key), nullptr});
        return chunks;
    }

    std::filesystem::path folder;
    std::string logPath;
};

// "7+" again and again: the running total grows by 7 a line.
std::string sevens(int lines) {
    std::string keys;
    for (int i = 0; i < lines; ++i) keys += "7+";
    return keys + "\x1b";
}

std::string sevensLog(int lines) {
    std::string log;
    for (int i = 1; i <= lines; ++i) log += logLine(i == 1 ? ' ' : '+', "7", std::to_string(7 * i));
    return log + goodbyeLine('+');
}

TEST_F(LogWriterTest, AWholeTapeAtOnceGoesOutInLargeWritesNeverBehindTheScreen) {
    constexpr int Lines = 5000;
    ASSERT_EQ(run({{sevens(Lines), nullptr}}), 0);
    const std::string log = readFile(logPath);
    const std::string expected = sevensLog(Lines);
    const auto differ = std::mismatch(log.begin(), log.end(), expected.begin(), expected.end());
    ASSERT_TRUE(log == expected) << "the log differs from byte " << (differ.first - log.begin())
                                 << " on: " << std::string(differ.first, log.end()).substr(0, 80);
    ASSERT_GT(log.size(), 2 * LogBufferSize);

    // A full buffer, or a block of the screen, makes one write of the log.
    const size_t blocks = log.size() / LogBufferSize + 1;
    EXPECT_LE(world.writeCalls(world.logFd), 2 * blocks + 1);

    size_t logged = 0;
    std::string shown;
    for (const Write& w : world.journal) {
        if (w.fd == world.logFd) logged += lineCount(w.bytes);
        if (w.fd != ScreenFd) continue;
        shown += w.bytes;
        EXPECT_GE(logged, tapeRows(shown)) << "the screen shows a line the log does not hold";
    }
}

// Keys one per read; the lines end at "+", "*" and Enter.
struct FlushCase {
    const char* name;
    bool pollReady;
    bool screenIsTerminal;
    bool logAtEveryRead;  // else only at the end
};

class LogWriterFlushTest : public LogWriterTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(LogWriterFlushTest, LinesReachTheFileBeforeTheNextKeyIsAwaited) {
    world.pollReady = GetParam().pollReady;
    world.screenIsTerminal = GetParam().screenIsTerminal;
    const std::string keys = "12+3*2\r45\x1b";
    ASSERT_EQ(run(oneKeyPerRead(keys)), 0);
    const std::string lines[] = {logLine(' ', "12", "12"), logLine('+', "3", "15"),
                                 logLine('*', "2", "30")};
    EXPECT_EQ(readFile(logPath), lines[0] + lines[1] + lines[2] + "  " + std::string(8, ' ') +
                                     "45" + std::string(7, ' ') + " = Goodbye\r\n");

    // The read before key i: every line ended by an earlier key is in the file.
    ASSERT_GE(world.logAtRead.size(), keys.size());
    const size_t endingKey[] = {2, 4, 6};  // "+", "*", Enter
    for (size_t i = 0; i < keys.size(); ++i) {
        size_t completed = 0;
        for (size_t line = 0; line < 3; ++line) {
            if (endingKey[line] < i) completed += lines[line].size();
        }
        EXPECT_EQ(world.logAtRead[i], GetParam().logAtEveryRead ? completed : 0u)
            << "before key " << i;
    }
}

// Keys already waiting on a terminal are a paste: nothing is drawn until the
// burst is taken, and the log goes out with that draw.
const FlushCase flushCases[] = {
    {"PipeThatWouldWait", false, false, true},
    {"TerminalThatWouldWait", false, true, true},
    {"TerminalWithMoreKeysThere", true, true, false},
    {"PipeWithMoreKeysThere", true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Screens, LogWriterFlushTest, ::testing::ValuesIn(flushCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LogWriterTest, AFailedWriteLosesItsBytesAndTheNextWriteIsTried) {
    world.pollReady = false;  // each line is written before the next read
    world.logFailures = 1;
    ASSERT_EQ(run({{"1+", nullptr}, {"2+", nullptr}, {"3\r", nullptr}, {"\x1b", nullptr}}), 0);
    EXPECT_EQ(readFile(logPath),
              logLine('+', "2", "3") + logLine('+', "3", "6") + goodbyeLine(' '));
    EXPECT_EQ(tapeRows(world.written(ScreenFd)), 4u) << "the screen lost nothing";
}

// ---- Output that cannot be written

struct OutputCase {
    const char* name;
    bool screenIsTerminal;
    int error;  // 0: a write that takes nothing
    int status;
    const char* diagnostic;
};

class OutputFailureTest : public LogWriterTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputFailureTest, EndsAPipedTapeAsEscapeDoes) {
    const OutputCase& c = GetParam();
    world.pollReady = false;
    world.screenIsTerminal = c.screenIsTerminal;
    world.screenError = c.error;
    world.screenWritesBeforeError = 1;  // the banner and the instructions
    EXPECT_EQ(run({{"1+", nullptr}, {"2+", nullptr}, {"3\r\x1b", nullptr}}), c.status);
    EXPECT_EQ(world.written(ErrorFd), c.diagnostic);
    if (c.screenIsTerminal) {
        EXPECT_EQ(readFile(logPath), logLine(' ', "1", "1") + logLine('+', "2", "3") +
                                         logLine('+', "3", "6") + goodbyeLine(' '));
    } else {
        // The second read would have waited: the first line's row failed.
        EXPECT_EQ(readFile(logPath), logLine(' ', "1", "1") + goodbyeLine('+'));
        EXPECT_EQ(world.next, 1u) << "no key is read after the failure";
    }
}

const OutputCase outputCases[] = {
    {"FullDevice", false, ENOSPC, 1, "tally: write error: No space left on device\n"},
    {"InputOutputError", false, EIO, 1, "tally: write error: Input/output error\n"},
    {"WriteTakingNothing", false, 0, 1, "tally: write error\n"},
    {"TerminalGoesOn", true, EIO, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Screens, OutputFailureTest, ::testing::ValuesIn(outputCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LogWriterTest, OutputFailureWithoutALogEndsWithStatusOne) {
    world.screenError = ENOSPC;
    EXPECT_EQ(run({{"1+2\r\x1b", nullptr}}, false), 1);
    EXPECT_EQ(world.written(ErrorFd), "tally: write error: No space left on device\n");
}

// ---- Deadly signals

// Runs `body` in a child process and gives its wait status.
int inChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(99);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

class DeadlySignalTest : public LogWriterTest, public ::testing::WithParamInterface<int> {};

// More keys are there at once, so nothing was written before the signal: the
// handler writes what the program held, exactly that.
TEST_P(DeadlySignalTest, TheHandlerWritesTheHeldLogThenTheProgramDiesByIt) {
    const int signal = GetParam();
    const int status = inChild([&] {
        run({{"12+3*2\r45", nullptr}, {"6", [signal] { raise(signal); }}});
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(readFile(logPath),
              logLine(' ', "12", "12") + logLine('+', "3", "15") + logLine('*', "2", "30"));
}

INSTANTIATE_TEST_SUITE_P(Signals, DeadlySignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& row) { return std::string(strsignal(row.param)); });

// A signal that comes while the log is being written waits until the write
// is done: the handler then finds nothing held, and no byte goes twice.
TEST_F(LogWriterTest, ASignalDuringTheLogsWriteWritesNothingTwice) {
    const int status = inChild([&] {
        world.pollReady = false;
        world.afterLogWrite = [] { raise(SIGTERM); };
        run({{"12+3*2\r", nullptr}, {"4", nullptr}});
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(readFile(logPath),
              logLine(' ', "12", "12") + logLine('+', "3", "15") + logLine('*', "2", "30"));
}

}  // namespace
