#include "frontend/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/keys.h"
#include "frontend/terminal.h"

namespace {

constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;
constexpr size_t InputBlockSize = 4096;
constexpr size_t OutputBlockSize = 65536;
constexpr int EscapeTimeoutMilliseconds = 50;
constexpr size_t CountryRecordSize = 34;
constexpr size_t CountrySeparatorByte = 9;
constexpr int16_t LastColumn = ConsoleColumns - 1;

// ---- The real system behind the seam ----

long systemRead(int fd, void* buffer, size_t length) { return ::read(fd, buffer, length); }
long systemWrite(int fd, const void* data, size_t length) { return ::write(fd, data, length); }
int systemOpen(const char* name, int flags, int mode) {
    return ::open(name, flags, static_cast<mode_t>(mode));
}
int systemFsync(int fd) { return ::fsync(fd); }
int systemClose(int fd) { return ::close(fd); }
int systemPoll(int fd, int milliseconds) {
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN;
    return ::poll(&entry, 1, milliseconds);
}
bool systemIsTerminal(int fd) { return ::isatty(fd) == 1; }

const ConsoleSystem realSystem = {systemRead,  systemWrite, systemOpen,      systemFsync,
                                  systemClose, systemPoll,  systemIsTerminal};
const ConsoleSystem* activeSystem = &realSystem;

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
    unsigned char input[InputBlockSize];
    size_t inputStart;
    size_t inputEnd;
    char output[OutputBlockSize];
    size_t outputLength;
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
    console.inputStart = 0;
    console.inputEnd = 0;
    console.outputLength = 0;
}

int16_t clampColumn(int32_t column) {
    if (column < 0) return 0;
    if (column > LastColumn) return LastColumn;
    return static_cast<int16_t>(column);
}

// ---- Output ----

