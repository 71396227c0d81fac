// The console's system on Windows: the classic Win32 console (key events in,
// cursor moves and plain writes out, no virtual-terminal sequences), pipes and
// files through handles, and the user's locale.
//
// Interactive mode, only with a console at both ends, turns off line input,
// echo and mouse events and keeps processed input, so Ctrl-C and Ctrl-Break
// still end the program; on output it turns off the wrap at the end of a
// line, so that a full row leaves the cursor on it, as a terminal does. With
// output redirected the console keeps its own line mode and echo, and a line
// is read at Enter. The modes in force before the first entry are saved once
// and given back by systemLeaveInteractive and by the console-event handler
// (Ctrl-C, Ctrl-Break, closing the window, logoff, shutdown), which also ends
// a row left open and writes out the log bytes held in memory, before the
// system's default action ends the process. Closing the window first lets a
// tape that waits for a key end as at ESC, so that the log gets its closing
// line.
//
// Texts are UTF-8 (the command line is turned into UTF-8 once, at the start):
// a console gets them as UTF-16, a pipe or a file as they are.
#include "console/system_windows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "console/system.h"

namespace {

// ---- The real system behind the seam ----

void WINAPI endProcess(UINT status) {
    // As a signal ends a POSIX program: no handler of the C library runs.
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);
}

const WindowsConsoleSystem realSystem = {GetConsoleMode,
                                         SetConsoleMode,
                                         ReadConsoleInputW,
                                         ReadFile,
                                         WriteFile,
                                         WriteConsoleW,
                                         SetConsoleCursorPosition,
                                         GetConsoleScreenBufferInfo,
                                         FillConsoleOutputCharacterA,
                                         FillConsoleOutputAttribute,
                                         SetConsoleCtrlHandler,
                                         FlushFileBuffers,
                                         PeekConsoleInputW,
                                         ReadConsoleW,
                                         WriteConsoleInputW,
                                         GetFileInformationByHandleEx,
                                         endProcess};
WindowsConsoleSystem chosenSystem{};
std::atomic<const WindowsConsoleSystem*> activeSystem{&realSystem};

const WindowsConsoleSystem& sys() { return *activeSystem.load(std::memory_order_acquire); }

template <typename Call>
void fillIn(Call& call, Call real) {
    if (call == nullptr) call = real;
}

HANDLE standardInput() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE standardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           sys().getConsoleMode(handle, &mode) != 0;
}

// The largest piece one WriteFile or ReadFile is asked to move.
constexpr size_t MaxTransfer = 1u << 30;

DWORD transferSize(size_t length) {
    return static_cast<DWORD>(length < MaxTransfer ? length : MaxTransfer);
}

// The system's error code of the last write that failed; 0 for a write that
// took nothing.
DWORD lastWriteError = 0;

// Writes everything to a file or pipe; false after an error or a write that
// takes nothing.
bool writeEverything(HANDLE handle, const void* data, size_t length) {
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        DWORD written = 0;
        if (sys().writeFile(handle, next, transferSize(length), &written, nullptr) == 0) {
            lastWriteError = GetLastError();
            return false;
        }
        if (written == 0 || written > length) {
            lastWriteError = 0;
            return false;
        }
        next += written;
        length -= written;
    }
    return true;
}

// ---- UTF-8 and UTF-16 ----

// Stands for the console's output code page, asked for only when needed: each
// question is a call to the console.
constexpr UINT ConsoleOutputCodePage = ~UINT{0};

// UTF-8 as UTF-16; bytes that are no UTF-8 are read in `fallback`, the code
// page a byte interface of the system would have read them in. False only
// when neither reading works.
bool wideText(const char* text, size_t length, UINT fallback, std::wstring* wide) {
    wide->clear();
    if (length == 0) return true;
    if (length > INT32_MAX) return false;
    const int bytes = static_cast<int>(length);
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int units = MultiByteToWideChar(codePage, flags, text, bytes, nullptr, 0);
    if (units <= 0) {
        codePage = fallback == ConsoleOutputCodePage ? GetConsoleOutputCP() : fallback;
        flags = 0;
        units = MultiByteToWideChar(codePage, flags, text, bytes, nullptr, 0);
        if (units <= 0) return false;
    }
    wide->resize(static_cast<size_t>(units));
    return MultiByteToWideChar(codePage, flags, text, bytes, wide->data(), units) == units;
}

