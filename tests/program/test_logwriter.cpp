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
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/logwriter.h"
#include "frontend/tally.h"
#include "support/fake_system.h"
#include "support/files.h"
#include "support/program_texts.h"

namespace {

// What the fake cannot keep by itself: the log's size at each read, and the
// faults that the screen and the log meet.
struct Faults {
    std::vector<size_t> logAtRead;  // bytes in the log file at each read
    int logFailures = 0;            // the first log writes fail with ENOSPC
    int screenError = -1;           // -1: the screen takes everything; 0: takes nothing
    int screenWritesBeforeError = 0;
};

std::string goodbyeLine(char pendingOperator) {
    return std::string(1, pendingOperator) + " " + std::string(17, ' ') + " = Goodbye\r\n";
}

class LogWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LC_ALL", "C", 1);
        ASSERT_FALSE(folder.path().empty());
        fake.onRead = [this](int fd, size_t) {
            if (fd == FakeInput) faults.logAtRead.push_back(fake.written(fake.lastOpened).size());
            return CallStep{};
        };
        fake.onWrite = [this](int fd, size_t) { return faultFor(fd); };
        useFakeSystem(&fake);
    }
    void TearDown() override { useFakeSystem(nullptr); }

    CallStep faultFor(int fd) {
        if (fd == FakeScreen && faults.screenError >= 0 && faults.screenWritesBeforeError-- <= 0) {
            return faults.screenError == 0 ? atMost(0) : failWith(faults.screenError);
        }
        if (fd == fake.lastOpened && faults.logFailures > 0) {
            --faults.logFailures;
            return failWith(ENOSPC);
        }
        return {};
    }
    // Whether more keys are there at once while some remain.
    void keysWaiting(bool waiting) {
        fake.inputWaiting = [waiting] { return waiting; };
    }

    int run(std::vector<InputChunk> chunks, bool log = true) {
        fake.input = std::move(chunks);
        std::string name = "tally";
        std::string option = "/log=" + logPath;
        char* argv[] = {name.data(), option.data(), nullptr};
        return runTally(log ? 2 : 1, argv);
    }

    TemporaryFolder folder{"tally-logwriter"};
    std::string logPath = folder.file("tape.log");
    FakeSystem fake;
    Faults faults;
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
    EXPECT_LE(fake.writeCalls(fake.lastOpened), 2 * blocks + 1);

    size_t logged = 0;
    std::string shown;
    for (const FakeWrite& w : fake.journal) {
        if (w.fd == fake.lastOpened) logged += logLineCount(w.bytes);
        if (w.fd != FakeScreen) continue;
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
    keysWaiting(GetParam().pollReady);
    fake.outputIsTerminal = GetParam().screenIsTerminal;
    const std::string keys = "12+3*2\r45\x1b";
    ASSERT_EQ(run(oneKeyPerRead(keys)), 0);
    const std::string lines[] = {logLine(' ', "12", "12"), logLine('+', "3", "15"),
                                 logLine('*', "2", "30")};
    EXPECT_EQ(readFile(logPath), lines[0] + lines[1] + lines[2] + "  " + std::string(8, ' ') +
                                     "45" + std::string(7, ' ') + " = Goodbye\r\n");

    // The read before key i: every line ended by an earlier key is in the file.
    ASSERT_GE(faults.logAtRead.size(), keys.size());
    const size_t endingKey[] = {2, 4, 6};  // "+", "*", Enter
    for (size_t i = 0; i < keys.size(); ++i) {
        size_t completed = 0;
        for (size_t line = 0; line < 3; ++line) {
            if (endingKey[line] < i) completed += lines[line].size();
        }
        EXPECT_EQ(faults.logAtRead[i], GetParam().logAtEveryRead ? completed : 0u)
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

// The failure is told at once, after the rows shown up to then, and only
// once; the status says the log is not whole.
TEST_F(LogWriterTest, AFailedWriteLosesItsBytesIsToldAtOnceAndTheNextWriteIsTried) {
    keysWaiting(false);  // each line is written before the next read
    faults.logFailures = 1;
    size_t rowsBeforeTheMessage = 0;
    fake.afterWrite = [&](int fd) {
        if (fd == FakeErrors) rowsBeforeTheMessage = tapeRows(fake.written(FakeScreen));
    };
    ASSERT_EQ(run({{"1+", nullptr}, {"2+", nullptr}, {"3\r", nullptr}, {"\x1b", nullptr}}), 1);
    EXPECT_EQ(readFile(logPath),
              logLine('+', "2", "3") + logLine('+', "3", "6") + goodbyeLine(' '));
    const std::string screen = fake.written(FakeScreen);
    EXPECT_EQ(tapeRows(screen), 4u) << "the screen lost nothing";
    EXPECT_TRUE(screen.ends_with("= Goodbye\nERROR: failed to write log file.\n")) << screen;
    EXPECT_EQ(fake.written(FakeErrors), "tally: " + logPath + ": No space left on device\n");
    EXPECT_EQ(rowsBeforeTheMessage, 1u) << "told when the first line failed, after its row";
}

// On a terminal the message takes a line of its own: the row being typed is
// taken off the screen for it and drawn again below it.
TEST_F(LogWriterTest, OnATerminalTheRowIsDrawnAgainBelowTheMessage) {
    keysWaiting(false);
    fake.outputIsTerminal = true;
    faults.logFailures = 1;
    ASSERT_EQ(run({{"1+", nullptr}, {"2", nullptr}, {"\x1b", nullptr}}), 1);
    // The journal around the message: the row cleared, the message, the row again.
    size_t message = fake.journal.size();
    for (size_t i = 0; i < fake.journal.size(); ++i) {
        if (fake.journal[i].fd == FakeErrors) message = i;
    }
    ASSERT_GT(message, 0u);
    ASSERT_LT(message + 1, fake.journal.size());
    EXPECT_EQ(fake.journal[message].bytes, "tally: " + logPath + ": No space left on device\n");
    EXPECT_EQ(fake.journal[message - 1].bytes, "\r\x1b[K");
    const std::string& again = fake.journal[message + 1].bytes;
    EXPECT_EQ(again.substr(0, 2), "\r+") << again;
    EXPECT_EQ(fake.written(FakeErrors), fake.journal[message].bytes) << "told once";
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
    keysWaiting(false);
    fake.outputIsTerminal = c.screenIsTerminal;
    faults.screenError = c.error;
    faults.screenWritesBeforeError = 1;  // the banner and the instructions
    EXPECT_EQ(run({{"1+", nullptr}, {"2+", nullptr}, {"3\r\x1b", nullptr}}), c.status);
    EXPECT_EQ(fake.written(FakeErrors), c.diagnostic);
    if (c.screenIsTerminal) {
        EXPECT_EQ(readFile(logPath), logLine(' ', "1", "1") + logLine('+', "2", "3") +
                                         logLine('+', "3", "6") + goodbyeLine(' '));
    } else {
        // The second read would have waited: the first line's row failed.
        EXPECT_EQ(readFile(logPath), logLine(' ', "1", "1") + goodbyeLine('+'));
        EXPECT_EQ(fake.nextInput, 1u) << "no key is read after the failure";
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
    faults.screenError = ENOSPC;
    EXPECT_EQ(run({{"1+2\r\x1b", nullptr}}, false), 1);
    EXPECT_EQ(fake.written(FakeErrors), "tally: write error: No space left on device\n");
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
        keysWaiting(false);
        fake.afterWrite = [this](int fd) {
            if (fd == fake.lastOpened) raise(SIGTERM);
        };
        run({{"12+3*2\r", nullptr}, {"4", nullptr}});
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(readFile(logPath),
              logLine(' ', "12", "12") + logLine('+', "3", "15") + logLine('*', "2", "30"));
}

// ---- The CSV file beside the log, through the same writer

constexpr char CsvHeader[] = "line,operator,amount,percent,result,message,items,note\r\n";

class CsvBesideLogTest : public LogWriterTest {
  protected:
    // The CSV file is opened first, the log last.
    int runWithCsv(std::vector<InputChunk> chunks, bool log = true) {
        fake.input = std::move(chunks);
        std::string name = "tally";
        std::string csvOption = "/csv=" + csvPath;
        std::string logOption = "/log=" + logPath;
        char* argv[] = {name.data(), csvOption.data(), logOption.data(), nullptr};
        return runTally(log ? 3 : 2, argv);
    }
    // The descriptor the CSV file was written through, from the journal.
    int csvFd() const {
        for (const FakeWrite& w : fake.journal) {
            if (w.bytes.starts_with("line,")) return w.fd;
        }
        return -1;
    }
    std::string csvPath = folder.file("tape.csv");
};

std::string sevensCsv(int lines) {
    std::string csv = CsvHeader;
    for (int i = 1; i <= lines; ++i)
        csv += std::to_string(i) + (i == 1 ? ",," : ",add,") + "7,," + std::to_string(7 * i) +
               ",,,\r\n";
    return csv;
}

TEST_F(CsvBesideLogTest, BothFilesGoOutInLargeWritesNeitherBehindTheScreen) {
    constexpr int Lines = 8000;
    ASSERT_EQ(runWithCsv({{sevens(Lines), nullptr}}), 0);
    ASSERT_EQ(readFile(logPath), sevensLog(Lines));
    const std::string csv = readFile(csvPath);
    ASSERT_EQ(csv, sevensCsv(Lines));
    ASSERT_GT(csv.size(), 2 * LogBufferSize);
    const int csvFile = csvFd();
    ASSERT_GE(csvFile, 0);
    ASSERT_NE(csvFile, fake.lastOpened);
    EXPECT_LE(fake.writeCalls(csvFile), 2 * (csv.size() / LogBufferSize + 1) + 1);
    EXPECT_LE(fake.writeCalls(fake.lastOpened),
              2 * (sevensLog(Lines).size() / LogBufferSize + 1) + 1);

    size_t logged = 0;
    size_t rows = 0;
    std::string shown;
    for (const FakeWrite& w : fake.journal) {
        if (w.fd == fake.lastOpened) logged += logLineCount(w.bytes);
        if (w.fd == csvFile) rows += logLineCount(w.bytes);
        if (w.fd != FakeScreen) continue;
        shown += w.bytes;
        EXPECT_GE(logged, tapeRows(shown)) << "the screen shows a line the log does not hold";
        // The header is a line of the CSV; the closing row is none.
        const size_t closing = shown.find("= Goodbye") != std::string::npos ? 1 : 0;
        EXPECT_GE(rows, tapeRows(shown) + 1 - closing)
            << "the screen shows a row the CSV does not hold";
    }
}

// Rows of 20,000 digits among short ones: each is written whole in the
// buffer's room, the held rows written out first when too little is left,
// and every row stays in its place.
TEST_F(CsvBesideLogTest, LongRowsKeepTheirPlaceAcrossFullBuffers) {
    std::string keys;
    std::string expected = CsvHeader;
    uint64_t line = 0;
    for (int round = 0; round < 8; ++round) {
        keys += "9^20000\r";
        expected += std::to_string(++line) + ",,9,,9,,,\r\n";
        expected += std::to_string(++line) + ",power,20000,,POWER,,,\r\n";
        for (int i = 0; i < 500; ++i) {
            keys += "7+";
            expected += std::to_string(++line) + (i == 0 ? ",," : ",add,") + "7,," +
                        std::to_string(7 * (i + 1)) + ",,,\r\n";
        }
        keys += "\r";  // Enter on an empty entry makes no row
    }
    ASSERT_EQ(runWithCsv({{keys + "\x1b", nullptr}}), 0);
    std::string csv = readFile(csvPath);
    // The power's whole text (19,085 digits, cut on the screen) is named, so
    // that the rows compare as text.
    const size_t first = csv.find(",power,20000,,");
    ASSERT_NE(first, std::string::npos);
    const size_t start = first + std::string(",power,20000,,").size();
    const std::string power = csv.substr(start, csv.find(',', start) - start);
    ASSERT_EQ(power.size(), 19085u);
    ASSERT_EQ(power.substr(0, 12), "708253593171");
    size_t at = 0;
    while ((at = csv.find(power, at)) != std::string::npos) csv.replace(at, power.size(), "POWER");
    EXPECT_EQ(csv, expected);
}

// A long tape hands each file to the disk as it goes, about once a
// megabyte, not all at its close; the screen never.
TEST_F(CsvBesideLogTest, EachFileIsHandedToTheDiskAsItGrows) {
    constexpr int Lines = 120000;
    ASSERT_EQ(runWithCsv({{sevens(Lines), nullptr}}), 0);
    constexpr size_t Megabyte = size_t{1} << 20;
    const int csvFile = csvFd();
    for (const int file : {csvFile, fake.lastOpened}) {
        const size_t size = fake.written(file).size();
        ASSERT_GT(size, 2 * Megabyte);
        const auto started =
            static_cast<size_t>(std::count(fake.writebacks.begin(), fake.writebacks.end(), file));
        EXPECT_GE(started, size / Megabyte - 1) << "file " << file << ", " << size << " bytes";
        EXPECT_LE(started, size / Megabyte) << "file " << file << ", " << size << " bytes";
    }
    EXPECT_EQ(std::count(fake.writebacks.begin(), fake.writebacks.end(), FakeScreen), 0);
}

// The disk fills while the CSV is written: what was shown before is in the
// file, the failure is told at once and after Goodbye, and the status is 1.
TEST_F(CsvBesideLogTest, AFullDiskKeepsTheRowsWrittenAndEndsWithStatusOne) {
    keysWaiting(false);  // each row is written before the next read
    int csvWrites = 0;
    fake.onWrite = [&](int fd, size_t) {
        if (fd == fake.lastOpened && ++csvWrites >= 3) return failWith(ENOSPC);
        return CallStep{};
    };
    ASSERT_EQ(
        runWithCsv({{"1+", nullptr}, {"2+", nullptr}, {"3\r", nullptr}, {"\x1b", nullptr}}, false),
        1);
    // The header went out before the first key was awaited, the first row
    // before the second, and from then on the disk is full.
    EXPECT_EQ(readFile(csvPath), std::string(CsvHeader) + "1,,1,,1,,,\r\n");
    const std::string screen = fake.written(FakeScreen);
    EXPECT_EQ(tapeRows(screen), 4u);
    EXPECT_TRUE(screen.ends_with("= Goodbye\nERROR: failed to write CSV file.\n")) << screen;
    EXPECT_EQ(fake.written(FakeErrors), "tally: " + csvPath + ": No space left on device\n");
}

class CsvSignalTest : public CsvBesideLogTest, public ::testing::WithParamInterface<int> {};

// Nothing was written before the signal: the handler writes what both files
// held, exactly that.
TEST_P(CsvSignalTest, TheHandlerWritesBothHeldFiles) {
    const int signal = GetParam();
    const int status = inChild([&] {
        runWithCsv({{"12+3*2\r45", nullptr}, {"6", [signal] { raise(signal); }}});
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(readFile(logPath),
              logLine(' ', "12", "12") + logLine('+', "3", "15") + logLine('*', "2", "30"));
    EXPECT_EQ(readFile(csvPath), std::string(CsvHeader) + "1,,12,,12,,,\r\n" +
                                     "2,add,3,,15,,,\r\n" + "3,multiply,2,,30,,,\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, CsvSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& row) { return std::string(strsignal(row.param)); });

}  // namespace