// Writes everything, retrying after EINTR and partial writes. On an error, or
// a write that takes nothing, the rest is dropped: the screen reports nothing.
void writeToOutput(const char* data, size_t length) {
    while (length > 0) {
        const long written = activeSystem->write(StandardOutput, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0 || static_cast<size_t>(written) > length) return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void flushOutput() {
    if (console.outputLength == 0) return;
    writeToOutput(console.output, console.outputLength);
    console.outputLength = 0;
}

void appendOutput(const char* data, size_t length) {
    if (console.outputLength + length > OutputBlockSize) flushOutput();
    if (length > OutputBlockSize) {
        writeToOutput(data, length);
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

// The cells go straight into the output block.
void appendCells() {
    const size_t count = usedCells();
    if (console.outputLength + count > OutputBlockSize) flushOutput();
    console.outputLength += copyCells(console.output + console.outputLength, count);
}

void clearRow() {
    std::memset(console.row, 0, static_cast<size_t>(console.rowWritten));
    console.rowWritten = 0;
    console.rowShown = false;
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
    char image[TerminalRowImageCapacity];
    const size_t length = buildRowImage(image);
    appendOutput(image, length);
    terminalShowRow(image, length);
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

// Reads one block. The end of input and a read error both end the input for
// good: every key from then on is ESC.
void fillInput() {
    compactInput();
    const size_t room = InputBlockSize - console.inputEnd;
    for (;;) {
        const long got = activeSystem->read(StandardInput, console.input + console.inputEnd, room);
        if (got > 0 && static_cast<size_t>(got) <= room) {
            console.inputEnd += static_cast<size_t>(got);
            return;
        }
        if (got < 0 && errno == EINTR) continue;
        // Standard input left non-blocking by someone else: wait for it.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            activeSystem->poll(StandardInput, -1) > 0) {
            continue;
        }
        console.inputEnded = true;
        return;
    }
}

bool inputArrivesWithin(int milliseconds) {
    for (;;) {
        const int ready = activeSystem->poll(StandardInput, milliseconds);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

KeyScan scanBufferedKey(bool settled) {
    return scanKey(console.input + console.inputStart, bufferedInput(), settled);
}

uint16_t takeKey(KeyScan scan) {
    console.inputStart += scan.length;
    return scan.code;
}

// ---- Start and finish ----

void ignoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void finishAtExit() { consoleFinish(); }

// ---- Country ----

// The decimal separator of the locale the environment names, read with the
// process left in the numeric locale it had.
bool localeDecimalSeparator(char* separator) {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    bool found = false;
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        const char* point = std::localeconv()->decimal_point;
        if (point != nullptr && point[0] != '\0' && point[1] == '\0') {
            *separator = point[0];
            found = true;
        }
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    return found;
}

}  // namespace

// ---- The seam ----

void consoleUseSystem(const ConsoleSystem* system) {
    activeSystem = system != nullptr ? system : &realSystem;
}

const ConsoleSystem* consoleRealSystem() { return &realSystem; }

void consoleSnapshot(char row[ConsoleColumns + 1], int16_t* column) {
    if (row != nullptr) {
        copyCells(row, ConsoleColumns);
        row[ConsoleColumns] = '\0';
    }
    if (column != nullptr) *column = console.column;
}

// ---- Life of the console ----

void consoleStart() {
    terminalRestore();
    resetConsole();
    ignoreFileSizeSignal();
    console.inputIsTerminal = activeSystem->isTerminal(StandardInput);
    console.outputIsTerminal = activeSystem->isTerminal(StandardOutput);
    if (console.inputIsTerminal) terminalEnterRaw(StandardInput);
    if (!exitHookInstalled) {
        exitHookInstalled = std::atexit(finishAtExit) == 0;
    }
}

void consoleFinish() {
    finishOpenRow();
    flushOutput();
    terminalRestore();
}

// ---- Keyboard ----

namespace {

// The key when the buffered bytes do not hold a whole one yet. Out of line,
// so that taking a buffered key stays a short path.
[[gnu::noinline]] uint16_t readKeyAfterMoreInput() {
    for (;;) {
        const KeyScan scan = scanBufferedKey(false);
        if (scan.length > 0) return takeKey(scan);
        if (bufferedInput() == 0) {
            if (console.inputEnded) return KeyEscape;
            // The read may wait for the user, or for the program that feeds a
            // pipe: the lines finished so far go out first.
            if (console.inputIsTerminal || !inputArrivesWithin(0)) flushOutput();
            fillInput();
            continue;
        }
        // A sequence has begun: the rest of it comes at once or not at all.
        if (console.inputEnded || !inputArrivesWithin(EscapeTimeoutMilliseconds)) {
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

// ---- Country ----

int16_t getCountryInfo(char* record) {
    if (record == nullptr) return 1;
    char separator = '.';
    if (!localeDecimalSeparator(&separator)) return 1;
    std::memset(record, 0, CountryRecordSize);
    record[CountrySeparatorByte] = separator;
    return 0;
}

// ---- Files ----

int16_t createNewFile(const char* name, int16_t* handle) {
    if (handle != nullptr) *handle = -1;
    if (handle == nullptr || name == nullptr || name[0] == '\0') return 1;
    // Never overwrites a file and never follows a link at that name.
    const int flags = O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    int fd;
    do {
        fd = activeSystem->open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 1;
    if (fd > INT16_MAX) {
        activeSystem->close(fd);
        return 1;
    }
    *handle = static_cast<int16_t>(fd);
    return 0;
}

int16_t writeAll(int16_t handle, const void* data, uint16_t length) {
    if (length == 0) return 0;
    if (handle < 0 || data == nullptr) return -1;
    const char* next = static_cast<const char*>(data);
    size_t remaining = length;
    while (remaining > 0) {
        const long written = activeSystem->write(handle, next, remaining);
        if (written < 0 && errno == EINTR) continue;
        // An error, or a write that takes nothing (a full disk), ends it.
        if (written <= 0 || static_cast<size_t>(written) > remaining) return -1;
        next += written;
        remaining -= static_cast<size_t>(written);
    }
    return 0;
}

int16_t closeFile(int16_t handle) {
    if (handle < 0) return 1;
    int synced;
    do {
        synced = activeSystem->fsync(handle);
    } while (synced != 0 && errno == EINTR);
    const int closed = activeSystem->close(handle);
    return synced == 0 && closed == 0 ? 0 : 1;
}