// Writes UTF-16 to a console, going on after short writes.
bool writeWideToConsole(HANDLE console, const std::wstring& text) {
    const wchar_t* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(left < 0x4000 ? left : 0x4000);
        DWORD written = 0;
        if (sys().writeConsole(console, next, piece, &written, nullptr) == 0 || written == 0 ||
            written > piece) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

bool writeTextToConsole(HANDLE console, const char* text, size_t length) {
    std::wstring wide;
    return wideText(text, length, ConsoleOutputCodePage, &wide) &&
           writeWideToConsole(console, wide);
}

int errnoOfSystemError(DWORD error);

// ---- Interactive mode ----

constexpr DWORD InputModesOff =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
// A change of the screen buffer's size comes as an input event, so that the
// row can be drawn again at the new width.
constexpr DWORD InputModesOn = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
constexpr DWORD OutputModesOff = ENABLE_WRAP_AT_EOL_OUTPUT;

// The handles and modes the handler needs are set before it is installed;
// `interactive` says whether they are to be given back.
struct SavedModes {
    HANDLE input;
    DWORD inputMode;
    HANDLE output;  // null when standard output is no console
    DWORD outputMode;
};
SavedModes saved{};
bool modesSaved = false;
bool handlerInstalled = false;
std::atomic<bool> interactive{false};
// A row is on the screen: an end by a console event moves to a new line.
std::atomic<bool> rowOnScreen{false};
// Rows do not wrap at the end of a line (interactive mode): blanks to the end
// of a row clear it, as ESC "[K" asks.
std::atomic<bool> rowsDoNotWrap{false};

void restoreModes() {
    rowsDoNotWrap = false;
    sys().setConsoleMode(saved.input, saved.inputMode);
    if (saved.output != nullptr) sys().setConsoleMode(saved.output, saved.outputMode);
}

// Gives the modes back; a row left open is ended, so that the shell's next
// words start a line of their own.
void restoreModesEndingTheRow() {
    if (!interactive.exchange(false)) return;
    restoreModes();
    if (rowOnScreen.exchange(false) && saved.output != nullptr)
        writeWideToConsole(saved.output, L"\r\n");
}

// The bytes a caller holds for a file, written out when a console event
// ends the program. The handler runs on a thread of its own: the lock keeps
// it from writing while the program writes the same bytes.
std::atomic<SystemPendingFile*> guardedFiles[SystemGuardedFiles] = {};
SRWLOCK pendingLock = SRWLOCK_INIT;
bool writeHeldBytes(SystemPendingFile* pending);

void writeGuardedFile() {
    AcquireSRWLockExclusive(&pendingLock);
    for (const std::atomic<SystemPendingFile*>& guarded : guardedFiles) {
        SystemPendingFile* pending = guarded.load(std::memory_order_acquire);
        if (pending != nullptr) writeHeldBytes(pending);
    }
    ReleaseSRWLockExclusive(&pendingLock);
}

// ---- The end of the session: the window closed, logoff, shutdown ----

// The program waits for a key most of the time. When the session ends, the
// handler marks the input as ended and wakes the waiting read with an Enter
// of its own; the tape then ends as at ESC (the closing line goes to the log)
// and the handler waits a while for that before the system's end comes.
constexpr DWORD TapeEndWaitMilliseconds = 3000;
std::atomic<bool> sessionEnding{false};
std::atomic<bool> readingInput{false};
HANDLE tapeEnded = nullptr;  // set once the console has been given back

INPUT_RECORD enterKeyEvent() {
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = TRUE;
    event.Event.KeyEvent.wRepeatCount = 1;
    event.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    event.Event.KeyEvent.wVirtualScanCode = 0x1C;
    event.Event.KeyEvent.uChar.UnicodeChar = L'\r';
    return event;
}

void letTheTapeEnd() {
    sessionEnding = true;
    const HANDLE input = standardInput();
    if (!readingInput || tapeEnded == nullptr || !isConsole(input)) return;
    const INPUT_RECORD wake = enterKeyEvent();
    DWORD written = 0;
    if (sys().writeConsoleInput(input, &wake, 1, &written) == 0 || written != 1) return;
    WaitForSingleObject(tapeEnded, TapeEndWaitMilliseconds);
}

bool endsTheSession(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (endsTheSession(event)) letTheTapeEnd();
    restoreModesEndingTheRow();
    writeGuardedFile();
    return FALSE;  // the system's default action: the process ends
}

void installEventHandler() {
    if (handlerInstalled) return;
    if (tapeEnded == nullptr) tapeEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handlerInstalled = sys().setCtrlHandler(onConsoleEvent, TRUE) != 0;
}

bool saveModes() {
    SavedModes modes{};
    modes.input = standardInput();
    if (sys().getConsoleMode(modes.input, &modes.inputMode) == 0) return false;
    const HANDLE output = standardOutput();
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        sys().getConsoleMode(output, &modes.outputMode) != 0) {
        modes.output = output;
    }
    saved = modes;
    modesSaved = true;
    return true;
}

bool setInteractiveModes() {
    const DWORD input = (saved.inputMode & ~InputModesOff) | InputModesOn;
    if (sys().setConsoleMode(saved.input, input) == 0) return false;
    if (saved.output != nullptr) {
        const DWORD output = (saved.outputMode & ~OutputModesOff) | ENABLE_PROCESSED_OUTPUT;
        // Without it rows may wrap, and are cleared by the cell calls instead.
        rowsDoNotWrap = sys().setConsoleMode(saved.output, output) != 0;
    }
    return true;
}

// ---- Keys from console events ----

// A key held down reports its repeats in one event; they are given one by one.
struct PendingKey {
    uint16_t key;
    WORD repeats;
};
PendingKey pendingKey{};

// Events are read many at a time, so that a paste costs one call per burst
// instead of one per key.
constexpr DWORD EventBatch = 256;
struct EventQueue {
    INPUT_RECORD events[EventBatch];
    DWORD next;
    DWORD count;
};
EventQueue queue{};

// Ctrl-Z then Enter is the end of input on a Windows console, as Ctrl-D is on
// a POSIX terminal.
constexpr uint16_t KeyEndOfFile = 0x1A;
bool lastKeyEndsInput = false;

