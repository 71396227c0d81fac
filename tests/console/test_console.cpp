// The console and file services, driven through the POSIX backend's seam:
// key decoding, the row model and what reaches the screen, the terminal's
// modes and signal handling, and the file services with short writes, EINTR
// and failures provoked on purpose.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/system_posix.h"
#include "support/files.h"
#include "support/locales.h"

namespace {

// ---- A scripted system ----

// One step of the input: bytes that one read hands out, a pause long enough
// for the ESC timeout to pass, or a failing read.
struct InputStep {
    // `Pause` and `Resize` are events and not data: a pause is used up by a poll that times out or
    // skipped by a read, and a resize takes effect inside a read.
    enum Kind { Bytes, Pause, Failure, Resize } kind;
    std::string bytes;
    // The errno for a `Failure` step. A `Resize` step keeps the new number of columns in the same
    // field.
    int error;
};
InputStep bytes(std::string text) { return {InputStep::Bytes, std::move(text), 0}; }
InputStep pause() { return {InputStep::Pause, "", 0}; }
InputStep failure(int error) { return {InputStep::Failure, "", error}; }
// The terminal becomes `columns` wide while the read waits.
InputStep resize(int columns) { return {InputStep::Resize, "", columns}; }

// What one write call to a file does: take up to `limit` bytes, take none
// (limit 0), or fail with `error`.
struct WriteStep {
    // An upper bound and not an exact count: a write shorter than the limit is taken whole. -1
    // marks a failing step, whose errno is in `error`.
    long limit;
    int error;
};
WriteStep takes(long limit) { return {limit, 0}; }
WriteStep fails(int error) { return {-1, error}; }

// A test sets the results it wants before it acts and reads the records afterwards. Lists such as
// `fileWrites` are worked through by an index beside them, and once a list is used up the call
// simply succeeds.
struct FakeWorld {
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    std::vector<InputStep> input;
    size_t nextInput = 0;
    int readCalls = 0;
    std::vector<std::string> screenWrites;  // one entry per write to standard output
    std::vector<WriteStep> fileWrites;
    size_t nextFileWrite = 0;
    int fileWriteCalls = 0;
    std::string file;
    int openResult = 3;
    std::vector<int> fsyncResults;  // errno per call, 0 for success; then success
    size_t nextFsync = 0;
    int closeError = 0;
    std::vector<int> closed;
    std::vector<WriteStep> screenSteps;  // then each write takes everything
    size_t nextScreenStep = 0;
    // The terminal: its modes are readable only when hasModes is set.
    bool hasModes = false;
    termios modes{};
    int setModesInterruptions = 0;  // the first calls fail with EINTR
    int setModesCalls = 0;
    std::vector<termios> modesSet;
    int columns = 80;    // what the terminal says its width is
    int rows = 0;        // its height; 0: unknown, so no view of its own
    std::string errors;  // standard error, a terminal when output is one

    // Joins the writes, so that a test can check what was shown apart from how many calls it took;
    // `screenWrites` answers the second question.
    std::string screen() const {
        std::string all;
        for (const std::string& w : screenWrites) all += w;
        return all;
    }
};
// The console calls its system through plain function pointers that carry no context, so the fakes
// find their state here. It is set only between `SetUp` and `TearDown` of the fixture, and calling
// a fake outside that span would dereference null.
FakeWorld* world = nullptr;

// The handlers the console installs, kept for the whole run: it installs them
// once per process. Nothing reaches the real dispositions.
std::map<int, void (*)(int)> installedHandlers;

// Hands out the scripted steps in order. At the end of the script it returns 0 without moving on,
// so the end of input stays the end however often it is read.
long fakeRead(int, void* buffer, size_t length) {
    ++world->readCalls;
    // A blocking read outlasts any pause.
    while (world->nextInput < world->input.size() &&
           world->input[world->nextInput].kind == InputStep::Pause) {
        ++world->nextInput;
    }
    if (world->nextInput >= world->input.size()) return 0;
    InputStep& step = world->input[world->nextInput];
    // Plays what a resize does to a blocked read: the width changes, the SIGWINCH handler runs,
    // and the read then fails with EINTR. The handler runs before the return, so the console
    // already knows of the resize when it sees the error.
    if (step.kind == InputStep::Resize) {
        ++world->nextInput;
        world->columns = step.error;
        const auto handler = installedHandlers.find(SIGWINCH);
        if (handler != installedHandlers.end()) handler->second(SIGWINCH);
        errno = EINTR;
        return -1;
    }
    if (step.kind == InputStep::Failure) {
        ++world->nextInput;
        errno = step.error;
        return -1;
    }
    // A read smaller than the step takes its front and leaves the rest for the next read. The
    // script moves on only when the step is empty, so one `bytes` step may serve several reads.
    const size_t count = std::min(length, step.bytes.size());
    std::memcpy(buffer, step.bytes.data(), count);
    step.bytes.erase(0, count);
    if (step.bytes.empty()) ++world->nextInput;
    return static_cast<long>(count);
}

// Routes by descriptor: 2 is collected as error text, 1 is the screen, and any other number is the
// one fake file. Screen and file each have their own list of scripted steps, so a short write to
// one does not disturb the other.
long fakeWrite(int fd, const void* data, size_t length) {
    const char* text = static_cast<const char*>(data);
    if (fd == 2) {
        world->errors.append(text, length);
        return static_cast<long>(length);
    }
    if (fd == 1) {
        WriteStep step = takes(static_cast<long>(length));
        if (world->nextScreenStep < world->screenSteps.size())
            step = world->screenSteps[world->nextScreenStep++];
        if (step.limit < 0) {
            errno = step.error;
            return -1;
        }
        const size_t count = std::min(length, static_cast<size_t>(step.limit));
        // One entry for each successful call, even for a call that takes nothing. Tests that count
        // writes rely on that.
        world->screenWrites.emplace_back(text, count);
        return static_cast<long>(count);
    }
    ++world->fileWriteCalls;
    WriteStep step = takes(static_cast<long>(length));
    if (world->nextFileWrite < world->fileWrites.size())
        step = world->fileWrites[world->nextFileWrite++];
    if (step.limit < 0) {
        errno = step.error;
        return -1;
    }
    const size_t count = std::min(length, static_cast<size_t>(step.limit));
    world->file.append(text, count);
    return static_cast<long>(count);
}

int fakeOpen(const char*, int, int) { return world->openResult; }

int fakeFsync(int) {
    // Gives one result for each call and then success, so {EINTR, 0} means interrupted once and
    // fine on the repeat.
    if (world->nextFsync >= world->fsyncResults.size()) return 0;
    const int error = world->fsyncResults[world->nextFsync++];
    if (error == 0) return 0;
    errno = error;
    return -1;
}

int fakeClose(int fd) {
    // Recorded before the scripted error is looked at, so a failing close still shows up as an
    // attempt, and a second close of the same handle would be seen too.
    world->closed.push_back(fd);
    if (world->closeError == 0) return 0;
    errno = world->closeError;
    return -1;
}

// Ready unless the next step is a pause, which the wait then uses up.
int fakePoll(int, int) {
    // One call uses up one pause and reports that time ran out. Anything else counts as ready,
    // including the end of the script and a pending resize, because a read would return at once in
    // those cases.
    if (world->nextInput < world->input.size() &&
        world->input[world->nextInput].kind == InputStep::Pause) {
        ++world->nextInput;
        return 0;
    }
    return 1;
}

// Any descriptor but 0 shares the answer for output, which makes standard error a terminal
// whenever standard output is one.
bool fakeIsTerminal(int fd) { return fd == 0 ? world->inputIsTerminal : world->outputIsTerminal; }

int fakeGetModes(int fd, termios* modes) {
    // ENOTTY is what a real system gives for something that is no terminal. It also lets a test
    // have a terminal whose modes cannot be read: `inputIsTerminal` set and `hasModes` not.
    if (fd != 0 || !world->hasModes) {
        errno = ENOTTY;
        return -1;
    }
    *modes = world->modes;
    return 0;
}

int fakeSetModes(int fd, const termios* modes) {
    // Counts each attempt, while `modesSet` grows only on success. The difference between the two
    // shows how often an interrupted call was repeated.
    ++world->setModesCalls;
    if (world->setModesInterruptions > 0) {
        --world->setModesInterruptions;
        errno = EINTR;
        return -1;
    }
    if (fd != 0) {
        errno = EBADF;
        return -1;
    }
    world->modesSet.push_back(*modes);
    return 0;
}

int fakeSignalAction(int signal, const struct sigaction* action, struct sigaction* previous) {
    if (previous != nullptr) *previous = {};  // every signal at its default
    // Only stores the handler, so a test can call it directly and no real signal is involved. A
    // query without an action leaves the stored one alone.
    if (action != nullptr) installedHandlers[signal] = action->sa_handler;
    return 0;
}

int fakeGetColumns(int) { return world->columns; }
int fakeGetRows(int) { return world->rows; }
int fakeWriteback(int) { return 0; }

// Filled in by position, so the order here must follow the members of `ConsoleSystem`. A new
// member in the middle of that type would shift the later functions.
const ConsoleSystem fakeSystem = {fakeRead,     fakeWrite,        fakeOpen,       fakeFsync,
                                  fakeClose,    fakePoll,         fakeIsTerminal, fakeGetModes,
                                  fakeSetModes, fakeSignalAction, nullptr,        fakeGetColumns,
                                  nullptr,      fakeGetRows,      fakeWriteback};

// Runs the console on the fakes. A test fills `fake`, calls `start`, acts through the console's
// own functions and reads the row or the records in `fake`.
class FakeConsole : public ::testing::Test {
  protected:
    // `world` is set before the fakes are installed, since they follow it. TERM is fixed to a
    // terminal that moves its cursor, because the expected bytes contain escape sequences and must
    // not depend on where the tests run.
    void SetUp() override {
        world = &fake;
        consoleUseSystem(&fakeSystem);
        const char* term = std::getenv("TERM");
        if (term != nullptr) savedTerm_ = term;
        setenv("TERM", "xterm", 1);
    }
    void TearDown() override {
        // Finishing comes first, while the fakes and `world` are still in place, because it may
        // write the open row and give the modes back. Clearing `world` earlier would make those
        // calls dereference null.
        consoleFinish();
        consoleUseSystem(nullptr);
        world = nullptr;
        if (savedTerm_) {
            setenv("TERM", savedTerm_->c_str(), 1);
        } else {
            unsetenv("TERM");
        }
    }
    // May be called more than once in a test; each call replaces the script and starts the console
    // again.
    void start(std::vector<InputStep> input = {}) {
        fake.input = std::move(input);
        fake.nextInput = 0;
        consoleStart();
    }
    // One cell more than the row has, for the NUL that ends the text.
    std::string row() {
        char cells[ConsoleColumns + 1];
        int16_t column = 0;
        consoleSnapshot(cells, &column);
        return std::string(cells);
    }
    // The console keeps a single row, so the row number is checked to be 0 each time the column is
    // asked for.
    int16_t column() {
        int16_t row = -1;
        int16_t column = -1;
        getCursor(&row, &column);
        EXPECT_EQ(row, 0);
        return column;
    }
    FakeWorld fake;

