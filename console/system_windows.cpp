// The console's system on Windows: the classic Win32 console (key events in,
// cursor moves and plain writes out, no virtual-terminal sequences), pipes and
// files through handles, and the user's locale.
//
// Interactive mode turns off line input, echo, mouse and window events and
// keeps processed input, so Ctrl-C and Ctrl-Break still end the program; on
// output it turns off the wrap at the end of a line, so that a full row leaves
// the cursor on it, as a terminal does. The modes in force before the first
// entry are saved once and given back by systemLeaveInteractive and by the
// console-event handler (Ctrl-C, Ctrl-Break, closing the window, logoff,
// shutdown), which also writes out the log bytes held in memory, before the
// system's default action ends the process.
#include "console/system_windows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "console/console.h"
#include "console/keys.h"
#include "console/system.h"

namespace {

// ---- The real system behind the seam ----

const WindowsConsoleSystem realSystem = {GetConsoleMode,
                                         SetConsoleMode,
                                         ReadConsoleInputW,
                                         ReadFile,
                                         WriteFile,
                                         WriteConsoleA,
                                         SetConsoleCursorPosition,
                                         GetConsoleScreenBufferInfo,
                                         FillConsoleOutputCharacterA,
                                         FillConsoleOutputAttribute,
                                         SetConsoleCtrlHandler,
                                         FlushFileBuffers};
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

// Writes everything to a file or pipe; false after an error or a write that
// takes nothing.
// The system's error code of the last write that failed; 0 for a write that
// took nothing.
DWORD lastWriteError = 0;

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

void restoreModes() {
    sys().setConsoleMode(saved.input, saved.inputMode);
    if (saved.output != nullptr) sys().setConsoleMode(saved.output, saved.outputMode);
}

// The bytes a caller holds for a file, written out when a console event
// ends the program. The handler runs on a thread of its own: the lock keeps
// it from writing while the program writes the same bytes.
std::atomic<SystemPendingFile*> guardedFile{nullptr};
SRWLOCK pendingLock = SRWLOCK_INIT;
bool writeHeldBytes(SystemPendingFile* pending);

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (interactive.exchange(false)) restoreModes();
    SystemPendingFile* pending = guardedFile.load(std::memory_order_acquire);
    if (pending != nullptr) {
        AcquireSRWLockExclusive(&pendingLock);
        writeHeldBytes(pending);
        ReleaseSRWLockExclusive(&pendingLock);
    }
    (void)event;
    return FALSE;  // the system's default action: the process ends
}

void installEventHandler() {
    if (!handlerInstalled) handlerInstalled = sys().setCtrlHandler(onConsoleEvent, TRUE) != 0;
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
        sys().setConsoleMode(saved.output, output);  // without it rows may wrap; no harm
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

// Reads console events until a key or a change of the buffer's size comes;
// neither when reading failed.
SystemInput readConsoleKey(HANDLE input) {
    if (pendingKey.repeats > 0) {
        --pendingKey.repeats;
        return SystemInput{0, pendingKey.key};
    }
    for (;;) {
        INPUT_RECORD event{};
        DWORD count = 0;
        if (sys().readConsoleInput(input, &event, 1, &count) == 0) return SystemInput{0, 0};
        if (count != 1) continue;
        if (event.EventType == WINDOW_BUFFER_SIZE_EVENT) return SystemInput{0, 0, true};
        if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) continue;
        const uint16_t key = consoleKeyOfEvent(event.Event.KeyEvent);
        if (key == 0) continue;
        const WORD repeats = event.Event.KeyEvent.wRepeatCount;
        pendingKey = PendingKey{key, repeats > 1 ? static_cast<WORD>(repeats - 1) : WORD{0}};
        return SystemInput{0, key};
    }
}

// ---- Terminal output on a console ----

// Carries out the terminal output of the console layer (cells, CR, LF,
// ESC "[K", ESC "[" n "C") on a console screen buffer.
struct ConsoleWriter {
    HANDLE output;
    bool failed;