bool isModifierOnly(WORD virtualKey) {
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
            return true;
        default:
            return false;
    }
}

// The byte of a character in the console's input code page, or 0 when it has
// none of a single byte.
unsigned char byteOfCharacter(WCHAR character) {
    if (character < 0x80) return static_cast<unsigned char>(character);
    char bytes[8];
    BOOL lossy = FALSE;
    const UINT codePage = GetConsoleCP();
    const int length = WideCharToMultiByte(codePage, 0, &character, 1, bytes, sizeof bytes, nullptr,
                                           codePage == CP_UTF8 ? nullptr : &lossy);
    if (length != 1 || lossy) return 0;
    return static_cast<unsigned char>(bytes[0]);
}

}  // namespace

uint16_t consoleKeyOfEvent(const KEY_EVENT_RECORD& event) {
    const WORD virtualKey = event.wVirtualKeyCode;
    // Some consoles report these with no character; they are the same key.
    if (virtualKey == VK_ESCAPE) return 0x1B;
    if (virtualKey == VK_RETURN) return 0x0D;
    if (virtualKey == VK_BACK) return 0x08;
    if (isModifierOnly(virtualKey)) return 0;
    const WCHAR character = event.uChar.UnicodeChar;
    if (character != 0) {
        const unsigned char byte = byteOfCharacter(character);
        if (byte == 0) return 0;
        // Alt with a printable key, as a terminal's ESC prefix gives it; AltGr
        // (which the system reports as right Alt with left Ctrl) types the
        // character itself.
        const DWORD state = event.dwControlKeyState;
        const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
        const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
        if (alt && !ctrl && byte >= 0x20 && byte <= 0x7E)
            return static_cast<uint16_t>(KeyAltBase + byte);
        return byte;
    }
    // F11 and F12 have the codes a PC keyboard gives them, not 100h + scan code.
    if (virtualKey == VK_F11) return KeyF11;
    if (virtualKey == VK_F12) return KeyF12;
    if (event.wVirtualScanCode == 0 || event.wVirtualScanCode > 0xFE) return KeyUnknownSequence;
    return static_cast<uint16_t>(KeyExtended + event.wVirtualScanCode);
}

namespace {

// The key of a key-down event; 0 for every other event.
uint16_t keyOfEvent(const INPUT_RECORD& event) {
    if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) return 0;
    return consoleKeyOfEvent(event.Event.KeyEvent);
}

// An event that ends a read: a key, or a change of the buffer's size.
bool endsARead(const INPUT_RECORD& event) {
    return event.EventType == WINDOW_BUFFER_SIZE_EVENT || keyOfEvent(event) != 0;
}

// Drops the queued events that no read would give, up to the first that one
// would.
bool queueHoldsInput() {
    while (queue.next < queue.count && !endsARead(queue.events[queue.next])) ++queue.next;
    return queue.next < queue.count;
}

// Fills the empty queue with the events waiting in the console, without
// waiting for any.
void queueWaitingEvents(HANDLE input) {
    queue.next = queue.count = 0;
    DWORD waiting = 0;
    if (sys().peekConsoleInput(input, queue.events, EventBatch, &waiting) == 0 || waiting == 0 ||
        waiting > EventBatch) {
        return;
    }
    DWORD count = 0;
    if (sys().readConsoleInput(input, queue.events, waiting, &count) != 0 && count <= EventBatch)
        queue.count = count;
}

// Whether a key or a change of size waits to be read: the repeats of a key
// held down, the queue, then the console's own events.
bool consoleInputWaiting(HANDLE input) {
    if (pendingKey.repeats > 0 || queueHoldsInput()) return true;
    queueWaitingEvents(input);
    return queueHoldsInput();
}

// Waits up to `milliseconds` (negative: for ever) for a key or a change of
// size; events that are neither are taken from the console on the way.
bool consoleInputWithin(HANDLE input, int milliseconds) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (consoleInputWaiting(input)) return true;
        DWORD wait = INFINITE;
        if (milliseconds >= 0) {
            const ULONGLONG passed = GetTickCount64() - start;
            const ULONGLONG limit = static_cast<ULONGLONG>(milliseconds);
            if (passed >= limit) return false;
            wait = static_cast<DWORD>(limit - passed);
        }
        if (WaitForSingleObject(input, wait) != WAIT_OBJECT_0) return false;
    }
}

// Marks the program as waiting for input while alive: the end of the session
// then wakes the read.
class ReadingInput {
  public:
    ReadingInput() { readingInput = true; }
    ~ReadingInput() { readingInput = false; }
    ReadingInput(const ReadingInput&) = delete;
    ReadingInput& operator=(const ReadingInput&) = delete;
};

// The key to give, or the end of input: Ctrl-Z then Enter ends it.
SystemInput giveKey(uint16_t key) {
    const bool ends = lastKeyEndsInput && key == KeyEnter;
    lastKeyEndsInput = key == KeyEndOfFile;
    if (ends) return SystemInput{0, 0};
    return SystemInput{0, key};
}

