// The console on every system: the 80-cell row, pipe and terminal output,
// input buffering and readKey, the cursor. The system itself is behind
// console/system.h.
//
// Three ways out: a pipe or file gets each finished row once, as plain text.
// A terminal gets the row drawn before the program waits for a key, cut to the
// terminal's width (a row that does not fit ends in "..." in the last column),
// with ESC [K and ESC [nC, or with the cells, CR and LF alone on a terminal
// that cannot move the cursor. Raw mode is only for a terminal at both ends (the
// POSIX backend declines it when output goes elsewhere).
#include "console/console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/keys.h"
#include "console/logwriter.h"
#include "console/system.h"

namespace {

constexpr size_t InputBlockSize = 65536;  // a pipe's whole buffer in one read
constexpr size_t OutputBlockSize = 65536;
constexpr size_t CellWord = 8;  // cells copied at a time to pipe output
constexpr int EscapeTimeoutMilliseconds = 50;
constexpr int16_t LastColumn = ConsoleColumns - 1;
constexpr uint16_t KeyEndOfText = 0x04;  // Ctrl-D, the terminal's end of input
constexpr size_t CutMarkLength = 3;      // "..."

// ---- Console state ----

// A cell holding 0 is blank, so the zero-initialised state is an empty row.
struct Console {
    char row[ConsoleColumns];
    int16_t column;
    int16_t rowWritten;  // cells from here to the end have not been written since the row began
    bool rowShown;       // terminal output: the open row has been drawn
    int16_t shownCells;  // terminal output: cells of the open row the screen shows, blanks aside
    bool inputIsTerminal;
    bool outputIsTerminal;
    bool interactive;  // raw mode: a terminal at both ends
    bool movesCursor;  // terminal output: ESC [K and ESC [nC may be sent
    int16_t width;     // terminal output: the columns that can be drawn, 1..80
    bool inputEnded;
    bool inputArrived;     // a read has given bytes or a key: before it the row is always drawn
    bool outputFailed;     // pipe output could not be written: the tape ends
    bool failureReported;  // ... and standard error has been told
    uint16_t pendingKey;   // a key the system decoded, due after the buffered bytes
    unsigned char input[InputBlockSize];
    size_t inputStart;
    size_t inputEnd;
    char output[OutputBlockSize + CellWord];  // the slack of copyCellWords
    size_t outputLength;
    std::string rowTail;  // pipe output: a long text beyond the row's last cell
    bool screenShown;     // a view covers the terminal
    bool screenDrawsRow;  // ... and the row is drawn on it while a key is awaited
    bool screenResized;   // the terminal's size changed since the view last asked
};
Console console;
bool exitHookInstalled = false;

void resetConsole() {
    std::memset(console.row, 0, sizeof console.row);
    console.column = 0;
    console.rowWritten = 0;
    console.rowShown = false;
    console.shownCells = 0;
    console.screenShown = false;
    console.screenDrawsRow = false;
    console.screenResized = false;
    console.inputIsTerminal = false;
    console.outputIsTerminal = false;
    console.interactive = false;
    console.movesCursor = true;
    console.width = ConsoleColumns;
    console.inputEnded = false;
    console.inputArrived = false;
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

void tellLogFailure();

// Everything for the screen or the pipe leaves here, the tape log's held
// bytes first: the log is never behind what has been shown. A log write
// that failed is told after what was shown up to then.
void sendOutput(const char* data, size_t length) {
    logFlush();
    if (length > 0 && !console.outputFailed && !systemWriteOutput(data, length)) {
        noteOutputFailure();
    }
    if (logFailureDue()) tellLogFailure();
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

// ---- The row ----

// Cells that show something: up to the last one that is neither 0 nor a
// blank. Cells never written since the row began are 0 and need no look.
size_t usedCells() {
    size_t used = static_cast<size_t>(console.rowWritten);
    while (used > 0 && (console.row[used - 1] == 0 || console.row[used - 1] == ' ')) --used;
    return used;
}

// Eight cells as they show: each byte that is 0 becomes a blank. The mask
// has 80h in exactly the bytes that are 0 (no carry crosses a byte).
uint64_t shownWord(uint64_t cells) {
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t zeros = ~(((cells & Low7) + Low7) | cells | Low7);
    return cells | (zeros >> 2);  // 80h >> 2 is 20h, a blank
}

// Cells 0..count-1 as they show: a blank for 0.
size_t copyCells(char* destination, size_t count) {
    for (size_t i = 0; i < count; ++i) destination[i] = console.row[i] == 0 ? ' ' : console.row[i];
    return count;
}

// The same into the output block, a word at a time, as every line of a
// pipe's output is copied so: the last word may write up to 7 bytes past
// `count`, into what comes next or into the block's slack.
size_t copyCellWords(char* destination, size_t count) {
    static_assert(ConsoleColumns % CellWord == 0, "the last word lies within the row");
    for (size_t i = 0; i < count; i += CellWord) {
        uint64_t cells = 0;
        std::memcpy(&cells, console.row + i, CellWord);
        cells = shownWord(cells);
        std::memcpy(destination + i, &cells, CellWord);
    }
    return count;
}

// Pipe output: the cells go straight into the output block, and after them
// what a long text left beyond the last one.
void appendCells() {
    const bool tail = !console.rowTail.empty();
    const size_t count = tail ? ConsoleColumns : usedCells();
    if (console.outputLength + count > OutputBlockSize) flushOutput();
    console.outputLength += copyCellWords(console.output + console.outputLength, count);
    if (tail) appendOutput(console.rowTail.data(), console.rowTail.size());
}

// ---- Terminal drawing ----

// The cells a terminal shows: those that fit its width. A row that does not
// fit ends in "..." in the last column. Room for 80 cells.
size_t copyVisibleCells(char* destination) {
    const size_t used = usedCells();
    const size_t width = static_cast<size_t>(console.width);
    if (used <= width) return copyCells(destination, used);
    copyCells(destination, width);
    const size_t mark = width < CutMarkLength ? width : CutMarkLength;
    std::memset(destination + width - mark, '.', mark);
    return width;
}

// The cells from `from` up to `to` as drawn: visible ones, then blanks.
size_t copyDrawnCells(char* destination, const char* visible, size_t visibleCount, size_t from,
                      size_t to) {
    for (size_t i = from; i < to; ++i) destination[i - from] = i < visibleCount ? visible[i] : ' ';
    return to > from ? to - from : 0;
}

// CR and the visible cells; then what the screen showed beyond them goes:
// with ESC [K, or written over with blanks where the terminal cannot clear.
// Gives the cells drawn, blanks included.
size_t putDrawnRow(char* image, size_t* length, const char* visible, size_t visibleCount) {
    image[(*length)++] = '\r';
    std::memcpy(image + *length, visible, visibleCount);
    *length += visibleCount;
    if (console.movesCursor) {
        if (visibleCount < static_cast<size_t>(console.width)) {
            std::memcpy(image + *length, "\x1b[K", 3);
            *length += 3;
        }
        return visibleCount;
    }
    const size_t shown = static_cast<size_t>(console.shownCells);
    *length += copyDrawnCells(image + *length, visible, visibleCount, visibleCount, shown);
    return visibleCount > shown ? visibleCount : shown;
}

void rowLeftScreen() {
    console.rowShown = false;
    console.shownCells = 0;
    systemShowRow(nullptr, 0);
}

// Terminal output: the row drawn whole over what it showed, then CR LF.
void endTerminalRow() {
    char visible[ConsoleColumns];
    const size_t visibleCount = copyVisibleCells(visible);
    char image[SystemRowImageCapacity];
    size_t length = 0;
    putDrawnRow(image, &length, visible, visibleCount);
    image[length++] = '\r';
    image[length++] = '\n';
    appendOutput(image, length);
    rowLeftScreen();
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
        endTerminalRow();
    } else {
        appendCells();
        if (console.outputLength + 1 > OutputBlockSize) flushOutput();
        console.output[console.outputLength++] = '\n';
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
    size_t length = 0;
    while (!runEnds[bytes[length]]) ++length;
    const size_t stored = length < room ? length : room;
    std::memcpy(console.row + column, text, stored);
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

// The terminal's width in columns, within the row's 80.
int16_t terminalColumns() { return console.width; }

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

// The cursor as a terminal shows it: never beyond its last column.
size_t shownCursorColumn() {
    const int16_t last = static_cast<int16_t>(console.width - 1);
    return static_cast<size_t>(console.column < last ? console.column : last);
}

// The row drawn over what the screen showed, then the cursor put in place:
// with ESC [nC from the first column, or by drawing the cells up to it again.
size_t buildRowImage(char* image) {
    char visible[ConsoleColumns];
    const size_t visibleCount = copyVisibleCells(visible);
    size_t length = 0;
    const size_t drawn = putDrawnRow(image, &length, visible, visibleCount);
    const size_t cursor = shownCursorColumn();
    if (console.movesCursor) {
        image[length++] = '\r';
        if (cursor > 0) {
            const int moved = std::snprintf(image + length, 16, "\x1b[%zuC", cursor);
            if (moved > 0) length += static_cast<size_t>(moved);
        }
    } else if (cursor < drawn) {
        image[length++] = '\r';
        length += copyDrawnCells(image + length, visible, visibleCount, 0, cursor);
    } else {
        length += copyDrawnCells(image + length, visible, visibleCount, drawn, cursor);
    }
    console.shownCells = static_cast<int16_t>(visibleCount);
    return length;
}

// The row a terminal shows taken off the screen, the cursor left in the
// first column: with ESC [K, or written over with blanks.
size_t buildClearedRowImage(char* image) {
    const char none[1] = {' '};
    size_t length = 0;
    putDrawnRow(image, &length, none, 0);
    if (!console.movesCursor) image[length++] = '\r';  // back over the blanks
    console.shownCells = 0;
    return length;
}

// A failed write to the log is told on a line of its own, once: a row the
// terminal shows is cleared for it and drawn again below it.
void tellLogFailure() {
    LogFailure failure{};
    if (!logTakeFailure(&failure)) return;
    const bool rowOnScreen = console.outputIsTerminal && console.rowShown;
    char image[SystemRowImageCapacity];
    if (rowOnScreen) systemWriteOutput(image, buildClearedRowImage(image));
    do {
        const std::string line =
            std::string("tally: ") + failure.name + ": " + failure.reason + "\n";
        systemWriteError(line.data(), line.size());
    } while (logTakeFailure(&failure));
    if (!rowOnScreen) return;
    const size_t length = buildRowImage(image);
    systemWriteOutput(image, length);
    systemShowRow(image, length);
}

// Out of line: pipe output never draws, and readKey then needs no room for
// the image.
[[gnu::noinline]] void drawRow() {
    char image[SystemRowImageCapacity];
    const size_t length = buildRowImage(image);
    appendOutput(image, length);
    systemShowRow(image, length);
    console.rowShown = true;
    flushOutput();
}

// A row left open at the end is written too, so the next prompt starts on a
// line of its own; a drawn empty row is cleared.
void finishOpenRow() {
    if (usedCells() > 0) {
        endRow();
        console.column = 0;
    } else if (console.rowShown) {
        char image[SystemRowImageCapacity];
        appendOutput(image, buildClearedRowImage(image));
        rowLeftScreen();
    }
}

// ---- Input ----

// The width a terminal gives, within the 80 cells of the row.
void takeTerminalWidth() {
    const int16_t columns = systemOutputColumns();
    console.width = columns <= 0 || columns > ConsoleColumns ? ConsoleColumns : columns;
}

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
        console.inputArrived = true;
    } else if (got.key != 0) {
        console.pendingKey = got.key;
        console.inputArrived = true;
    } else if (got.resized) {
        takeTerminalWidth();  // the row is drawn again before the next wait
        console.screenResized = true;
        // A view that its caller draws is drawn again by it, at once.
        if (console.screenShown && !console.screenDrawsRow && console.pendingKey == 0) {
            console.pendingKey = KeyResize;
        }
    } else {
        console.inputEnded = true;
    }
}

KeyScan scanBufferedKey(bool settled) {
    return scanKey(console.input + console.inputStart, bufferedInput(), settled);
}

// In raw mode Ctrl-D arrives as a byte; it ends the tape as the terminal's
// end of input, as ESC does.
uint16_t keyFromInput(uint16_t code) {
    return code == KeyEndOfText && console.interactive ? KeyEscape : code;
}

uint16_t takeKey(KeyScan scan) {
    console.inputStart += scan.length;
    return keyFromInput(scan.code);
}

uint16_t takePendingKey() {
    const uint16_t key = console.pendingKey;
    console.pendingKey = 0;
    return keyFromInput(key);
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
    if (console.outputIsTerminal) {
        console.movesCursor = systemOutputMovesCursor();
        takeTerminalWidth();
    }
    // A backend may decline when output goes elsewhere: the terminal then
    // keeps its own modes and echoes what is typed, line by line.
    if (console.inputIsTerminal) console.interactive = systemEnterInteractive();
    if (!exitHookInstalled) {
        exitHookInstalled = std::atexit(finishAtExit) == 0;
    }
}

void consoleFinish() {
    consoleLeaveScreen();  // the open row belongs to the normal screen
    finishOpenRow();
    flushOutput();
    systemLeaveInteractive();
    if (console.outputFailed && !console.failureReported) {
        console.failureReported = true;
        reportOutputFailure();
    }
}

bool consoleOutputFailed() { return console.outputFailed; }

// ---- A view that covers the terminal ----

bool consoleShowsScreens() {
    return console.outputIsTerminal && console.interactive && console.movesCursor &&
           systemOutputRows() > 2;
}

void consoleScreenSize(int16_t* rows, int16_t* columns) {
    const int16_t height = systemOutputRows();
    const int16_t width = systemOutputColumns();
    *rows = height > 0 ? height : int16_t{24};
    *columns = width > 0 ? width : ConsoleColumns;
}

bool consoleScreenResized() {
    const bool resized = console.screenResized;
    console.screenResized = false;
    return resized;
}

void consoleShowScreen(const char* image, size_t length, bool drawsRow) {
    flushOutput();
    console.screenShown = true;
    console.screenDrawsRow = drawsRow;
    systemShowScreen(image, length, drawsRow);
}

void consoleLeaveScreen() {
    if (!console.screenShown) return;
    flushOutput();
    console.screenShown = false;
    console.screenDrawsRow = false;
    systemLeaveScreen();
}

// ---- Keyboard ----

namespace {

// The read may wait for the user, or for the program that feeds a pipe: the
// row is drawn, or the lines finished so far go out, first. While input is
// already waiting (a paste) a terminal is not drawn on: the row shows once
// at the end of each burst. A system that hands over decoded keys says input
// is there only for a key (or a change of size).
void prepareToWait() {
    if (console.screenShown && !console.screenDrawsRow) {
        flushOutput();
    } else if (console.outputIsTerminal) {
        if (!console.inputArrived || !systemInputWithin(0)) drawRow();
    } else if (console.inputIsTerminal || !systemInputWithin(0)) {
        flushOutput();
    }
}

// The key when the buffered bytes do not hold a whole one yet. Out of line,
// so that taking a buffered key stays a short path.
[[gnu::noinline]] uint16_t readKeyAfterMoreInput() {
    for (;;) {
        const KeyScan scan = scanBufferedKey(false);
        if (scan.length > 0) return takeKey(scan);
        if (bufferedInput() == 0) {
            if (console.pendingKey != 0) return takePendingKey();
            if (console.inputEnded) return KeyEscape;
            prepareToWait();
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

// Most keys are ordinary bytes already in the input block: they are taken
// without the decoder or the loop.
uint16_t readKey() {
    if (console.inputStart < console.inputEnd) {
        const unsigned char byte = console.input[console.inputStart];
        if (byte != KeyEscapeByte) {
            ++console.inputStart;
            return keyFromInput(PlainKeyCodes[byte]);
        }
    }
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
    while (*p != '$') {
        putControl(static_cast<unsigned char>(*p));
        ++p;
        if (!runEnds[static_cast<unsigned char>(*p)]) p = putRun(p);  // "\r\n" has no run between
    }
}

}  // namespace

// Runs of ordinary bytes go into the row in one loop; only CR and LF stop it.
// The end of a line, "\r\n", is the commonest text of all: it ends the row at once.
void printDollar(const char* text) {
    if (text == nullptr) return;
    if (text[0] == '\r' && text[1] == '\n' && text[2] == '$') {
        console.column = 0;
        endRow();
        return;
    }
    const char* p = putRun(text);
    if (*p != '$') printControlsAndRuns(p);
}

void printChar(char ch) { putByte(static_cast<unsigned char>(ch)); }

void printCells(const char* text, size_t length) {
    if (text != nullptr) putCells(text, length);
}

void printLong(const char* text, size_t length) {
    if (text == nullptr) return;
    if (console.outputIsTerminal) {
        continueOnTerminal(text, length);
        return;
    }
    const size_t stored = putCells(text, length);
    console.rowTail.append(text + stored, length - stored);
}

namespace {

// Where the row's text goes on: the cursor, or past the last cell after what
// a long text left there.
size_t rowEnd() {
    if (console.rowTail.empty()) return static_cast<size_t>(console.column);
    return ConsoleColumns + console.rowTail.size();
}

// Pipe output: the text from `start`, past the last cell if need be, with
// blanks between.
void putAsideOnRow(size_t start, const char* text, size_t length) {
    if (start < ConsoleColumns) {
        console.column = static_cast<int16_t>(start);
        const size_t stored = putCells(text, length);
        console.rowTail.append(text + stored, length - stored);
        return;
    }
    console.rowTail.append(start - (ConsoleColumns + console.rowTail.size()), ' ');
    console.rowTail.append(text, length);
    console.column = ConsoleColumns;
}

// Terminal output: what fits in the row's cells, with "..." in those of its
// last cells the text holds where it goes on beyond them.
void putAsideOnScreen(size_t start, const char* text, size_t length) {
    if (start >= ConsoleColumns) return;
    console.column = static_cast<int16_t>(start);
    const size_t stored = putCells(text, length);
    if (stored == length) return;
    const size_t mark = stored < CutMarkLength ? stored : CutMarkLength;
    std::memset(console.row + ConsoleColumns - mark, '.', mark);
}

}  // namespace

void printAside(int16_t column, int16_t gap, const char* text, size_t length) {
    if (text == nullptr || column < 0 || gap < 0) return;
    const size_t start = std::max(static_cast<size_t>(column), rowEnd() + static_cast<size_t>(gap));
    if (console.outputIsTerminal) {
        putAsideOnScreen(start, text, length);
    } else {
        putAsideOnRow(start, text, length);
    }
}

void printErrorLine(const char* text) {
    if (text == nullptr) return;
    flushOutput();
    std::string line = text;
    line += '\n';
    systemWriteError(line.data(), line.size());
}

const char* consoleRequirement() { return systemRequirement(); }

bool consoleDrawsRows() { return console.outputIsTerminal; }

bool consoleInputIsTerminal() { return console.inputIsTerminal; }

namespace {

// How many of the eight bytes of a word, from its lowest, are digits. Each
// byte less "0" is a digit when it is below 10: 80h then shows in the byte
// itself or in the byte plus 76h for any other. Only a byte that shows can
// borrow or carry into the bytes above it, so the lowest one that shows is
// the first that is no digit.
size_t leadingDigits(uint64_t bytes) {
    constexpr uint64_t Zeros = 0x3030303030303030ULL;
    constexpr uint64_t TopBits = 0x8080808080808080ULL;
    const uint64_t less = bytes - Zeros;
    const uint64_t shown = (less | (less + 0x7676767676767676ULL)) & TopBits;
    return shown == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(shown)) / 8;
}

}  // namespace

size_t consoleTakeBufferedDigits(char* digits, size_t room) {
    const unsigned char* next = console.input + console.inputStart;
    const size_t buffered = bufferedInput();
    const size_t limit = room < buffered ? room : buffered;
    size_t taken = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A word at a time while eight more may be taken: a pasted amount's
    // digits come in runs.
    while (taken + 8 <= limit) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, next + taken, 8);
        const size_t run = leadingDigits(bytes);
        std::memcpy(digits + taken, next + taken, run);
        taken += run;
        if (run < 8) {
            console.inputStart += taken;
            return taken;
        }
    }
#endif
    for (; taken < limit && static_cast<unsigned char>(next[taken] - '0') < 10; ++taken)
        digits[taken] = static_cast<char>(next[taken]);
    console.inputStart += taken;
    return taken;
}