    CONSOLE_SCREEN_BUFFER_INFO info() {
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        if (sys().getScreenInfo(output, &screen) == 0) failed = true;
        return screen;
    }
    void write(const char* data, size_t length) {
        while (!failed && length > 0) {
            DWORD written = 0;
            const DWORD piece = static_cast<DWORD>(length < 0x8000 ? length : 0x8000);
            if (sys().writeConsole(output, data, piece, &written, nullptr) == 0 || written == 0 ||
                written > length) {
                failed = true;
                return;
            }
            data += written;
            length -= written;
        }
    }
    void moveTo(SHORT column, SHORT row) {
        if (!failed && sys().setCursorPosition(output, COORD{column, row}) == 0) failed = true;
    }
    void carriageReturn() {
        const CONSOLE_SCREEN_BUFFER_INFO screen = info();
        moveTo(0, screen.dwCursorPosition.Y);
    }
    void clearToEnd() {
        const CONSOLE_SCREEN_BUFFER_INFO screen = info();
        if (failed) return;
        const COORD at = screen.dwCursorPosition;
        if (screen.dwSize.X <= at.X) return;
        const DWORD count = static_cast<DWORD>(screen.dwSize.X - at.X);
        DWORD done = 0;
        sys().fillCharacters(output, ' ', count, at, &done);
        sys().fillAttributes(output, screen.wAttributes, count, at, &done);
    }
    void moveRight(uint32_t columns) {
        const CONSOLE_SCREEN_BUFFER_INFO screen = info();
        if (failed) return;
        const int32_t last = screen.dwSize.X > 0 ? screen.dwSize.X - 1 : 0;
        int32_t column = screen.dwCursorPosition.X + static_cast<int32_t>(columns);
        if (column > last) column = last;
        moveTo(static_cast<SHORT>(column), screen.dwCursorPosition.Y);
    }
};

bool isCellByte(char byte) { return byte != '\r' && byte != '\n' && byte != 0x1B; }

// The length of the control sequence at data[0] (ESC) and what it does.
size_t carryOutEscape(ConsoleWriter& writer, const char* data, size_t length) {
    if (length >= 3 && data[1] == '[' && data[2] == 'K') {
        writer.clearToEnd();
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
    ConsoleWriter writer{output, false};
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
            writer.write("\n", 1);  // processed output: the start of the next line
            ++i;
        } else {
            i += carryOutEscape(writer, data + i, length - i);
        }
    }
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

// ---- Files ----

// Log files are handed out as small numbers: slots in this table.
constexpr int16_t FileSlots = 64;
HANDLE openFiles[FileSlots] = {};

// Why the last create or open failed, in the C library's words for it (the
// same words as on POSIX systems).
const char* fileError = "";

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
// page otherwise (the command line's own encoding).
bool wideName(const char* name, WCHAR* wide, int room) {
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, room);
    if (length == 0) length = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, room);
    return length > 0;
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
    activeSystem.store(&realSystem, std::memory_order_release);
    chosenSystem = chosen;
    activeSystem.store(&chosenSystem, std::memory_order_release);
    // A new system starts from scratch: nothing saved, nothing pending.
    modesSaved = false;
    handlerInstalled = false;
    interactive = false;
    pendingKey = PendingKey{};
}

BOOL consoleCtrlEvent(DWORD event) { return onConsoleEvent(event); }

// ---- Start ----

void systemPrepare() {}

// ---- Standard input and output ----

bool systemInputIsTerminal() { return isConsole(standardInput()); }
bool systemOutputIsTerminal() { return isConsole(standardOutput()); }

SystemInput systemReadInput(unsigned char* buffer, size_t room) {
    const HANDLE input = standardInput();
    if (isConsole(input)) return readConsoleKey(input);
    // A pipe, a file or NUL: bytes for the shared decoder. The end of a file,
    // a pipe whose writer has gone (ERROR_BROKEN_PIPE) and any other failure
    // end the input.
    DWORD got = 0;
    if (sys().readFile(input, buffer, transferSize(room), &got, nullptr) == 0 || got > room)
        return SystemInput{0, 0};
    return SystemInput{got, 0};
}