// Reads console events until a key or a change of the buffer's size comes;
// neither when reading failed, at Ctrl-Z and Enter, or when the session ends.
SystemInput readConsoleKey(HANDLE input) {
    if (sessionEnding) return SystemInput{0, 0};
    if (pendingKey.repeats > 0) {
        --pendingKey.repeats;
        return giveKey(pendingKey.key);
    }
    const ReadingInput reading;
    for (;;) {
        if (queue.next >= queue.count) {
            queue.next = queue.count = 0;
            DWORD count = 0;
            if (sys().readConsoleInput(input, queue.events, EventBatch, &count) == 0 ||
                count > EventBatch) {
                return SystemInput{0, 0};
            }
            queue.count = count;
        }
        if (sessionEnding) return SystemInput{0, 0};
        if (queue.next >= queue.count) continue;
        const INPUT_RECORD& event = queue.events[queue.next++];
        if (event.EventType == WINDOW_BUFFER_SIZE_EVENT) return SystemInput{0, 0, true};
        const uint16_t key = keyOfEvent(event);
        if (key == 0) continue;
        const WORD repeats = event.Event.KeyEvent.wRepeatCount;
        pendingKey = PendingKey{key, repeats > 1 ? static_cast<WORD>(repeats - 1) : WORD{0}};
        return giveKey(key);
    }
}

// ---- Lines from a console in its own mode ----

// With output redirected the console edits and echoes a line itself; its
// characters become bytes for the shared decoder, CR LF becomes LF, and a
// Ctrl-Z ends the input after the bytes before it (the console's end of
// file, as Ctrl-D at the start of a line on a POSIX terminal).
bool lineInputEnded = false;

SystemInput readConsoleLine(HANDLE input, unsigned char* buffer, size_t room) {
    if (lineInputEnded || sessionEnding) return SystemInput{0, 0};
    WCHAR text[1024];
    const DWORD want = static_cast<DWORD>(room < 1024 ? room : 1024);
    const ReadingInput reading;
    for (;;) {
        DWORD got = 0;
        if (sys().readConsole(input, text, want, &got, nullptr) == 0 || got > want)
            return SystemInput{0, 0};
        if (sessionEnding) return SystemInput{0, 0};
        size_t bytes = 0;
        for (DWORD i = 0; i < got; ++i) {
            if (text[i] == KeyEndOfFile) {
                lineInputEnded = true;
                break;
            }
            if (text[i] == L'\r' && i + 1 < got && text[i + 1] == L'\n') continue;
            const unsigned char byte = byteOfCharacter(text[i]);
            if (byte != 0) buffer[bytes++] = byte;
        }
        if (bytes > 0) return SystemInput{bytes, 0};
        if (lineInputEnded || got == 0) return SystemInput{0, 0};
    }
}

// ---- Terminal output on a console ----

// Carries out the terminal output of the console layer (cells, CR, LF,
// ESC "[K", ESC "[" n "C") on a console screen buffer. Text, CR, LF and the
// clearing of a row that a CR or LF follows gather into one UTF-16 text, so
// that a burst of finished rows costs a few calls, not several per row; only
// a move to the right and a clearing at the end of the output need the
// cursor calls.
struct ConsoleWriter {
    explicit ConsoleWriter(HANDLE console) : output(console) {}

    HANDLE output;
    bool failed = false;
    std::wstring text;    // gathered, not yet written
    int32_t column = -1;  // where the cursor stands after the text; -1: unknown
    int32_t width = 0;    // of the screen buffer
    std::wstring cellText;

    CONSOLE_SCREEN_BUFFER_INFO info() {
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        if (sys().getScreenInfo(output, &screen) == 0) failed = true;
        return screen;
    }
    void begin() {
        const CONSOLE_SCREEN_BUFFER_INFO screen = info();
        width = screen.dwSize.X;
        column = screen.dwCursorPosition.X;
    }
    void flush() {
        if (!failed && !text.empty() && !writeWideToConsole(output, text)) failed = true;
        text.clear();
    }
    // The cells are UTF-8 text (names in a report); a tape row is ASCII, one
    // cell a byte, so the cursor is known after it.
    void write(const char* data, size_t length) {
        if (failed || length == 0) return;
        if (!wideText(data, length, ConsoleOutputCodePage, &cellText)) {
            failed = true;
            return;
        }
        text += cellText;
        const bool oneCellEach = cellText.size() == length;
        if (column < 0 || !oneCellEach) {
            column = -1;
        } else {
            const int64_t after = int64_t{column} + static_cast<int64_t>(length);
            column = static_cast<int32_t>(std::min<int64_t>(after, width > 0 ? width - 1 : 0));
        }
    }
    // Processed output: CR goes to the start of the line, LF to the start of
    // the next.
    void carriageReturn() {
        text += L'\r';
        column = 0;
    }
    void lineFeed() {
        text += L'\n';
        column = 0;
    }
    void clearToEnd(bool returnFollows) {
        if (returnFollows && rowsDoNotWrap && column >= 0 && column < width) {
            text.append(static_cast<size_t>(width - column), L' ');
            column = width - 1;
            return;
        }
        flush();
        const CONSOLE_SCREEN_BUFFER_INFO screen = info();
        if (failed) return;
        const COORD at = screen.dwCursorPosition;
        column = at.X;
        if (screen.dwSize.X <= at.X) return;
        const DWORD count = static_cast<DWORD>(screen.dwSize.X - at.X);
        DWORD done = 0;
        sys().fillCharacters(output, ' ', count, at, &done);
        sys().fillAttributes(output, screen.wAttributes, count, at, &done);
    }
    void moveRight(uint32_t columns) {
        flush();
        const CONSOLE_SCREEN_BUFFER_INFO screen = info();
        if (failed) return;
        const int32_t last = screen.dwSize.X > 0 ? screen.dwSize.X - 1 : 0;
        int32_t to = screen.dwCursorPosition.X + static_cast<int32_t>(columns);
        if (to > last) to = last;
        if (sys().setCursorPosition(
                output, COORD{static_cast<SHORT>(to), screen.dwCursorPosition.Y}) == 0) {
            failed = true;
        }
        column = to;
    }
};

