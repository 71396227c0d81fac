// The console on every system: the 80-cell row, pipe and terminal output,
// input buffering and readKey, the cursor. The system itself is behind
// frontend/system.h.
#include "frontend/console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/keys.h"
#include "frontend/logwriter.h"
#include "frontend/system.h"

namespace {

constexpr size_t InputBlockSize = 4096;
constexpr size_t OutputBlockSize = 65536;
constexpr int EscapeTimeoutMilliseconds = 50;
constexpr int16_t LastColumn = ConsoleColumns - 1;

// ---- Console state ----

// A cell holding 0 is blank, so the zero-initialised state is an empty row.
struct Console {
    char row[ConsoleColumns];
    int16_t column;
    int16_t rowWritten;  // cells from here to the end have not been written since the row began
    bool rowShown;       // terminal output: the open row has been drawn
    bool inputIsTerminal;
    bool outputIsTerminal;
    bool inputEnded;
    bool outputFailed;     // pipe output could not be written: the tape ends
    bool failureReported;  // ... and standard error has been told
    uint16_t pendingKey;  // a key the system decoded, due after the buffered bytes
    unsigned char input[InputBlockSize];
    size_t inputStart;
    size_t inputEnd;
    char output[OutputBlockSize];
    size_t outputLength;
    std::string rowTail;  // pipe output: a long text beyond the row's last cell
};
Console console;
bool exitHookInstalled = false;

void resetConsole() {
    std::memset(console.row, 0, sizeof console.row);
    console.column = 0;
    console.rowWritten = 0;
    console.rowShown = false;
    console.inputIsTerminal = false;
    console.outputIsTerminal = false;
    console.inputEnded = false;
    console.outputFailed = false;
    console.failureReported = false;
    console.pendingKey = 0;
    console.inputStart = 0;
    console.inputEnd = 0;
    console.outputLength = 0;
    console.rowTail.clear();
}

int16_t clampColumn(int32_t column) {
    if (column < 0) return 0;
    if (column > LastColumn) return LastColumn;
    return static_cast<int16_t>(column);
}

// ---- Output ----

// Pipe output that cannot be written ends the tape as ESC does: the input
// is dropped and every key from now on is ESC. A terminal goes on as before.
void noteOutputFailure() {
    if (console.outputIsTerminal) return;
    console.outputFailed = true;
    console.inputEnded = true;
    console.inputStart = console.inputEnd = 0;
    console.pendingKey = 0;
}

// Everything for the screen or the pipe leaves here, the tape log's held
// bytes first: the log is never behind what has been shown.
void sendOutput(const char* data, size_t length) {
    logFlush();
    if (length == 0 || console.outputFailed) return;
    if (!systemWriteOutput(data, length)) noteOutputFailure();
}

void flushOutput() {
    sendOutput(console.output, console.outputLength);
    console.outputLength = 0;
}

void appendOutput(const char* data, size_t length) {
    if (console.outputLength + length > OutputBlockSize) flushOutput();
    if (length > OutputBlockSize) {
        sendOutput(data, length);
        return;
    }
    std::memcpy(console.output + console.outputLength, data, length);
    console.outputLength += length;
}

void appendText(const char* text) { appendOutput(text, std::strlen(text)); }

// ---- The row ----

// Cells that show something: up to the last one that is neither 0 nor a
// blank. Cells never written since the row began are 0 and need no look.
size_t usedCells() {
    size_t used = static_cast<size_t>(console.rowWritten);
    while (used > 0 && (console.row[used - 1] == 0 || console.row[used - 1] == ' ')) --used;
    return used;
}

// Cells 0..count-1 as they show: a blank for 0.
size_t copyCells(char* destination, size_t count) {
    for (size_t i = 0; i < count; ++i) destination[i] = console.row[i] == 0 ? ' ' : console.row[i];
    return count;
}

// The cells go straight into the output block, and after them what a long
// text left beyond the last one.
void appendCells() {
    const bool tail = !console.rowTail.empty();
    const size_t count = tail ? ConsoleColumns : usedCells();
    if (console.outputLength + count > OutputBlockSize) flushOutput();
    console.outputLength += copyCells(console.output + console.outputLength, count);
    if (tail) appendOutput(console.rowTail.data(), console.rowTail.size());
}

void clearRow() {
    std::memset(console.row, 0, static_cast<size_t>(console.rowWritten));
    console.rowWritten = 0;
    console.rowShown = false;
    console.rowTail.clear();
}

// LF: the row is finished. A terminal gets it drawn over whatever of it was
// shown; anything else gets the plain line.
void endRow() {
    if (console.outputIsTerminal) {
        appendText("\r");
        appendCells();
        appendText("\x1b[K\r\n");
    } else {
        appendCells();
        appendText("\n");
    }
    clearRow();
}

// CR goes back to the first column; LF ends the row, the column stays.
void putControl(unsigned char byte) {
    if (byte == '\r') {
        console.column = 0;
    } else {
        endRow();
    }
}

bool isRowControl(unsigned char byte) { return byte == '\r' || byte == '\n'; }

// The bytes that end a run of cells: the "$" that ends a text, CR and LF.
constexpr std::array<bool, 256> runEnds = [] {
    std::array<bool, 256> ends{};
    ends['$'] = ends['\r'] = ends['\n'] = true;
    return ends;
}();

// The bytes from `text` up to the first CR, LF or "$" fill cells from the
// cursor on; beyond the last column they are dropped. Gives the byte that
// stopped the run.
const char* putRun(const char* text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t column = static_cast<size_t>(console.column);
    const size_t room = column < ConsoleColumns ? ConsoleColumns - column : 0;
    char* cells = console.row + column;
    size_t stored = 0;
    for (; stored < room && !runEnds[bytes[stored]]; ++stored)
        cells[stored] = static_cast<char>(bytes[stored]);
    size_t length = stored;
    while (!runEnds[bytes[length]]) ++length;
    console.column = static_cast<int16_t>(column + stored);
    if (console.column > console.rowWritten) console.rowWritten = console.column;
    return text + length;
}

// CR and LF act on the row; every other byte fills the cell at the cursor.
void putByte(unsigned char byte) {
    if (isRowControl(byte)) {
        putControl(byte);
    } else if (console.column < ConsoleColumns) {
        console.row[console.column] = static_cast<char>(byte);
        ++console.column;
        if (console.column > console.rowWritten) console.rowWritten = console.column;
    }
}

// Up to `count` bytes into the cells from the cursor on, as far as the row
// goes; gives how many were stored.
size_t putCells(const char* bytes, size_t count) {
    const size_t column = static_cast<size_t>(console.column);
    const size_t room = column < ConsoleColumns ? ConsoleColumns - column : 0;
    const size_t stored = count < room ? count : room;
    std::memcpy(console.row + column, bytes, stored);
    console.column = static_cast<int16_t>(column + stored);
    if (console.column > console.rowWritten) console.rowWritten = console.column;
    return stored;
}

// The terminal's width in columns: the tape's 80 until the width is taken
// from the terminal itself.
int16_t terminalColumns() { return ConsoleColumns; }

// A long text goes on in the lines below, each from the column where it began
// up to one short of the width (the tape's rows leave their last column
// free), so that no line wraps.
void continueOnTerminal(const char* text, size_t length) {
    const int16_t start = console.column;
    const int16_t last = static_cast<int16_t>(terminalColumns() - 2);
    const size_t perLine = last >= start ? static_cast<size_t>(last - start + 1) : 1;
    for (;;) {
        const size_t part = length < perLine ? length : perLine;
        putCells(text, part);
        text += part;
        length -= part;
        if (length == 0) return;
        endRow();
        console.column = start;
    }
}

// CR, the row's cells, clear to end of line, CR and a move to the cursor.
size_t buildRowImage(char* image) {
    size_t length = 0;
    image[length++] = '\r';
    length += copyCells(image + length, usedCells());
    std::memcpy(image + length, "\x1b[K\r", 4);
    length += 4;
    if (console.column > 0) {
        const int moved = std::snprintf(image + length, 16, "\x1b[%dC", console.column);
        if (moved > 0) length += static_cast<size_t>(moved);
    }
    return length;
}

// Out of line: pipe output never draws, and readKey then needs no room for
// the image.
[[gnu::noinline]] void drawRowBeforeKey() {
    char image[SystemRowImageCapacity];
    const size_t length = buildRowImage(image);
    appendOutput(image, length);
    systemShowRow(image, length);
    console.rowShown = true;
    flushOutput();
}

// On a terminal the row is shown, cursor in place, before each key is read:
// everything since the last key goes out in one write.
void showRowBeforeKey() {
    if (console.outputIsTerminal) drawRowBeforeKey();
}

// A row left open at the end is written too, so the next prompt starts on a
// line of its own.
void finishOpenRow() {
    if (usedCells() > 0) {
        endRow();
        console.column = 0;
    } else if (console.rowShown) {
        appendText("\r\x1b[K");
        console.rowShown = false;
    }
}

// ---- Input ----

size_t bufferedInput() { return console.inputEnd - console.inputStart; }

void compactInput() {
    const size_t pending = bufferedInput();
    if (pending > 0 && console.inputStart > 0) {
        std::memmove(console.input, console.input + console.inputStart, pending);
    }
    console.inputStart = 0;
    console.inputEnd = pending;
}

// Reads what comes next: bytes into the block, or a key the system decoded
// itself, which waits behind the bytes already there. The end of input and a
// read error both end the input for good: every key from then on is ESC.
void fillInput() {
    compactInput();
    const size_t room = InputBlockSize - console.inputEnd;
    const SystemInput got = systemReadInput(console.input + console.inputEnd, room);
    if (got.bytes > 0 && got.bytes <= room) {
        console.inputEnd += got.bytes;
    } else if (got.key != 0) {
        console.pendingKey = got.key;
    } else {
        console.inputEnded = true;
    }
}

KeyScan scanBufferedKey(bool settled) {
    return scanKey(console.input + console.inputStart, bufferedInput(), settled);
}

uint16_t takeKey(KeyScan scan) {
    console.inputStart += scan.length;
    return scan.code;
}

uint16_t takePendingKey() {
    const uint16_t key = console.pendingKey;
    console.pendingKey = 0;
    return key;
}

// ---- Start and finish ----

void finishAtExit() { consoleFinish(); }

// One line on standard error, in the usual form.
void reportOutputFailure() {
    char reason[200];
    systemOutputFailureReason(reason, sizeof reason);
    char line[256];
    const int length = std::snprintf(line, sizeof line, "tally: write error%s%s\n",
                                     reason[0] != '\0' ? ": " : "", reason);
    if (length > 0) systemWriteError(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

}  // namespace

// ---- For tests ----

void consoleSnapshot(char row[ConsoleColumns + 1], int16_t* column) {
    if (row != nullptr) {
        copyCells(row, ConsoleColumns);
        row[ConsoleColumns] = '\0';
    }
    if (column != nullptr) *column = console.column;
}

// ---- Life of the console ----

void consoleStart() {
    systemLeaveInteractive();
    resetConsole();
    systemPrepare();
    console.inputIsTerminal = systemInputIsTerminal();
    console.outputIsTerminal = systemOutputIsTerminal();
    if (console.inputIsTerminal) systemEnterInteractive();
    if (!exitHookInstalled) {
        exitHookInstalled = std::atexit(finishAtExit) == 0;
    }
}

void consoleFinish() {
    finishOpenRow();
    flushOutput();
    systemLeaveInteractive();
    if (console.outputFailed && !console.failureReported) {
        console.failureReported = true;
        reportOutputFailure();
    }
}

bool consoleOutputFailed() { return console.outputFailed; }

// ---- Keyboard ----

namespace {

// The key when the buffered bytes do not hold a whole one yet. Out of line,
// so that taking a buffered key stays a short path.
[[gnu::noinline]] uint16_t readKeyAfterMoreInput() {
    for (;;) {
        const KeyScan scan = scanBufferedKey(false);
        if (scan.length > 0) return takeKey(scan);
        if (bufferedInput() == 0) {
            if (console.pendingKey != 0) return takePendingKey();
            if (console.inputEnded) return KeyEscape;
            // The read may wait for the user, or for the program that feeds a
            // pipe: the lines finished so far go out first.
            if (console.inputIsTerminal || !systemInputWithin(0)) flushOutput();
            if (!console.inputEnded) fillInput();
            continue;
        }
        // A sequence has begun: the rest of it comes at once or not at all.
        if (console.inputEnded || console.pendingKey != 0 ||
            !systemInputWithin(EscapeTimeoutMilliseconds)) {
            return takeKey(scanBufferedKey(true));
        }
        fillInput();
    }
}

}  // namespace

// Most keys are already in the input block: they are taken without the loop.
uint16_t readKey() {
    showRowBeforeKey();
    const KeyScan scan = scanBufferedKey(false);
    if (scan.length > 0) return takeKey(scan);
    return readKeyAfterMoreInput();
}

// ---- Cursor ----

void getCursor(int16_t* row, int16_t* column) {
    if (row != nullptr) *row = 0;  // the console keeps only the current row
    if (column != nullptr) *column = console.column;
}

void setCursor(int16_t, int16_t column) { console.column = clampColumn(column); }

void setCursorColumn(int16_t column) { console.column = clampColumn(column); }

void moveCursorColumn(int16_t offset) {
    console.column = clampColumn(static_cast<int32_t>(console.column) + offset);
}

// ---- Screen ----

namespace {

// The rest of a text from its first CR or LF on. Out of line, so that the
// usual text without either needs no stack frame in printDollar.
[[gnu::noinline]] void printControlsAndRuns(const char* p) {
    for (; *p != '$'; p = putRun(p + 1)) putControl(static_cast<unsigned char>(*p));
}

}  // namespace

// Runs of ordinary bytes go into the row in one loop; only CR and LF stop it.
void printDollar(const char* text) {
    if (text == nullptr) return;
    const char* p = putRun(text);
    if (*p != '$') printControlsAndRuns(p);
}

void printChar(char ch) { putByte(static_cast<unsigned char>(ch)); }

void printLong(const char* text, size_t length) {
    if (text == nullptr) return;
    if (console.outputIsTerminal) {
        continueOnTerminal(text, length);
        return;
    }
    const size_t stored = putCells(text, length);
    console.rowTail.append(text + stored, length - stored);
}

void printErrorLine(const char* text) {
    if (text == nullptr) return;
    flushOutput();
    std::string line = text;
    line += '\n';
    systemWriteError(line.data(), line.size());
}

const char* consoleRequirement() { return systemRequirement(); }