bool systemInputWithin(int milliseconds) {
    const HANDLE input = standardInput();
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
    const bool written = isConsole(output) ? writeToConsole(output, data, length)
                                           : writeTextLines(output, data, length);
    if (!written) outputError = lastWriteError;
    return written;
}

void systemOutputFailureReason(char* text, size_t room) {
    const char* reason = outputError != 0 ? std::strerror(errnoOfSystemError(outputError)) : "";
    const size_t length = std::min(std::strlen(reason), room - 1);
    std::memcpy(text, reason, length);
    text[length] = '\0';
}

void systemWriteError(const char* data, size_t length) {
    if (data == nullptr || length == 0) return;
    writeTextLines(GetStdHandle(STD_ERROR_HANDLE), data, length);
}

const char* systemRequirement() { return "a Windows console$"; }

// The console carries out the cursor sequences itself (writeToConsole).
bool systemOutputMovesCursor() { return true; }

// The screen buffer's width, where a row would wrap (the window may show
// less and scroll); 0 when output is no console. Changes come as input events
// while input is a console in interactive mode.
int16_t systemOutputColumns() {
    const HANDLE output = standardOutput();
    if (!isConsole(output)) return 0;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (sys().getScreenInfo(output, &screen) == 0 || screen.dwSize.X <= 0) return 0;
    return screen.dwSize.X;
}

// ---- Interactive mode ----

bool systemEnterInteractive() {
    if (!modesSaved && !saveModes()) return false;
    installEventHandler();
    interactive = true;  // first, so that an event arriving meanwhile restores
    if (!setInteractiveModes()) {
        interactive = false;
        restoreModes();
        return false;
    }
    return true;
}

void systemLeaveInteractive() {
    if (interactive.exchange(false)) restoreModes();
}

// A Win32 console neither stops nor continues a program.
void systemShowRow(const char*, size_t) {}

// ---- Files ----

namespace {

// Opens `name` with CreateFileW and hands the handle out as a slot; a link
// at the name is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), never
// followed.
bool openInSlot(const char* name, DWORD access, DWORD disposition, bool regularOnly,
                int16_t* handle) {
    if (name == nullptr || handle == nullptr) return false;
    int16_t slot = 0;
    while (slot < FileSlots && openFiles[slot] != nullptr) ++slot;
    if (slot == FileSlots) {
        noteFileError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    WCHAR wide[MAX_PATH * 4];
    if (!wideName(name, wide, static_cast<int>(sizeof wide / sizeof wide[0]))) {
        noteFileError(ERROR_INVALID_NAME);
        return false;
    }
    const HANDLE file = CreateFileW(wide, access, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        noteFileError(GetLastError());
        return false;
    }
    if (regularOnly) {
        BY_HANDLE_FILE_INFORMATION information{};
        const bool regular =
            GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
            (information.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ==
                0;
        if (!regular) {
            CloseHandle(file);
            fileError = "Not a regular file";
            return false;
        }
    }
    openFiles[slot] = file;
    *handle = slot;
    return true;
}

}  // namespace

// CREATE_NEW never overwrites; an existing link is an existing name.
bool systemCreateFile(const char* name, int16_t* handle) {
    return openInSlot(name, GENERIC_WRITE, CREATE_NEW, false, handle);
}

// Append access alone: every write goes to the end of the file.
bool systemAppendFile(const char* name, int16_t* handle) {
    return openInSlot(name, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, true, handle);
}

bool systemOpenFileForReading(const char* name, int16_t* handle) {
    if (openInSlot(name, GENERIC_READ, OPEN_EXISTING, true, handle)) return true;
    // A folder is refused as one.
    WCHAR wide[MAX_PATH * 4];
    if (name != nullptr && wideName(name, wide, static_cast<int>(sizeof wide / sizeof wide[0]))) {
        const DWORD attributes = GetFileAttributesW(wide);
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

void systemGuardPending(SystemPendingFile* pending) {
    if (pending != nullptr) installEventHandler();
    guardedFile.store(pending, std::memory_order_release);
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