bool isCellByte(char byte) { return byte != '\r' && byte != '\n' && byte != 0x1B; }

// The length of the control sequence at data[0] (ESC) and what it does.
size_t carryOutEscape(ConsoleWriter& writer, const char* data, size_t length) {
    if (length >= 3 && data[1] == '[' && data[2] == 'K') {
        writer.clearToEnd(length > 3 && (data[3] == '\r' || data[3] == '\n'));
        return 3;
    }
    if (length >= 3 && data[1] == '[') {
        uint32_t columns = 0;
        size_t i = 2;
        for (; i < length && data[i] >= '0' && data[i] <= '9'; ++i) {
            if (columns < 10000) columns = columns * 10 + static_cast<uint32_t>(data[i] - '0');
        }
        if (i < length && data[i] == 'C') {
            writer.moveRight(columns == 0 ? 1 : columns);
            return i + 1;
        }
    }
    return 1;  // nothing the console layer sends: dropped
}

bool writeToConsole(HANDLE output, const char* data, size_t length) {
    ConsoleWriter writer{output};
    writer.begin();
    size_t i = 0;
    while (i < length && !writer.failed) {
        size_t run = i;
        while (run < length && isCellByte(data[run])) ++run;
        writer.write(data + i, run - i);
        i = run;
        if (i >= length) break;
        if (data[i] == '\r') {
            writer.carriageReturn();
            ++i;
        } else if (data[i] == '\n') {
            writer.lineFeed();
            ++i;
        } else {
            i += carryOutEscape(writer, data + i, length - i);
        }
    }
    writer.flush();
    if (writer.failed) lastWriteError = GetLastError();
    return !writer.failed;
}

// Pipe output: LF becomes CR LF, the text convention of Windows.
bool writeTextLines(HANDLE output, const char* data, size_t length) {
    char block[4096];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        if (used + 2 > sizeof block) {
            if (!writeEverything(output, block, used)) return false;
            used = 0;
        }
        if (data[i] == '\n') block[used++] = '\r';
        block[used++] = data[i];
    }
    return writeEverything(output, block, used);
}

// The reader of the output pipe has gone (tally | more, closed).
bool readerHasGone(DWORD error) {
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

// Ends the program as SIGPIPE ends it on POSIX: no message, the console
// given back and the log's held bytes written first.
void endForTheClosedPipe() {
    restoreModesEndingTheRow();
    writeGuardedFile();
    sys().exitProcess(ClosedPipeStatus);
}

// ---- Files ----

// Log files are handed out as small numbers: slots in this table.
constexpr int16_t FileSlots = 64;
HANDLE openFiles[FileSlots] = {};

// Why the last create or open failed, in the C library's words for it (the
// same words as on POSIX systems).
const char* fileError = "";
const char* const NotRegular = "Not a regular file";

int errnoOfSystemError(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return EINVAL;
        default:
            return EIO;
    }
}

void noteFileError(DWORD error) { fileError = std::strerror(errnoOfSystemError(error)); }

bool validSlot(int16_t handle) {
    return handle >= 0 && handle < FileSlots && openFiles[handle] != nullptr;
}

// The name as UTF-16: from UTF-8 when it is valid UTF-8, from the ANSI code
// page otherwise. Any length: a long path is the system's to refuse.
bool wideName(const char* name, std::wstring* wide) {
    return wideText(name, std::strlen(name), CP_ACP, wide) && !wide->empty();
}

// A name that the system takes for a device wherever it stands (NUL, CON,
// COM1, and on older systems nul.txt or c:\folder\con): its full path is
// the device's, \\.\NAME.
bool namesDevice(const std::wstring& name) {
    WCHAR full[16];
    const DWORD length = GetFullPathNameW(name.c_str(), 16, full, nullptr);
    if (length == 0 || length >= 16) return false;
    const std::wstring path(full, length);
    return path.size() > 4 && path.compare(0, 4, L"\\\\.\\") == 0 &&
           path.find(L'\\', 4) == std::wstring::npos;
}

// What an open handle names.
enum class FileKind { Regular, Link, Folder, Other };

FileKind kindOfFile(HANDLE file, DWORD* reparseTag) {
    *reparseTag = 0;
    if (GetFileType(file) != FILE_TYPE_DISK) return FileKind::Other;
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (sys().getFileInformation(file, FileAttributeTagInfo, &information, sizeof information) ==
        0) {
        return FileKind::Other;
    }
    const DWORD attributes = information.FileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Other;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *reparseTag = information.ReparseTag;
        // A symbolic link, a junction and their kind stand for another name;
        // a placeholder of a file kept in the cloud or a deduplicated file is
        // the file itself, which its filter brings in when it is opened.
        if (IsReparseTagNameSurrogate(information.ReparseTag)) return FileKind::Link;
    }
    return FileKind::Regular;
}