  private:
    std::optional<std::string> savedTerm_;
};

std::string blanks(size_t count) { return std::string(count, ' '); }

// The 80 cells of a row holding `text` from column `at`.
std::string rowWith(size_t at, const std::string& text) {
    std::string cells = blanks(ConsoleColumns);
    // Replaces as many blanks as the text has characters, which keeps the result at 80 cells. The
    // text has to fit: `at` plus its length must not pass 80.
    cells.replace(at, text.size(), text);
    return cells;
}

// ---- Keys ----

struct KeyCase {
    const char* name;
    std::vector<InputStep> input;
    std::vector<uint16_t> codes;
};

// Lets a failing test print the name of its row, not the raw bytes of the whole structure. The
// same is done for the other tables below.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// A row lists what each read hands over and the codes expected for it. In the overlong case 30 of
// the 40 ones are taken with ESC and "[", 32 bytes in all, before the sequence is given up; the
// last ten ones and "~" then arrive as ordinary keys. Escape appears twice at the end of input to
// show that the state lasts.
const KeyCase keyCases[] = {
    {"PlainBytesAreTheirOwnCodes", {bytes("7+s")}, {'7', '+', 's'}},
    {"DeleteByteIsBackspace", {bytes("\x7f")}, {KeyBackspace}},
    {"BackspaceByteStaysBackspace", {bytes("\b")}, {KeyBackspace}},
    {"LineFeedIsEnter", {bytes("\n")}, {KeyEnter}},
    {"CarriageReturnIsEnter", {bytes("\r")}, {KeyEnter}},
    {"HighBytesAreOrdinaryCodes", {bytes("\x80\xe9\xff")}, {0x80, 0xE9, 0xFF}},
    {"NulByteIsASpecialKey", {bytes(std::string(1, '\0'))}, {KeyCtrlSpace}},
    {"CursorKeysAreSpecial",
     {bytes("\x1b[A\x1b[B\x1b[C\x1b[D")},
     {KeyUp, KeyDown, KeyRight, KeyLeft}},
    {"ModifiersAreReadAndDropped", {bytes("\x1b[1;5C7")}, {KeyRight, '7'}},
    {"TildeKeysWithParameters", {bytes("\x1b[15~\x1b[3~\x1b[24~")}, {KeyF1 + 4, KeyDelete, KeyF12}},
    {"UnknownSequenceIsStillSpecial", {bytes("\x1b[200~5")}, {KeyUnknownSequence, '5'}},
    {"Ss3KeysAreSpecial", {bytes("\x1bOP\x1bOA\x1bOH")}, {KeyF1, KeyUp, KeyHome}},
    {"LinuxConsoleFunctionKeys", {bytes("\x1b[[A\x1b[[E")}, {KeyF1, KeyF1 + 4}},
    {"KeypadApplicationDigits", {bytes("\x1bOp\x1bOu\x1bOy")}, {'0', '5', '9'}},
    {"KeypadApplicationOperators",
     {bytes("\x1bOn\x1bOl\x1bOk\x1bOm\x1bOj\x1bOo\x1bOM")},
     {'.', ',', '+', '-', '*', '/', KeyEnter}},
    {"SequenceSplitAcrossReads", {bytes("\x1b["), bytes("1;2"), bytes("D")}, {KeyLeft}},
    {"LoneEscapeThenTimeoutIsEscape", {bytes("\x1b"), pause()}, {KeyEscape}},
    {"EscapeThenKeyAfterTimeout", {bytes("\x1b"), pause(), bytes("5")}, {KeyEscape, '5'}},
    {"EscapeAtEndOfInputIsEscape", {bytes("1\x1b")}, {'1', KeyEscape}},
    {"EscapeEscapeIsEscapeTwice", {bytes("\x1b\x1b"), pause()}, {KeyEscape, KeyEscape}},
    {"EscapeWithPrintableAtOnceIsAlt", {bytes("\x1bx")}, {KeyAltBase + 'x'}},
    {"SequenceCutShortByTimeout",
     {bytes("\x1b[1"), pause(), bytes("2")},
     {KeyUnknownSequence, '2'}},
    {"ControlByteCutsSequence", {bytes("\x1b[1\r")}, {KeyUnknownSequence, KeyEnter}},
    {"OverlongSequenceIsCut",
     {bytes("\x1b[" + std::string(40, '1') + "~")},
     {KeyUnknownSequence, '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '~'}},
    {"EndOfInputIsEscapeForGood", {bytes("4")}, {'4', KeyEscape, KeyEscape}},
    {"ReadErrorIsEscapeForGood", {failure(EIO), bytes("5")}, {KeyEscape, KeyEscape}},
    {"InterruptedReadIsRetried", {failure(EINTR), bytes("6")}, {'6'}},
};

class KeyDecoding : public FakeConsole, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyDecoding, GivesTheCodes) {
    start(GetParam().input);
    std::vector<uint16_t> codes;
    // Reads exactly as many keys as the row expects. A key too many is not noticed, so a row that
    // cares about what follows must list it.
    for (size_t i = 0; i < GetParam().codes.size(); ++i) codes.push_back(readKey());
    EXPECT_EQ(codes, GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Console, KeyDecoding, ::testing::ValuesIn(keyCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FakeConsole, SpecialKeyCodesStayAboveOrdinaryOnes) {
    const uint16_t special[] = {KeyCtrlSpace,       KeyShiftTab, KeyF1,     KeyHome, KeyUp,
                                KeyPageUp,          KeyLeft,     KeyRight,  KeyEnd,  KeyDown,
                                KeyPageDown,        KeyInsert,   KeyDelete, KeyF11,  KeyF12,
                                KeyUnknownSequence, KeyAltBase};
    // Callers tell a special key from an ordinary byte by comparing with `KeyExtended`, so no
    // special code may fall below it.
    for (uint16_t code : special) EXPECT_GE(code, KeyExtended) << std::hex << code;
}

TEST_F(FakeConsole, InputIsReadInBlocks) {
    const std::string keys(20000, '7');
    start({bytes(keys)});
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(readKey(), '7');
    // 20000 keys in at most ten reads means at least 2000 bytes a read. Reading a byte at a time
    // would need 20000 calls.
    EXPECT_LE(fake.readCalls, 10);
}

// ---- The row ----

TEST_F(FakeConsole, DollarTextStopsAtDollarAndMovesTheCursor) {
    // From column 21 the two characters "= " are written and the cursor stops at 23. The "$" takes
    // no cell and what follows it is ignored.
    start();
    setCursorColumn(21);
    printDollar("= $not shown");
    EXPECT_EQ(column(), 23);
    EXPECT_EQ(row(), rowWith(21, "= "));
}

TEST_F(FakeConsole, ZeroByteClearsOneCell) {
    start();
    printDollar("abc$");
    setCursorColumn(1);
    // A zero byte is content here and does not end the text; only the "$" does. It empties the
    // cell under the cursor and moves on by one, as a printed character would.
    const char clear[] = {'\0', '$'};
    printDollar(clear);
    EXPECT_EQ(row(), rowWith(0, "a c"));
    EXPECT_EQ(column(), 2);
    printChar('\0');
    EXPECT_EQ(row(), rowWith(0, "a"));
    EXPECT_EQ(column(), 3);
}

TEST_F(FakeConsole, CarriageReturnAndLineFeed) {
    start();
    printDollar("ab\n$");
    EXPECT_EQ(row(), blanks(ConsoleColumns)) << "LF ends and clears the row";
    EXPECT_EQ(column(), 2) << "LF alone keeps the column";
    // "cd" lands at column 2, which shows that the line feed above emptied the row and left the
    // cursor where it was. Only the carriage return takes it back to 0.
    printDollar("cd\r$");
    EXPECT_EQ(row(), rowWith(2, "cd"));
    EXPECT_EQ(column(), 0);
    printDollar("x\r\n$");
    EXPECT_EQ(row(), blanks(ConsoleColumns));
    EXPECT_EQ(column(), 0);
}

TEST_F(FakeConsole, WritesBeyondTheLastColumnAreDropped) {
    start();
    // "x" and "y" fill cells 78 and 79 and "z" is dropped. The cursor rests at 80, one past the
    // last cell, so moving back by one gives 79 and not 78.
    setCursorColumn(78);
    printDollar("xyz$");
    EXPECT_EQ(row(), rowWith(78, "xy"));
    EXPECT_EQ(column(), 80);
    moveCursorColumn(-1);
    EXPECT_EQ(column(), 79);
}

TEST_F(FakeConsole, CursorMovesAreClamped) {
    start();
    struct Move {
        int16_t setTo;
        int16_t offset;
        int16_t expected;
    };
    // The column set and the offset are each limited to 0 to 79: 70 moved by 32000 stops at 79,
    // and 10 moved by -100 stops at 0. The 7 passed as the row has no effect, which `column`
    // checks.
    const Move moves[] = {{200, 0, 79}, {-5, 0, 0}, {10, -100, 0}, {70, 32000, 79}, {5, 3, 8}};
    for (const Move& m : moves) {
        setCursor(7, m.setTo);
        moveCursorColumn(m.offset);
        EXPECT_EQ(column(), m.expected) << m.setTo << " then " << m.offset;
    }
}

TEST_F(FakeConsole, StartResetsTheConsole) {
    start({bytes("12\x1b")});
    printDollar("left over$");
    // One key is taken, which brings the rest of the script into the console's own buffer. A
    // restart must drop those bytes as well, or "2" would come before the new "9".
    EXPECT_EQ(readKey(), '1');
    start({bytes("9")});
    EXPECT_EQ(row(), blanks(ConsoleColumns));
    EXPECT_EQ(column(), 0);
    EXPECT_EQ(readKey(), '9') << "the old input is gone";
    consoleFinish();
    EXPECT_EQ(fake.screen(), "") << "the old row is gone";
}

// ---- What reaches the screen ----

TEST_F(FakeConsole, PipeOutputIsPlainLines) {
    // Neither end is a terminal, so the output is complete lines without any cursor control.
    // Trailing blanks are cut, CR LF becomes LF, and an open row that shows something gets a
    // closing LF at the end.
    start({bytes("5+\x1b")});
    printDollar("banner  \r\n\r\n$");
    setCursorColumn(0);
    printChar(' ');
    EXPECT_EQ(readKey(), '5');
    setCursorColumn(12);
    printChar('5');
    EXPECT_EQ(readKey(), '+');
    setCursorColumn(21);
    printDollar("= 5\r\n$");
    printDollar(" Goodbye$");
    EXPECT_EQ(readKey(), KeyEscape);
    EXPECT_TRUE(fake.screenWrites.empty()) << "nothing is written before the end";
    consoleFinish();
    EXPECT_EQ(fake.screen(), "banner\n\n            5        = 5\n Goodbye\n");
    consoleFinish();
    EXPECT_EQ(fake.screenWrites.size(), 1u) << "a second finish writes nothing";
}

// The three blanks after the last line feed form an open row with nothing to show. Writing it
// would add an empty line that the user never ended.
TEST_F(FakeConsole, PipeOutputLeavesOutABlankOpenRow) {
    start();
    printDollar("done\r\n   $");
    consoleFinish();
    EXPECT_EQ(fake.screen(), "done\n");
}

TEST_F(FakeConsole, PipeOutputGoesOutInBlocks) {
    start();
    const std::string line = std::string(70, 'x') + "\r\n";
    for (int i = 0; i < 5000; ++i) printDollar((line + "$").c_str());
    const size_t writesBeforeEnd = fake.screenWrites.size();
    EXPECT_GE(writesBeforeEnd, 1u) << "a full block is written at once";
    // 5000 lines of 71 bytes, CR LF being written as LF, make 355000 bytes. At most 20 calls for
    // them shows that lines are gathered before they are written.
    EXPECT_LE(writesBeforeEnd, 20u);
    consoleFinish();
    EXPECT_EQ(fake.screen().size(), 5000u * 71u);
}

// printDollar takes runs of bytes at once; printChar takes one byte. Both
// must leave the same row, cursor and screen bytes, in either mode.
struct RunCase {
    // The texts aim at the places where handling a run at once could differ from single bytes:
    // zero bytes inside it, CR and LF, and a run that passes column 79. Strings with zero bytes
    // are given an explicit length, as they would otherwise end at the first one.
    const char* name;
    int16_t startColumn;
    std::string text;  // without the "$"
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

const RunCase runCases[] = {
    {"PlainText", 0, "abc"},
    {"ZeroBytesClearCells", 5, std::string("-12\0.5\0", 7)},
    {"LinesAndReturns", 3, "x\r\ny\rzz\n\nw"},
    {"RunPastTheLastColumn", 75, "abcdefghij\r\nk"},
    {"LongLineThenShortOne", 0, std::string(100, 'q') + "\n" + "r"},
    {"FarCellThenShortRow", 60, "z\rab\ncd"},
    {"BlanksOnly", 10, "   \n"},
    {"Nothing", 7, ""},
};

class RunsAndBytes : public FakeConsole,
                     public ::testing::WithParamInterface<std::tuple<RunCase, bool>> {
  protected:
    // The row and cursor after the text, and the screen once finished.
    std::string show(const RunCase& c, bool terminal, bool byteByByte) {
        // A test calls this twice on one fixture, so the earlier output is cleared first. `start`
        // then resets the row and the cursor.
        fake.screenWrites.clear();
        fake.outputIsTerminal = terminal;
        start();
        setCursorColumn(c.startColumn);
        if (byteByByte) {
            for (char ch : c.text) printChar(ch);
        } else {
            printDollar((c.text + "$").c_str());
        }
        char cells[ConsoleColumns + 1];
        int16_t cursor = 0;
        // The row and the cursor are taken before the console is finished, since finishing ends
        // the row. The screen is read after it, when everything has been written.
        consoleSnapshot(cells, &cursor);
        consoleFinish();
        return std::string(cells) + "|" + std::to_string(cursor) + "|" + fake.screen();
    }
};

TEST_P(RunsAndBytes, GiveTheSameScreen) {
    const auto& [c, terminal] = GetParam();
    EXPECT_EQ(show(c, terminal, false), show(c, terminal, true));
}

INSTANTIATE_TEST_SUITE_P(Console, RunsAndBytes,
                         ::testing::Combine(::testing::ValuesIn(runCases), ::testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "OnATerminal" : "InAPipe");
                         });

// printCells is printDollar for a text of known length without CR or LF.
TEST_F(FakeConsole, CellsOfAKnownLengthFillTheRowAsADollarTextDoes) {
    // The texts include cleared cells and a run past the last column, the two cases where a plain
    // copy of the bytes would go wrong. Each is shown by `printDollar` first and its result serves
    // as the expectation.
    const struct {
        int16_t column;
        std::string text;
    } cases[] = {{0, "abc"}, {5, std::string("-12\0.5\0", 7)}, {75, "abcdefghij"}, {79, "z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        start();
        setCursorColumn(c.column);
        printDollar((c.text + "$").c_str());
        const std::string byDollar = row();
        const int16_t dollarColumn = column();
        start();
        setCursorColumn(c.column);
        printCells(c.text.data(), c.text.size());
        EXPECT_EQ(row(), byDollar);
        EXPECT_EQ(column(), dollarColumn);
    }
}

// Pipe rows are copied a word at a time: rows of every length, with cleared
// cells anywhere, come out with blanks for them and nothing of a longer row
// before.
TEST_F(FakeConsole, PipeRowsOfEveryLengthShowClearedCellsAsBlanks) {
    start();
    std::string expected;
    // Rows grow from 1 to 80 cells, so each length passes through the word-wise copy with its own
    // remainder. Each cell whose index leaves 1 when divided by 3 is cleared: length 5 gives "a
    // cd#".
    for (int16_t length = 1; length <= ConsoleColumns; ++length) {
        std::string cells;
        for (int16_t i = 0; i < length; ++i)
            cells += i % 3 == 1 ? '\0' : static_cast<char>('a' + i % 26);
        // The last cell must be visible, or the blanks at the end of the row would be trimmed and
        // the expected line would be too long.
        cells.back() = '#';
        printCells(cells.data(), cells.size());
        printDollar("\r\n$");
        std::replace(cells.begin(), cells.end(), '\0', ' ');
        expected += cells + "\n";
    }
    // One short row right after the 80-cell one, which would show anything left over from it.
    printDollar("x\r\n$");
    consoleFinish();
    EXPECT_EQ(fake.screen(), expected + "x\n");
}

// Buffered digits are taken in words: the run ends at the first byte that is
// no digit, wherever it falls in a word, and at the room given.
TEST_F(FakeConsole, BufferedDigitsAreTakenUpToTheFirstOtherByteOrTheRoom) {
    // "/" and ":" are the neighbours of "0" and "9" in ASCII, where a range check that is off by
    // one would fail. The bytes with the top bit set and the zero byte test arithmetic on whole
    // words, where one byte could disturb the next.
    const std::string others = std::string("/:.+ \x80\xff", 7) + std::string(1, '\0');
    // Runs up to 19 digits cross several word boundaries, and the rooms of 3, 8, 16 and 40 end
    // inside a word, on a boundary and beyond the run.
    for (size_t run = 0; run <= 19; ++run) {
        for (char other : others) {
            for (size_t room : {size_t{3}, size_t{8}, size_t{16}, size_t{40}}) {
                SCOPED_TRACE("run " + std::to_string(run) + " room " + std::to_string(room) +
                             " byte " + std::to_string(static_cast<unsigned char>(other)));
                std::string digits;
                for (size_t i = 0; i < run; ++i)
                    digits += static_cast<char>('0' + (i * 7 + 3) % 10);
                // The leading "x" is read first, so that its read fills the console's buffer with
                // the rest. The digits after `other` must stay untouched, and they would be taken
                // if the run did not end there.
                start({bytes("x" + digits + other + "12345678901234567890")});
                ASSERT_EQ(readKey(), 'x');
                char taken[64];
                const size_t count = consoleTakeBufferedDigits(taken, room);
                const size_t expected = std::min(run, room);
                ASSERT_EQ(count, expected);
                EXPECT_EQ(std::string(taken, count), digits.substr(0, expected));
                const uint16_t next = readKey();
                // What was not taken must still come as keys. If the room ended the run, the next
                // key is the first digit left over; otherwise it is the byte that stopped it. A
                // zero byte is left out here, since it arrives as a special key and not as its own
                // value.
                if (expected < run) {
                    EXPECT_EQ(next, static_cast<uint16_t>(digits[expected]));
                } else if (other != '\0') {
                    EXPECT_EQ(next, static_cast<unsigned char>(other));
                }
                consoleFinish();
            }
        }
    }
}

// Rows written at any column come out whole, and a new row starts empty
// however far the last one reached.
TEST_F(FakeConsole, PipeRowsKeepEveryCellWrittenAndStartEmpty) {
    start();
    // The cells are written right to left, so the row's extent must come from the furthest cell
    // and not from the last one written. "ab" ends at column 3 and "z" stands at 70, with 66
    // blanks between them.
    setCursorColumn(70);
    printChar('z');
    setCursorColumn(2);
    printDollar("ab\r\n$");
    setCursorColumn(78);
    printDollar("xyz\n$");
    printDollar("\r1$");
    EXPECT_EQ(row(), rowWith(0, "1"));
    consoleFinish();
    EXPECT_EQ(fake.screen(), "  ab" + blanks(66) + "z\n" + blanks(78) + "xy\n1\n");
}

// Standard input made no terminal, for a child that runs on the real system.
class StandardInputFromNull {
  public:
    // Keeps a duplicate of the old standard input before descriptor 0 is replaced. The descriptor
    // opened for /dev/null can be closed at once, since 0 is then a copy of it.
    StandardInputFromNull() : saved_(dup(0)) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
    }
    ~StandardInputFromNull() {
        dup2(saved_, 0);
        close(saved_);
    }

  private:
    int saved_;
};

// Input from a terminal whose modes cannot be read (the fake's by default).
TEST_F(FakeConsole, PipeOutputIsFlushedBeforeWaitingForTheUser) {
    // The user must see the finished lines before being asked for a key, even if the output goes
    // elsewhere. The open row stays back: it may still change, and a line in a pipe cannot be
    // redrawn.
    fake.inputIsTerminal = true;
    start({bytes("1"), bytes("2")});
    printDollar("first\r\nopen$");
    EXPECT_EQ(readKey(), '1');
    EXPECT_EQ(fake.screen(), "first\n");
    EXPECT_EQ(readKey(), '2');
    EXPECT_EQ(fake.screen(), "first\n") << "an open row is not written early";
}

// Each pause stands for the user between keys: the row goes out in one
// write before the program waits.
TEST_F(FakeConsole, TerminalOutputIsOneWriteBeforeEachWait) {
    fake.outputIsTerminal = true;
    start({pause(), bytes("a"), pause(), bytes("b"), pause(), bytes("c")});
    printDollar(" 12$");
    EXPECT_TRUE(fake.screenWrites.empty());
    EXPECT_EQ(readKey(), 'a');
    ASSERT_EQ(fake.screenWrites.size(), 1u);
    // A return, the row, a clear to the end of the line, a second return and a move of three
    // columns to the right. Drawing the whole row each time means that the console need not know
    // what stood there before.
    EXPECT_EQ(fake.screenWrites[0], "\r 12\x1b[K\r\x1b[3C");

    printChar('x');
    setCursorColumn(1);
    EXPECT_EQ(fake.screenWrites.size(), 1u);
    EXPECT_EQ(readKey(), 'b');
    ASSERT_EQ(fake.screenWrites.size(), 2u);
    EXPECT_EQ(fake.screenWrites[1], "\r 12x\x1b[K\r\x1b[1C");

    printDollar("\r\nnext\r\n\r\n$");
    EXPECT_EQ(readKey(), 'c');
    ASSERT_EQ(fake.screenWrites.size(), 3u);
    // The row drawn before the line feed is drawn again in its final form, then each finished row
    // follows with CR LF, and the empty open row comes last. All of it goes out in a single write.
    EXPECT_EQ(fake.screenWrites[2], "\r 12x\x1b[K\r\n\rnext\x1b[K\r\n\r\x1b[K\r\n\r\x1b[K\r");

    consoleFinish();
    ASSERT_EQ(fake.screenWrites.size(), 4u);
    EXPECT_EQ(fake.screenWrites[3], "\r\x1b[K") << "the drawn empty row is cleared at the end";
}

TEST_F(FakeConsole, TerminalOutputEndsAnOpenRow) {
    fake.outputIsTerminal = true;
    start();
    printDollar("Goodbye$");
    consoleFinish();
    // The finished console leaves the cursor on a fresh line, so an open row gets its CR LF at the
    // end. The cursor is not moved back into the row first.
    EXPECT_EQ(fake.screen(), "\rGoodbye\x1b[K\r\n");
}

TEST_F(FakeConsole, TerminalOutputSurvivesShortAndInterruptedWrites) {
    fake.outputIsTerminal = true;
    // The 12 bytes go out as 2, 1, 4 and the remaining 5. The interrupted call takes nothing and
    // is repeated, which is why four writes are recorded and not five.
    fake.screenSteps = {takes(2), fails(EINTR), takes(1), takes(4)};
    start({pause(), bytes("a")});
    printDollar(" 12$");
    EXPECT_EQ(readKey(), 'a');
    EXPECT_EQ(fake.screen(), "\r 12\x1b[K\r\x1b[3C");
    EXPECT_EQ(fake.screenWrites.size(), 4u) << "three short writes, then the rest";
}

TEST_F(FakeConsole, TerminalOutputStopsAtAWriteTakingNothing) {
    fake.outputIsTerminal = true;
    // A result of 0 is neither progress nor an error. Retrying it could loop for ever, so the
    // output ends after the three bytes already taken.
    fake.screenSteps = {takes(3), takes(0)};
    start({pause(), bytes("a")});
    printDollar(" 12$");
    EXPECT_EQ(readKey(), 'a');
    EXPECT_EQ(fake.screen(), "\r 1") << "the rest is dropped, not retried for ever";
}

// ---- The terminal's modes and signals ----

bool sameModes(const termios& a, const termios& b) {
    // Compares the members that matter one by one. Comparing the whole structure as memory would
    // also compare any padding, whose content means nothing.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A terminal in the usual cooked modes.
termios cookedModes() {
    termios modes{};
    modes.c_iflag = ICRNL | IXON | BRKINT;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = CS8 | CREAD;
    modes.c_lflag = ECHO | ECHOE | ECHONL | ICANON | ISIG | IEXTEN;
    // The values 4 and 2 differ from the 1 and 0 that raw mode needs. If they matched, the test
    // could not see that they were changed or that they were given back.
    modes.c_cc[VMIN] = 4;
    modes.c_cc[VTIME] = 2;
    modes.c_cc[VINTR] = 3;
    return modes;
}

class FakeTerminal : public FakeConsole {
  protected:
    void SetUp() override {
        FakeConsole::SetUp();
        fake.inputIsTerminal = true;
        fake.outputIsTerminal = true;
        fake.hasModes = true;
        fake.modes = cookedModes();
    }
};

TEST_F(FakeTerminal, RawModeIsSetAndTheSavedModesGivenBack) {
    fake.setModesInterruptions = 1;
    start({bytes("1")});
    ASSERT_EQ(fake.modesSet.size(), 1u);
    // The first attempt fails with EINTR and the second succeeds: two calls but one recorded
    // change. Without the repeat, a signal at the wrong moment would leave the terminal in its old
    // modes.
    EXPECT_EQ(fake.setModesCalls, 2) << "an interrupted change is repeated";
    const termios raw = fake.modesSet[0];
    EXPECT_EQ(raw.c_lflag & (ECHO | ECHONL | ICANON | IEXTEN), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl-C must still signal";
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u) << "the console ends its lines with CR LF itself";
    EXPECT_EQ(readKey(), '1');

    consoleFinish();
    ASSERT_EQ(fake.modesSet.size(), 2u);
    // The modes must be the ones read at the start, not a set of usual ones, or a user's own
    // settings would be lost.
    EXPECT_TRUE(sameModes(fake.modesSet[1], fake.modes)) << "the modes from before come back";
    consoleFinish();
    EXPECT_EQ(fake.modesSet.size(), 2u) << "a second finish changes nothing";

    // Signals that can end, stop or continue the program need a handler while raw mode is on,
    // because the terminal would otherwise keep modes that the shell does not expect.
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT, SIGTSTP, SIGCONT}) {
        const auto handler = installedHandlers.find(signal);
        ASSERT_NE(handler, installedHandlers.end()) << "no handler for signal " << signal;
        EXPECT_NE(handler->second, SIG_DFL);
        EXPECT_NE(handler->second, SIG_IGN);
    }
}

// Raw mode leaves output unprocessed, so a line on standard error gets its CR
// from the console while raw mode is on, and only then.
TEST_F(FakeTerminal, ErrorLinesEndInCarriageReturnAndLineFeedInRawMode) {
    start();
    // With `OPOST` off the terminal no longer turns LF into CR LF, so a bare LF would make the
    // next line start in the middle of the screen. After the finish the modes are back and a CR
    // would be one too many.
    printErrorLine("tally: tape.txt: File exists");
    EXPECT_EQ(fake.errors, "tally: tape.txt: File exists\r\n");
    consoleFinish();
    fake.errors.clear();
    printErrorLine("after");
    EXPECT_EQ(fake.errors, "after\n");
}

// SIGCONT's handler brings raw mode back and draws the row last shown, through
// the same write-everything routine as any output.
TEST_F(FakeTerminal, ContinuingRestoresRawModeAndRedrawsTheRow) {
    start({pause(), bytes("a")});
    printDollar(" 12$");
    EXPECT_EQ(readKey(), 'a');
    ASSERT_FALSE(fake.modesSet.empty());
    const termios raw = fake.modesSet.back();
    const std::string drawn = fake.screen();
    ASSERT_NE(drawn.find(" 12"), std::string::npos);

    const auto handler = installedHandlers.find(SIGCONT);
    ASSERT_NE(handler, installedHandlers.end());
    // The records are cleared so that only the handler's output is left to compare. The scripted
    // steps make it meet interruptions and short writes, and the joined text must still equal the
    // first drawing.
    fake.screenWrites.clear();
    fake.screenSteps = {fails(EINTR), takes(3), fails(EINTR), takes(2)};
    fake.nextScreenStep = 0;
    // A value that none of the fakes sets. The handler can interrupt code that is about to look at
    // errno, and its own writes fail with EINTR here, so it has to put the old value back.
    errno = EDOM;
    handler->second(SIGCONT);
    EXPECT_EQ(errno, EDOM) << "the handler keeps errno";
    EXPECT_TRUE(sameModes(fake.modesSet.back(), raw));
    EXPECT_EQ(fake.screen(), drawn);

    consoleFinish();
    fake.screenWrites.clear();
    // The handler stays installed after the console has finished, so it must find out for itself
    // that there is nothing left to restore.
    const size_t changes = fake.modesSet.size();
    handler->second(SIGCONT);
    EXPECT_EQ(fake.modesSet.size(), changes) << "after the end, continuing changes nothing";
    EXPECT_EQ(fake.screen(), "");
}

// A resize while the view waits for a key ends the wait with KeyResize, so
// that the view is drawn again at once; while the console draws its row on
// the view (an amount being typed) the row is drawn again instead and the
// key that comes is the next one. Either way the view learns of it once.
TEST_F(FakeTerminal, AResizeUnderAViewIsAKeyOfItsOwn) {
    // A height is needed for a view; the default of 0 stands for a terminal that does not tell its
    // size.
    fake.rows = 24;
    // Each of the three groups gives a pause, a resize during the read, another pause and a key.
    // The first meets a plain view, the second a view the row is drawn on, the third no view at
    // all.
    start({pause(), resize(60), pause(), bytes("a"), pause(), resize(50), pause(), bytes("b"),
           pause(), resize(40), pause(), bytes("c")});
    EXPECT_FALSE(consoleScreenResized());
    consoleShowScreen("\x1b[Hview", 7, false);
    EXPECT_EQ(readKey(), KeyResize);
    // Asking clears the mark, so a second call gives false until the next resize. A view that
    // missed this would either draw twice or keep its old width.
    EXPECT_TRUE(consoleScreenResized());
    EXPECT_FALSE(consoleScreenResized()) << "told once";
    EXPECT_EQ(readKey(), 'a');
    consoleShowScreen("\x1b[Hview", 7, true);
    EXPECT_EQ(readKey(), 'b');
    EXPECT_TRUE(consoleScreenResized());
    consoleLeaveScreen();
    EXPECT_EQ(readKey(), 'c') << "no view: the row is drawn again, no key";
}

// A view on the alternate screen: entered once, drawn whole, never drawn
// over by the row while a key is awaited, drawn again on continuing, and
// left before the modes are given back.
TEST_F(FakeTerminal, AViewOnAScreenOfItsOwn) {
    fake.rows = 24;
    start({pause(), bytes("a"), pause(), bytes("b")});
    printDollar("+  5$");
    ASSERT_TRUE(consoleShowsScreens());
    int16_t rows = 0;
    int16_t columns = 0;
    consoleScreenSize(&rows, &columns);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(columns, 80);
    fake.screenWrites.clear();
    consoleShowScreen("\x1b[Hview", 7, false);
    // The second view replaces the first without entering the alternate screen again: the entering
    // sequence appears once in the expected bytes although two views were shown.
    consoleShowScreen("\x1b[Hview 2", 9, false);
    EXPECT_EQ(readKey(), 'a');
    EXPECT_EQ(fake.screen(), "\x1b[?1049h\x1b[Hview\x1b[Hview 2") << "no row over the view";

    const auto handler = installedHandlers.find(SIGCONT);
    ASSERT_NE(handler, installedHandlers.end());
    fake.screenWrites.clear();
    // Only the latest view is drawn again, after entering the alternate screen anew, because the
    // shell may have used the main one in the meantime.
    handler->second(SIGCONT);
    EXPECT_EQ(fake.screen(), "\x1b[?1049h\x1b[Hview 2");

    fake.screenWrites.clear();
    consoleLeaveScreen();
    consoleLeaveScreen();
    EXPECT_EQ(fake.screen(), "\x1b[?1049l") << "left once";
    EXPECT_EQ(readKey(), 'b');
    // Back on the main screen the row has to be drawn before the next wait, since nothing written
    // during the view touched it.
    EXPECT_NE(fake.screen().find("+  5"), std::string::npos) << "the row is drawn again";

    consoleShowScreen("x", 1, true);
    const size_t changes = fake.modesSet.size();
    fake.screenWrites.clear();
    consoleFinish();
    // The sequence must stand at position 0. If the modes or the row came first, they would act
    // while the view was still on the screen.
    EXPECT_EQ(fake.screen().find("\x1b[?1049l"), 0u) << "the end leaves the view first";
    EXPECT_EQ(fake.modesSet.size(), changes + 1);
}

// ---- Terminals of every kind ----

// What a terminal of `width` columns shows for the bytes written to it: the
// few controls the console may use, and a note of anything else (an escape
// sequence it does not know, a row that ran past the last column).
struct RenderedScreen {
    // Begins with one empty line, so `row` is a valid index from the start. `wraps` and
    // `strangeBytes` count what the console must not do, and a test expects both to be 0.
    std::vector<std::string> lines{std::string()};
    size_t row = 0;
    size_t column = 0;
    int wraps = 0;
    int strangeBytes = 0;

    std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line + "|\n";
        return all + "cursor " + std::to_string(row) + "," + std::to_string(column);
    }
};

// Plays the bytes on a small terminal. Lines are only added at the end and `row` only grows, which
// suffices because the controls understood here cannot move the cursor up.
RenderedScreen render(const std::string& bytes, size_t width) {
    RenderedScreen screen;
    // A VT100 does not wrap when the last column is written but when the next character comes. A
    // row that fills the width exactly and then returns is therefore no wrap, and counting it as
    // one would fail a correct console.
    bool wrapPending = false;  // the last column was written, as a VT100 keeps it
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        std::string& line = screen.lines[screen.row];
        if (c == '\r') {
            screen.column = 0;
            wrapPending = false;
        } else if (c == '\n') {
            screen.lines.emplace_back();
            ++screen.row;
            wrapPending = false;
        } else if (c == '\x1b') {
            // Reads ESC, an optional "[", digits and one final byte. Only a clear to the end of
            // the line and a move to the right with a count are accepted; anything else is counted
            // as strange, as is a sequence cut off by the end of the bytes.
            size_t end = i + 1;
            if (end < bytes.size() && bytes[end] == '[') ++end;
            std::string number;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
                number += bytes[end++];
            const char final = end < bytes.size() ? bytes[end] : '\0';
            if (final == 'K' && number.empty()) {
                if (line.size() > screen.column) line.resize(screen.column);
            } else if (final == 'C' && !number.empty()) {
                // The move stops at the last column, as on a real terminal, and does not go on to
                // the next line.
                screen.column = std::min(width - 1, screen.column + std::stoul(number));
            } else {
                ++screen.strangeBytes;
            }
            wrapPending = false;
            i = end;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            ++screen.strangeBytes;
        } else {
            if (wrapPending) {
                ++screen.wraps;
                screen.lines.emplace_back();
                ++screen.row;
                screen.column = 0;
                wrapPending = false;
            }
            // Looked up afresh and not through `line`: the wrap above may have added a line, which
            // can move the strings and leaves the older reference pointing at the wrong place.
            std::string& current = screen.lines[screen.row];
            if (current.size() <= screen.column) current.resize(screen.column + 1, ' ');
            current[screen.column] = c;
            // In the last column the cursor stays put and the wrap is only noted. The column is
            // therefore always below the width.
            if (screen.column + 1 < width) {
                ++screen.column;
            } else {
                wrapPending = true;
            }
        }
    }
    // Blanks at the end look the same as cleared cells, so they are removed before screens are
    // compared.
    for (std::string& line : screen.lines) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    return screen;
}

// A small tape as the driver and editor build it, with a wait for a key
// after each step: a long banner, an operand that grows and shrinks on the
// left and the right, a result too long for a narrow terminal, a row that
// shrinks, and an empty row left open at the end.
void drawSmallTape() {
    printDollar("tally - a calculator whose banner is longer than forty columns\r\n\r\n$");
    setCursorColumn(0);
    printChar('+');
    // Each operand with its anchor ends in the same column: 7 + 6, 6 + 7, 7 + 6 and 7 + 6 all give
    // 13. The number thus grows and shrinks on the left while its right edge stands still.
    const char* const operands[] = {" -1234$", " -12345$", " -1234$", "  -123$"};
    const int16_t anchors[] = {7, 6, 7, 7};
    for (int i = 0; i < 4; ++i) {
        setCursorColumn(anchors[i]);
        printDollar(operands[i]);
        // Clears the cell to the right of the operand and steps back onto it, as after a deleted
        // digit. The cursor waits at column 13.
        printChar('\0');
        moveCursorColumn(-1);
        readKey();
    }
    setCursorColumn(21);
    printDollar("= 12345678901234567890123456789012345678901234567890123...\r\n$");
    printDollar("abcdefghijklmnopqrstuvwxyz$");
    readKey();
    setCursorColumn(0);
    printDollar("xy$");
    // The row held 26 letters. "xy" covers two of them and 24 zero bytes clear the others, so the
    // new row is far shorter than what the terminal still shows.
    for (int i = 0; i < 24; ++i) printChar('\0');
    setCursorColumn(2);
    readKey();
    setCursorColumn(0);
    printDollar("   \r\n$");
    printChar(' ');
    readKey();
}

// `movesCursor` is the expectation and not a setting: the console has to work it out from `term`
// alone.
struct TerminalKind {
    const char* name;
    const char* term;  // null: TERM unset
    bool movesCursor;
};

void PrintTo(const TerminalKind& c, std::ostream* out) { *out << c.name; }

const TerminalKind terminalKinds[] = {
    {"Xterm", "xterm", true}, {"Screen", "screen-256color", true},
    {"Dumb", "dumb", false},  {"Unset", nullptr, false},
    {"Empty", "", false},     {"Teletype", "tty33", false},
};

class TerminalKinds : public FakeConsole,
                      public ::testing::WithParamInterface<std::tuple<TerminalKind, int>> {
  protected:
    std::string tapeBytes(const char* term, int columns) {
        // TERM is set before the console starts, as a start must see the kind of terminal it draws
        // for. The fixture puts the old value back afterwards.
        if (term == nullptr) {
            unsetenv("TERM");
        } else {
            setenv("TERM", term, 1);
        }
        fake.screenWrites.clear();
        fake.outputIsTerminal = true;
        fake.columns = columns;
        std::vector<InputStep> waits;
        for (int i = 0; i < 6; ++i) {
            waits.push_back(pause());
            waits.push_back(bytes("k"));
        }
        start(waits);
        drawSmallTape();
        consoleFinish();
        return fake.screen();
    }
};

// Every kind of terminal at every width shows the same screen, cursor
// included, as an ANSI terminal 80 columns wide cut to that width; a terminal
// without cursor motion gets no escape byte, and no row ever wraps.
TEST_P(TerminalKinds, ShowTheSameScreenWithoutWrapping) {
    const auto& [kind, columns] = GetParam();
    // The output is judged by what a terminal would show and not byte by byte, because terminals
    // with and without cursor motion need different bytes for the same screen.
    const size_t width = static_cast<size_t>(columns);
    const std::string written = tapeBytes(kind.term, columns);
    const RenderedScreen screen = render(written, width);
    EXPECT_EQ(screen.wraps, 0) << screen.text();
    EXPECT_EQ(screen.strangeBytes, 0) << screen.text();
    EXPECT_EQ(written.find('\x1b') == std::string::npos, !kind.movesCursor);

    const RenderedScreen wide = render(tapeBytes("xterm", 80), 80);
    ASSERT_EQ(screen.lines.size(), wide.lines.size()) << screen.text() << "\n" << wide.text();
    for (size_t i = 0; i < wide.lines.size(); ++i) {
        std::string expected = wide.lines[i];
        if (expected.size() > width) {
            // A row that is too long keeps `width - 3` characters and ends in three dots: at 60
            // columns, 57 and the dots. With a width of 3 only the dots are left, and with 1 a
            // single dot.
            expected = width < 3 ? std::string(width, '.') : expected.substr(0, width - 3) + "...";
        }
        EXPECT_EQ(screen.lines[i], expected) << "line " << i;
    }
    EXPECT_EQ(screen.row, wide.row);
    // The cursor may belong to a cell that is cut off. It then rests in the last column and does
    // not go past the edge.
    EXPECT_EQ(screen.column, std::min(wide.column, width - 1));
}

INSTANTIATE_TEST_SUITE_P(Console, TerminalKinds,
                         ::testing::Combine(::testing::ValuesIn(terminalKinds),
                                            ::testing::Values(80, 60, 40, 24, 3, 1)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::to_string(std::get<1>(row.param));
                         });

// What the tape at 80 columns looks like, and what is cut at 40.
TEST_F(FakeConsole, NarrowTerminalCutsLongRowsWithDotsInTheLastColumn) {
    fake.outputIsTerminal = true;
    fake.columns = 40;
    start();
    setCursorColumn(21);
    // The text starts at column 21 and has 22 characters, so the row is 43 cells long. At 40
    // columns 37 are kept: 21 blanks, "= " and 14 digits, followed by the dots.
    printDollar("= 12345678901234567890$");
    printDollar("\r\n$");
    printDollar("short\r\n$");
    consoleFinish();
    const RenderedScreen screen = render(fake.screen(), 40);
    ASSERT_GE(screen.lines.size(), 2u) << screen.text();
    EXPECT_EQ(screen.lines[0], std::string(21, ' ') + "= 12345678901234...");
    EXPECT_EQ(screen.lines[0].size(), 40u);
    EXPECT_EQ(screen.lines[1], "short");
    // The digits that do not fit are not sent at all. If they were, the terminal would wrap them
    // or overwrite its last column.
    EXPECT_EQ(fake.screen().find("1234567890123456789"), std::string::npos);
}

// A width the terminal cannot tell, or one beyond the row, is the row's 80.
TEST_F(FakeConsole, UnknownOrWideTerminalDrawsAllEightyCells) {
    // 0 and -1 stand for a width that could not be found out, and 200 for a screen wider than the
    // row. In each case the 80 cells are drawn in full.
    for (int columns : {0, -1, 200}) {
        SCOPED_TRACE(columns);
        fake.screenWrites.clear();
        fake.outputIsTerminal = true;
        fake.columns = columns;
        start();
        setCursorColumn(78);
        printDollar("xy\r\n$");
        consoleFinish();
        // The last column written: nothing is left to clear.
        EXPECT_EQ(fake.screen(), "\r" + blanks(78) + "xy\r\n");
    }
}

// A resize while the program waits for a key: the row is drawn again at the
// new width before the key is read.
TEST_F(FakeConsole, ResizeRedrawsTheRowAtTheNewWidth) {
    fake.outputIsTerminal = true;
    fake.columns = 80;
    start({pause(), resize(30), pause(), bytes("k")});
    setCursorColumn(0);
    printDollar("+          42        = 1234567890123456789$");
    setCursorColumn(13);
    EXPECT_EQ(readKey(), 'k');
    ASSERT_EQ(installedHandlers.count(SIGWINCH), 1u) << "the console watches for resizes";
    ASSERT_EQ(fake.screenWrites.size(), 2u);
    EXPECT_EQ(fake.screenWrites[0], "\r+          42        = 1234567890123456789\x1b[K\r\x1b[13C");
    // At 30 columns 27 cells are kept, which reach to the fourth digit of the result, and the dots
    // fill the rest. No clear follows, since the row now fills the width, and the cursor returns
    // to column 13.
    EXPECT_EQ(fake.screenWrites[1], "\r+          42        = 1234...\r\x1b[13C");
}

// Pasted keys: the row is not drawn while further keys wait, only once the
// burst has been taken.
TEST_F(FakeConsole, PastedKeysAreDrawnOnceAtTheEndOfTheBurst) {
    fake.outputIsTerminal = true;
    // "45" comes from a second read but without a pause before it. The poll reports it ready, so
    // the burst goes on and nothing is drawn between "3" and "4".
    start({pause(), bytes("123"), bytes("45"), pause(), bytes("6")});
    for (char expected : std::string("123456")) {
        printChar(expected);
        EXPECT_EQ(readKey(), expected);
    }
    ASSERT_EQ(fake.screenWrites.size(), 2u) << "one draw before the burst, one after it";
    EXPECT_EQ(fake.screenWrites[0], "\r1\x1b[K\r\x1b[1C");
    EXPECT_EQ(fake.screenWrites[1], "\r123456\x1b[K\r\x1b[6C");
}

// `raw` tells whether the terminal's modes should be changed: once at the start and once more when
// they are given back. The case with input redirected keeps its modes although its output is drawn
// as on a terminal.
struct EndsCase {
    const char* name;
    bool inputIsTerminal;
    bool outputIsTerminal;
    bool raw;
    std::string screen;  // for the keys "5", Ctrl-D, "7" and a row "ab"
    std::vector<uint16_t> keys;
};

void PrintTo(const EndsCase& c, std::ostream* out) { *out << c.name; }

const EndsCase endsCases[] = {
    {"TerminalAtBothEnds",
     true,
     true,
     true,
     "\rab\x1b[K\r\x1b[2C\rab\x1b[K\r\n",
     {'5', KeyEscape, '7'}},
    {"OutputRedirected", true, false, false, "ab\n", {'5', 0x04, '7'}},
    {"InputRedirected", false, true, false, "\rab\x1b[K\r\x1b[2C\rab\x1b[K\r\n", {'5', 0x04, '7'}},
    {"NeitherEnd", false, false, false, "ab\n", {'5', 0x04, '7'}},
};

class TerminalEnds : public FakeConsole, public ::testing::WithParamInterface<EndsCase> {};

// Raw mode only with a terminal at both ends; only then is Ctrl-D, which the
// terminal hands over as a byte, the end of the tape. Output to a terminal is
// drawn whatever the input is.
TEST_P(TerminalEnds, RawModeAndCtrlD) {
    const EndsCase& c = GetParam();
    fake.inputIsTerminal = c.inputIsTerminal;
    fake.outputIsTerminal = c.outputIsTerminal;
    fake.hasModes = true;
    fake.modes = cookedModes();
    // The literal is in two parts because a hex escape takes as many hex digits as follow it:
    // written as one, the 7 would belong to the escape and not be a key of its own.
    start({pause(), bytes("5\x04"
                          "7")});
    printDollar("ab$");
    std::vector<uint16_t> keys;
    for (int i = 0; i < 3; ++i) keys.push_back(readKey());
    EXPECT_EQ(keys, c.keys);
    // One change at the start and a second at the finish. Where raw mode was not entered there is
    // nothing to give back, so the count stays 0.
    EXPECT_EQ(fake.modesSet.size(), c.raw ? 1u : 0u);
    consoleFinish();
    EXPECT_EQ(fake.modesSet.size(), c.raw ? 2u : 0u);
    EXPECT_EQ(fake.screen(), c.screen);
}

INSTANTIATE_TEST_SUITE_P(Console, TerminalEnds, ::testing::ValuesIn(endsCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Files ----

const char HelloWorld[] = "hello world";

// `calls` shows that the function neither stops early nor tries again after a real failure. With
// limits of 3 the eleven bytes need four calls, taking 3, 3, 3 and 2.
struct WriteCase {
    const char* name;
    std::vector<WriteStep> steps;
    int16_t result;
    std::string written;
    int calls;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

const WriteCase writeCases[] = {
    {"PartialWritesAreContinued", {takes(3), takes(3), takes(3), takes(3)}, 0, "hello world", 4},
    {"InterruptedWriteIsRepeated", {fails(EINTR), takes(100)}, 0, "hello world", 2},
    {"WriteTakingNothingEndsIt", {takes(4), takes(0)}, -1, "hell", 2},
    {"ErrorKeepsWhatWasWritten", {takes(5), fails(ENOSPC)}, -1, "hello", 2},
};

class WriteAll : public FakeConsole, public ::testing::WithParamInterface<WriteCase> {};

// The handle 5 is neither standard output nor standard error, so the fake sends the bytes to its
// file and follows `fileWrites`. What was written before a failure must be in order and complete.
TEST_P(WriteAll, WritesInOrderOrFails) {
    fake.fileWrites = GetParam().steps;
    EXPECT_EQ(writeAll(5, HelloWorld, 11), GetParam().result);
    EXPECT_EQ(fake.file, GetParam().written);
    EXPECT_EQ(fake.fileWriteCalls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Console, WriteAll, ::testing::ValuesIn(writeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FakeConsole, WriteOfNothingCallsNoSystem) {
    // A step that fails if it is ever used: a write of no bytes must succeed without asking the
    // system, whose answer of 0 would look like a write that takes nothing.
    fake.fileWrites = {fails(EIO)};
    EXPECT_EQ(writeAll(5, HelloWorld, 0), 0);
    EXPECT_EQ(fake.fileWriteCalls, 0);
}

TEST_F(FakeConsole, HandleBeyondSixteenBitsIsClosedAndFails) {
    // 40000 does not fit in the 16-bit handle and would turn negative when stored. The file is
    // open by then, so it has to be closed before the failure is returned, or the descriptor would
    // be lost.
    fake.openResult = 40000;
    int16_t handle = 77;
    EXPECT_NE(createNewFile("tape.log", &handle), 0);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(fake.closed, std::vector<int>{40000});
}

struct CloseCase {
    const char* name;
    std::vector<int> fsyncErrors;
    int closeError;
    bool fails;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

const CloseCase closeCases[] = {
    {"SyncedAndClosed", {}, 0, false},
    {"InterruptedSyncIsRepeated", {EINTR, 0}, 0, false},
    {"SyncFailureIsAFailure", {EIO}, 0, true},
    {"CloseFailureIsAFailure", {}, EIO, true},
};

class CloseFile : public FakeConsole, public ::testing::WithParamInterface<CloseCase> {};

// The handle must be closed once in each row, even if the sync failed first. A failure of either
// step is reported, since data may not have reached the disk.
TEST_P(CloseFile, ReportsEitherFailureAndAlwaysCloses) {
    fake.fsyncResults = GetParam().fsyncErrors;
    fake.closeError = GetParam().closeError;
    EXPECT_EQ(closeFile(6) != 0, GetParam().fails);
    EXPECT_EQ(fake.closed, std::vector<int>{6});
}

INSTANTIATE_TEST_SUITE_P(Console, CloseFile, ::testing::ValuesIn(closeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Real files in a folder of their own.
class RealFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_->path().empty()); }
    void TearDown() override {
        const std::string dir = folder_->path();
        // Destroying the folder object removes the folder, and the check after it shows that no
        // file a test left behind prevented that. The path is copied first because the object is
        // gone afterwards.
        folder_.reset();
        EXPECT_FALSE(std::filesystem::exists(dir)) << "the folder stays behind";
    }
    std::string path(const char* name) const { return folder_->file(name); }
    std::optional<TemporaryFolder> folder_{std::in_place, "tally-console"};
};

TEST_F(RealFiles, NewFileIsCreatedWrittenAndClosed) {
    // The mask decides the final permissions, so it is fixed: a request for 0666 under 022 gives
    // the 0644 checked below. The old mask is put back right after the creation, before an
    // assertion could leave the test.
    const mode_t oldMask = umask(022);
    int16_t handle = -1;
    const std::string name = path("tape.log");
    EXPECT_EQ(createNewFile(name.c_str(), &handle), 0);
    umask(oldMask);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(writeAll(handle, "12 = 12\r\n", 9), 0);
    EXPECT_EQ(closeFile(handle), 0);
    EXPECT_EQ(readFile(name), "12 = 12\r\n");
    struct stat info {};
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Creation must refuse any name that is already taken, links included. A dangling link is the
// subtle one: its target does not exist, and following the link would create a file somewhere
// else.
struct RefusedName {
    const char* name;
    const char* file;    // the name handed over; "" for an empty name
    const char* target;  // a file already there, or a link's target; null for none
    bool link;
    bool targetExists;
};

void PrintTo(const RefusedName& c, std::ostream* out) { *out << c.name; }

const RefusedName refusedNames[] = {
    {"ExistingFile", "tape.log", "tape.log", false, true},
    {"LinkToAFile", "tape.log", "other.txt", true, true},
    {"DanglingLink", "tape.log", "missing.txt", true, false},
    {"EmptyName", "", nullptr, false, false},
};

class RefusedNames : public RealFiles, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(RefusedNames, FailAndLeaveEverythingAlone) {
    const RefusedName& c = GetParam();
    const std::string target = c.target != nullptr ? path(c.target) : "";
    if (c.targetExists) {
        ASSERT_TRUE(writeFile(target, "keep"));
    }
    if (c.link) {
        ASSERT_EQ(symlink(target.c_str(), path(c.file).c_str()), 0);
    }
    // An empty name is passed on as it is. Joined to the folder it would name the folder itself
    // and test something different.
    const std::string name = c.file[0] != '\0' ? path(c.file) : "";
    // A value that could pass for a handle. It must become -1, so that a caller who overlooks the
    // code does not write to some other open file.
    int16_t handle = 1234;
    EXPECT_NE(createNewFile(name.c_str(), &handle), 0);
    EXPECT_EQ(handle, -1) << "the handle is written on failure too";
    if (c.targetExists) {
        EXPECT_EQ(readFile(target), "keep");
    } else if (c.link) {
        EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing is created through the link";
    }
}

INSTANTIATE_TEST_SUITE_P(Console, RefusedNames, ::testing::ValuesIn(refusedNames),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The end of a file

std::string fileEnd(const std::string& name, uint16_t room, int16_t* result) {
    std::string buffer(room, '#');
    // Larger than any count the tests expect. If the function left it alone on failure, the whole
    // buffer of "#" would come back instead of the empty string.
    uint16_t got = 9999;
    *result = readFileEnd(name.c_str(), buffer.data(), room, &got);
    return buffer.substr(0, got);
}

// The last bytes of a log about to be continued, read while it is open for
// appending, without changing it.
TEST_F(RealFiles, FileEndGivesTheLastBytes) {
    const std::string name = path("day.log");
    std::string bytes;
    // The 5000 lines make 28890 bytes, so a room of 60000 takes the whole file and a room of 10
    // only its end, "98", CR LF, "4999" and CR LF.
    for (int i = 0; i < 5000; ++i) bytes += std::to_string(i) + "\r\n";
    ASSERT_TRUE(writeFile(name, bytes));
    int16_t handle = -1;
    ASSERT_EQ(openFileForAppend(name.c_str(), &handle), 0);
    int16_t result = -1;
    EXPECT_EQ(fileEnd(name, 10, &result), bytes.substr(bytes.size() - 10));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fileEnd(name, 60000, &result), bytes);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(closeFile(handle), 0);
    EXPECT_EQ(readFile(name), bytes);

    ASSERT_TRUE(writeFile(name, ""));
    EXPECT_EQ(fileEnd(name, 10, &result), "");
    EXPECT_EQ(result, 0);
}

// What the open for reading refuses, the end is not read of.
TEST_F(RealFiles, FileEndOfAnythingButARegularFileIsRefused) {
    ASSERT_TRUE(writeFile(path("target"), "keep"));
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // Each row pairs a name with the reason the user is to see. The FIFO has no writer, and a
    // plain blocking open of it for reading would wait for one, so a wrong order of checks would
    // hang the test.
    const std::pair<std::string, std::string> refused[] = {
        {path("missing"), std::strerror(ENOENT)},
        {path("link"), std::strerror(ELOOP)},
        {path(""), std::strerror(EISDIR)},
        {path("fifo"), "Not a regular file"},
        {"", "No file name"},
    };
    for (const auto& [name, reason] : refused) {
        SCOPED_TRACE(name);
        int16_t result = 0;
        EXPECT_EQ(fileEnd(name, 10, &result), "");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::string(fileErrorReason()), reason);
    }
    EXPECT_EQ(readFile(path("target")), "keep");
}

// Reads of the end go on after short and interrupted ones, and a failure
// is one.
long readAtSteps(int fd, void* buffer, size_t length, off_t offset) {
    // Counts across calls, so each second one fails with EINTR wherever the reading stands. A read
    // that succeeds gives at most three bytes, and one at offset 40 or beyond fails for good.
    static int calls = 0;
    if (++calls % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    if (offset >= 40) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buffer, std::min<size_t>(length, 3), offset);
}

TEST_F(RealFiles, FileEndThroughShortInterruptedAndFailingReads) {
    // Only `readAt` is replaced; the other members stay null.
    ConsoleSystem system{};
    system.readAt = readAtSteps;
    consoleUseSystem(&system);
    const std::string name = path("tape.log");
    // 38 bytes, of which the last 20 begin at offset 18. The reads stay below offset 40 and so
    // meet only the short and interrupted results.
    ASSERT_TRUE(writeFile(name, "0123456789abcdefghijklmnopqrstuvwxyz!?"));
    int16_t result = -1;
    EXPECT_EQ(fileEnd(name, 20, &result), "ijklmnopqrstuvwxyz!?");
    EXPECT_EQ(result, 0);
    // With 50 bytes the end begins at offset 30. Reads at 30, 33, 36 and 39 succeed and the next,
    // at 42, fails, so the twelve bytes already read must not be handed out as a result.
    ASSERT_TRUE(writeFile(name, std::string(50, 'x')));
    EXPECT_EQ(fileEnd(name, 20, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(fileErrorReason()), std::strerror(EIO));
    consoleUseSystem(nullptr);
}

// A file-size limit must be a failed write, not a dead program. Runs in a
// child so the limit stays there.
TEST_F(RealFiles, FileSizeLimitIsAFailedWrite) {
    const std::string name = path("limited.log");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status: 0 if the write failed as it should, 2 if the file
    // could not be created, 3 if the write gave another result. It leaves with `_exit`, so that
    // the test framework's own cleanup does not run twice.
    if (child == 0) {
        StandardInputFromNull noTerminal;  // no raw mode in the child
        const rlimit limit{10, 10};
        // A write beyond the limit raises SIGXFSZ, whose default action ends the process. The
        // check for a normal exit in the parent therefore shows that the console deals with that
        // signal.
        setrlimit(RLIMIT_FSIZE, &limit);
        consoleStart();
        int16_t handle = -1;
        if (createNewFile(name.c_str(), &handle) != 0) _exit(2);
        const std::string data(100, 'x');
        const int16_t written = writeAll(handle, data.data(), 100);
        closeFile(handle);
        _exit(written == -1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "died by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first ten bytes fit under the limit and stay in the file; only the rest of the hundred
    // is refused.
    EXPECT_EQ(readFile(name), std::string(10, 'x'));
}

// ---- The decimal separator ----

class CountryInfo : public ::testing::Test {
  protected:
    // The locales are compiled once for the suite, as this starts outside programs. A missing tool
    // and a failed compilation are only noted here, so that each test can skip or fail with its
    // own message.
    static void SetUpTestSuite() {
        if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
            missingTool_ = true;
            return;
        }
        folder_.emplace("tally-locales");
        ASSERT_FALSE(folder_->path().empty());
        for (const char* locale : {"de_DE", "ps_AF"}) {
            if (!compileLocale(folder_->path(), locale)) unmade_ += std::string(" ") + locale;
        }
    }
    static void TearDownTestSuite() { folder_.reset(); }
    void SetUp() override {
        if (missingTool_) GTEST_SKIP() << "localedef is not installed; no locale can be generated";
        // The old values are saved before any is changed. An absent variable is kept apart from an
        // empty one, because the two are restored in different ways.
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"}) {
            const char* value = std::getenv(name);
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        ASSERT_EQ(unmade_, "") << "localedef made no LC_NUMERIC for these locales";
        // Points the C library at the folder with the compiled locales, so the tests do not depend
        // on which ones the machine has installed.
        setenv("LOCPATH", folder_->path().c_str(), 1);
    }
    void TearDown() override {
        const char* names[] = {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"};
        // Goes by what was saved and not by the four names. After a skipped `SetUp` nothing was
        // saved, and the loop then leaves the environment alone. The names must stand in the same
        // order as there.
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                setenv(names[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
    }
    // Null removes the variable, while an empty string sets it to nothing. The table needs both,
    // since an empty LC_ALL must be passed over in favour of LC_NUMERIC.
    static void setOrClear(const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Static, because the suite's setup runs once and without a fixture object, while each test
    // gets an object of its own.
    static inline bool missingTool_ = false;
    static inline std::optional<TemporaryFolder> folder_;
    static inline std::string unmade_;  // the locales that could not be compiled
    std::vector<std::optional<std::string>> saved_;
};

struct LocaleCase {
    const char* name;
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    bool succeeds;
    char separator;
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

// The rows follow the order of the variables: LC_ALL, then LC_NUMERIC, then LANG. A separator of
// more than one byte cannot be stored in the single character of the record, so it is a failure
// and not a cut value.
const LocaleCase localeCases[] = {
    {"CommaFromLcAll", "de_DE.UTF-8", nullptr, nullptr, true, ','},
    {"EmptyLcAllFallsToLcNumeric", "", "de_DE.UTF-8", "C", true, ','},
    {"LangComesLast", nullptr, nullptr, "de_DE.UTF-8", true, ','},
    {"LcAllWinsOverLang", "C", nullptr, "de_DE.UTF-8", true, '.'},
    {"CLocaleGivesPoint", "C", nullptr, nullptr, true, '.'},
    {"MultiByteSeparatorFails", "ps_AF.UTF-8", nullptr, nullptr, false, 0},
    {"UnknownLocaleFails", "xx_XX.UTF-8", nullptr, nullptr, false, 0},
};

class CountrySeparator : public CountryInfo, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(CountrySeparator, ComesFromTheEnvironmentsLocale) {
    const LocaleCase& c = GetParam();
    setOrClear("LC_ALL", c.lcAll);
    setOrClear("LC_NUMERIC", c.lcNumeric);
    setOrClear("LANG", c.lang);
    char record[34];
    // Filled with a character that is neither separator, so a record that was not written cannot
    // pass for a success.
    std::memset(record, '?', sizeof record);
    const int16_t result = getCountryInfo(record);
    EXPECT_EQ(result == 0, c.succeeds);
    if (c.succeeds) {
        EXPECT_EQ(record[9], c.separator);
    }
    // With a null name `setlocale` only reports the current setting. It must still be "C", as a
    // changed one would alter how the rest of the program reads and prints numbers.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << "the process keeps its locale";
}

INSTANTIATE_TEST_SUITE_P(Console, CountrySeparator, ::testing::ValuesIn(localeCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