// Which file a handle names: its volume and its index there.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

bool identify(HANDLE file, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) == 0) return false;
    *identity = FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                             information.nFileIndexLow};
    return true;
}

// A reparse point that is no link is opened again through its filter, so that
// its contents are there; it must still be the file first opened, which is
// closed first (a writer shares with no other writer).
HANDLE openThroughFilter(const std::wstring& name, HANDLE opened, DWORD access, DWORD sharing) {
    FileIdentity first{};
    const bool identified = identify(opened, &first);
    CloseHandle(opened);
    if (!identified) {
        fileError = NotRegular;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        noteFileError(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    FileIdentity second{};
    if (!identify(file, &second) || second.volume != first.volume ||
        second.indexHigh != first.indexHigh || second.indexLow != first.indexLow) {
        CloseHandle(file);
        fileError = NotRegular;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool handOut(HANDLE file, int16_t slot, int16_t* handle) {
    openFiles[slot] = file;
    *handle = slot;
    return true;
}

// How a file is opened.
struct FileRequest {
    DWORD access;
    DWORD sharing;
    DWORD disposition;
};

// Opens `name` with CreateFileW and hands the handle out as a slot. A link
// at the name is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), never
// followed, and refused; so is a folder, a device or a pipe.
bool openInSlot(const char* name, const FileRequest& request, int16_t* handle) {
    if (name == nullptr || handle == nullptr) return false;
    int16_t slot = 0;
    while (slot < FileSlots && openFiles[slot] != nullptr) ++slot;
    if (slot == FileSlots) {
        noteFileError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    std::wstring wide;
    if (!wideName(name, &wide)) {
        noteFileError(ERROR_INVALID_NAME);
        return false;
    }
    // Opening a device may already do something (a serial line): never tried.
    if (namesDevice(wide)) {
        fileError = NotRegular;
        return false;
    }
    HANDLE file =
        CreateFileW(wide.c_str(), request.access, request.sharing, nullptr, request.disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        noteFileError(GetLastError());
        return false;
    }
    // A file just made is a plain one; anything else at the name (a pipe's
    // server) made no file.
    if (request.disposition == CREATE_NEW) {
        if (GetFileType(file) == FILE_TYPE_DISK) return handOut(file, slot, handle);
        CloseHandle(file);
        fileError = NotRegular;
        return false;
    }
    DWORD reparseTag = 0;
    const FileKind kind = kindOfFile(file, &reparseTag);
    if (kind != FileKind::Regular) {
        CloseHandle(file);
        fileError = kind == FileKind::Folder ? std::strerror(EISDIR) : NotRegular;
        return false;
    }
    if (reparseTag != 0) {
        file = openThroughFilter(wide, file, request.access, request.sharing);
        if (file == INVALID_HANDLE_VALUE) return false;
    }
    return handOut(file, slot, handle);
}

}  // namespace

// ---- The seam ----

void consoleUseWindowsSystem(const WindowsConsoleSystem* system) {
    if (system == nullptr) {
        activeSystem.store(&realSystem, std::memory_order_release);
        return;
    }
    WindowsConsoleSystem chosen = *system;
    fillIn(chosen.getConsoleMode, realSystem.getConsoleMode);
    fillIn(chosen.setConsoleMode, realSystem.setConsoleMode);
    fillIn(chosen.readConsoleInput, realSystem.readConsoleInput);
    fillIn(chosen.readFile, realSystem.readFile);
    fillIn(chosen.writeFile, realSystem.writeFile);
    fillIn(chosen.writeConsole, realSystem.writeConsole);
    fillIn(chosen.setCursorPosition, realSystem.setCursorPosition);
    fillIn(chosen.getScreenInfo, realSystem.getScreenInfo);
    fillIn(chosen.fillCharacters, realSystem.fillCharacters);
    fillIn(chosen.fillAttributes, realSystem.fillAttributes);
    fillIn(chosen.setCtrlHandler, realSystem.setCtrlHandler);
    fillIn(chosen.flushFile, realSystem.flushFile);
    fillIn(chosen.peekConsoleInput, realSystem.peekConsoleInput);
    fillIn(chosen.readConsole, realSystem.readConsole);
    fillIn(chosen.writeConsoleInput, realSystem.writeConsoleInput);
    fillIn(chosen.getFileInformation, realSystem.getFileInformation);
    fillIn(chosen.exitProcess, realSystem.exitProcess);
    activeSystem.store(&realSystem, std::memory_order_release);
    chosenSystem = chosen;
    activeSystem.store(&chosenSystem, std::memory_order_release);
    // A new system starts from scratch: nothing saved, nothing pending.
    modesSaved = false;
    handlerInstalled = false;
    interactive = false;
    rowOnScreen = false;
    rowsDoNotWrap = false;
    sessionEnding = false;
    lineInputEnded = false;
    lastKeyEndsInput = false;
    pendingKey = PendingKey{};
    queue.next = queue.count = 0;
    if (tapeEnded != nullptr) ResetEvent(tapeEnded);
}

BOOL consoleCtrlEvent(DWORD event) { return onConsoleEvent(event); }

// ---- Start ----

void systemPrepare() {}

// ---- Standard input and output ----

bool systemInputIsTerminal() { return isConsole(standardInput()); }
bool systemOutputIsTerminal() { return isConsole(standardOutput()); }

// Interactive mode means a console at both ends: a paste's keys then cost no
// question to the console each.
SystemInput systemReadInput(unsigned char* buffer, size_t room) {
    const HANDLE input = standardInput();
    if (interactive) return readConsoleKey(input);
    if (isConsole(input)) return readConsoleLine(input, buffer, room);
    // A pipe, a file or NUL: bytes for the shared decoder. The end of a file,
    // a pipe whose writer has gone (ERROR_BROKEN_PIPE) and any other failure
    // end the input.
    DWORD got = 0;
    if (sys().readFile(input, buffer, transferSize(room), &got, nullptr) == 0 || got > room)
        return SystemInput{0, 0};
    return SystemInput{got, 0};
}

// In interactive mode only a key or a change of size counts, so that a paste
// is drawn once at the end of its burst.
bool systemInputWithin(int milliseconds) {
    const HANDLE input = standardInput();
    if (interactive) return consoleInputWithin(input, milliseconds);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
    if (isConsole(input)) {
        const DWORD wait = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
        return WaitForSingleObject(input, wait) == WAIT_OBJECT_0;
    }
    if (GetFileType(input) != FILE_TYPE_PIPE) return true;  // a file reads at once
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) == 0) {
            // A pipe whose writer has gone reads at once: its end.
            return GetLastError() == ERROR_BROKEN_PIPE;
        }
        if (available > 0) return true;
        if (milliseconds >= 0 && GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
}

namespace {

DWORD outputError = 0;

}  // namespace

bool systemWriteOutput(const char* data, size_t length) {
    if (data == nullptr || length == 0) return true;
    const HANDLE output = standardOutput();
    if (isConsole(output)) {
        if (writeToConsole(output, data, length)) return true;
    } else {
        if (writeTextLines(output, data, length)) return true;
        if (readerHasGone(lastWriteError)) endForTheClosedPipe();
    }
    outputError = lastWriteError;
    return false;
}

void systemOutputFailureReason(char* text, size_t room) {
    const char* reason = outputError != 0 ? std::strerror(errnoOfSystemError(outputError)) : "";
    const size_t length = std::min(std::strlen(reason), room - 1);
    std::memcpy(text, reason, length);
    text[length] = '\0';
}

// A console shows the letters of a name as typed; a pipe or file gets UTF-8.
void systemWriteError(const char* data, size_t length) {
    if (data == nullptr || length == 0) return;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(error)) {
        writeTextToConsole(error, data, length);
        return;
    }
    writeTextLines(error, data, length);
}

const char* systemRequirement() { return "a Windows console$"; }

// The console carries out the cursor sequences itself (writeToConsole).
bool systemOutputMovesCursor() { return true; }

// The width of the console's window, which may show less of the screen
// buffer than it holds; 0 when output is no console. Changes of the buffer's
// size come as input events while input is a console in interactive mode.
int16_t systemOutputColumns() {
    const HANDLE output = standardOutput();
    if (!isConsole(output)) return 0;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (sys().getScreenInfo(output, &screen) == 0) return 0;
    const int32_t window = int32_t{screen.srWindow.Right} - screen.srWindow.Left + 1;
    const int32_t columns =
        window > 0 ? std::min<int32_t>(window, screen.dwSize.X) : screen.dwSize.X;
    return columns > 0 ? static_cast<int16_t>(columns) : int16_t{0};
}

// ---- Interactive mode ----

// Only with a console at both ends: with output redirected the user keeps
// the console's line editing and echo, as on a POSIX terminal. The handler
// is installed either way, for the log and the end of the session.
bool systemEnterInteractive() {
    if (!isConsole(standardInput())) return false;
    installEventHandler();
    if (!isConsole(standardOutput())) return false;
    if (!modesSaved && !saveModes()) return false;
    interactive = true;  // first, so that an event arriving meanwhile restores
    if (!setInteractiveModes()) {
        interactive = false;
        restoreModes();
        return false;
    }
    return true;
}

// Also the point where a tape ended by the session's end is done: the
// handler that waits for it may go on.
void systemLeaveInteractive() {
    if (interactive.exchange(false)) restoreModes();
    rowOnScreen = false;
    if (sessionEnding && tapeEnded != nullptr) SetEvent(tapeEnded);
}

// A Win32 console neither stops nor continues a program: only whether a row
// is open is kept, for an end by a console event.
void systemShowRow(const char* image, size_t length) {
    rowOnScreen = image != nullptr && length > 0;
}

// No second screen buffer yet: the console then corrects rows with an
// unseen cursor, as through a pipe.
int16_t systemOutputRows() { return 0; }
void systemShowScreen(const char*, size_t, bool) {}
void systemLeaveScreen() {}

// ---- Files ----

// CREATE_NEW never overwrites; an existing link is an existing name.
bool systemCreateFile(const char* name, int16_t* handle) {
    return openInSlot(name, FileRequest{GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW}, handle);
}

// Append access alone (and a look at what the file is): every write goes to
// the end of the file. A reader that has the file open (a check of it) does
// not keep the tape from going on.
bool systemAppendFile(const char* name, int16_t* handle) {
    const DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    return openInSlot(name, FileRequest{access, FILE_SHARE_READ, OPEN_ALWAYS}, handle);
}

// Shared for writing too: a tape that another tally is writing can be checked.
bool systemOpenFileForReading(const char* name, int16_t* handle) {
    const FileRequest reading{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
    if (openInSlot(name, reading, handle)) return true;
    // A folder is refused as one (opening it as a file is refused as denied).
    std::wstring wide;
    if (name != nullptr && wideName(name, &wide)) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            fileError = std::strerror(EISDIR);
    }
    return false;
}

bool systemReadFile(int16_t handle, void* buffer, size_t room, size_t* got) {
    if (!validSlot(handle)) {
        fileError = std::strerror(EBADF);
        return false;
    }
    DWORD count = 0;
    if (ReadFile(openFiles[handle], buffer, transferSize(room), &count, nullptr) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
            *got = 0;
            return true;
        }
        noteFileError(error);
        return false;
    }
    *got = count;
    return true;
}

void systemCloseReadFile(int16_t handle) {
    if (!validSlot(handle)) return;
    CloseHandle(openFiles[handle]);
    openFiles[handle] = nullptr;
}

namespace {

// The last `room` bytes of an open file, or fewer when it is shorter.
bool readLastBytes(HANDLE file, char* buffer, size_t room, size_t* got) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) == 0) {
        noteFileError(GetLastError());
        return false;
    }
    const ULONGLONG length = static_cast<ULONGLONG>(size.QuadPart);
    const size_t wanted = length > room ? room : static_cast<size_t>(length);
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(length - wanted);
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0) {
        noteFileError(GetLastError());
        return false;
    }
    size_t count = 0;
    while (count < wanted) {
        DWORD taken = 0;
        if (ReadFile(file, buffer + count, transferSize(wanted - count), &taken, nullptr) == 0) {
            noteFileError(GetLastError());
            return false;
        }
        if (taken == 0) break;  // the file has shrunk meanwhile
        count += taken;
    }
    *got = count;
    return true;
}

}  // namespace

// Shared for writing too: the log to be continued is open for appending.
bool systemReadFileEnd(const char* name, void* buffer, size_t room, size_t* got) {
    // Shared for writing too, and refused as the other opens refuse: a
    // device, a link, a folder.
    int16_t slot = -1;
    const FileRequest reading{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
    if (!openInSlot(name, reading, &slot)) return false;
    const HANDLE file = openFiles[slot];
    openFiles[slot] = nullptr;
    const bool read = readLastBytes(file, static_cast<char*>(buffer), room, got);
    CloseHandle(file);
    return read;
}

const char* systemFileError() { return fileError; }

namespace {

// Why the last write to a file failed, in the same words as fileError.
const char* fileWriteError = "";

// A write that took nothing has no error of its own: it counts as an I/O
// error (errnoOfSystemError's default).
void noteFileWriteError(DWORD error) { fileWriteError = std::strerror(errnoOfSystemError(error)); }

}  // namespace

bool systemWriteFile(int16_t handle, const void* data, size_t length) {
    if (!validSlot(handle)) {
        fileWriteError = std::strerror(EBADF);
        return false;
    }
    if (writeEverything(openFiles[handle], data, length)) return true;
    noteFileWriteError(lastWriteError);
    return false;
}

const char* systemFileWriteError() { return fileWriteError; }

bool systemCloseFile(int16_t handle) {
    if (!validSlot(handle)) return false;
    const HANDLE file = openFiles[handle];
    openFiles[handle] = nullptr;
    const bool flushed = sys().flushFile(file) != 0;
    const bool closed = CloseHandle(file) != 0;
    return flushed && closed;
}

// ---- Bytes held for a file ----

namespace {

bool writeHeldBytes(SystemPendingFile* pending) {
    const size_t length = pending->length.load(std::memory_order_acquire);
    const bool written =
        length == 0 || (validSlot(pending->handle) &&
                        writeEverything(openFiles[pending->handle], pending->data, length));
    pending->length.store(0, std::memory_order_release);
    return written;
}

// The reason is taken under the lock, before another write can change it.
bool writeHeldBytesNotingError(SystemPendingFile* pending) {
    if (writeHeldBytes(pending)) return true;
    if (validSlot(pending->handle)) {
        noteFileWriteError(lastWriteError);
    } else {
        fileWriteError = std::strerror(EBADF);
    }
    return false;
}

}  // namespace

void systemGuardPending(size_t slot, SystemPendingFile* pending) {
    if (slot >= SystemGuardedFiles) return;
    if (pending != nullptr) installEventHandler();
    guardedFiles[slot].store(pending, std::memory_order_release);
}

bool systemWritePending(SystemPendingFile* pending) {
    AcquireSRWLockExclusive(&pendingLock);
    const bool written = writeHeldBytesNotingError(pending);
    ReleaseSRWLockExclusive(&pendingLock);
    return written;
}

// ---- Locale ----

bool systemDecimalSeparator(char* separator) {
    WCHAR text[8] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, 8);
    // One character and its terminating zero, and that character ASCII.
    if (length != 2 || text[0] <= 0x20 || text[0] >= 0x7F) return false;
    *separator = static_cast<char>(text[0]);
    return true;
}
