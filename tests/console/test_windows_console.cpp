// The Win32 backend through its seam: console modes set and given back on every
// way out, key events turned into key codes, the row drawn on a simulated
// screen buffer, pipe input and output, and log files.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/logwriter.h"
#include "console/system.h"
#include "console/system_windows.h"
#include "support/files.h"

namespace {

// Standard handles of the fake console: values no real handle has here.
const HANDLE FakeInput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A10));
const HANDLE FakeOutput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A20));
const HANDLE FakeError = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A30));
const HANDLE FakeView = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A40));
// CONOUT$ where standard output stands for whichever buffer is shown.
const HANDLE FakeTape = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A50));

constexpr DWORD UserInputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE |
                                ENABLE_EXTENDED_FLAGS;
constexpr DWORD UserOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr SHORT Width = 80;
constexpr SHORT Height = 25;

// An event of type 0 in the script is a pause of the typist: what comes before
// it is all the console holds until a read waits past it.
INPUT_RECORD pause() { return INPUT_RECORD{}; }

struct FakeConsole {
    bool inputIsConsole = true;
    bool outputIsConsole = true;
    bool errorIsConsole = true;
    DWORD inputMode = UserInputMode;
    DWORD outputMode = UserOutputMode;
    std::vector<std::pair<HANDLE, DWORD>> modeCalls;
    std::vector<INPUT_RECORD> events;
    size_t nextEvent = 0;
    // When the script has run out: a read fails (the end), or waits for an
    // event written into the console.
    bool readWaitsWhenEmpty = false;
    bool readWaiting = false;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::wstring> lines;  // the console's line mode: one per ReadConsoleW
    size_t nextLine = 0;
    std::vector<std::string> chunks;  // pipe input, one per ReadFile
    size_t nextChunk = 0;
    DWORD readError = 0;   // after the chunks: 0 gives end of file
    std::string piped;     // what WriteFile took on standard output
    DWORD writeLimit = 0;  // the most one WriteFile takes; 0: all
    bool failWrites = false;
    std::vector<std::string> cells = std::vector<std::string>(Height, std::string(Width, 'x'));
    COORD cursor{0, 3};
    SHORT bufferWidth = Width;  // what the screen buffer reports; the cells stay 80 wide
    SHORT windowWidth = Width;  // the columns of the buffer the window shows
    int consoleWrites = 0;
    int clears = 0;              // rows drawn with their end cleared
    std::wstring shown;          // every text written to the output console
    std::wstring shownAsErrors;  // ... and to the error console
    std::string errorBytes;      // what WriteFile took on standard error
    bool handlerInstalled = false;
    DWORD outputWriteError = 0;  // WriteFile on standard output fails with it
    UINT exitStatus = 0;         // the status the backend ended the process with
    bool exited = false;
    DWORD extraAttributes = 0;  // file attributes and reparse tag added to every file's
    DWORD reparseTag = 0;
    SHORT bufferHeight = Height;  // standard output's buffer; its window shows Height rows
    SHORT windowTop = 0;
    // A second screen buffer (the correction view's): made, shown, written, closed.
    bool makesBuffers = true;
    int buffersMade = 0;
    int buffersClosed = 0;
    HANDLE active = FakeOutput;       // the buffer the window shows (FakeOutput: the tape's)
    bool outputFollowsShown = false;  // standard output is whichever buffer is shown
    COORD viewSize{};
    DWORD viewMode = 0;
    COORD viewCursor{5, 5};
    std::wstring shownOnView;
};
FakeConsole fake;

BOOL WINAPI fakeGetMode(HANDLE handle, LPDWORD mode) {
    if (handle == FakeInput && fake.inputIsConsole) {
        *mode = fake.inputMode;
        return TRUE;
    }
    if (handle == FakeOutput && fake.outputIsConsole) {
        *mode = fake.outputMode;
        return TRUE;
    }
    if (handle == FakeError && fake.errorIsConsole) {
        *mode = fake.outputMode;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL WINAPI fakeSetMode(HANDLE handle, DWORD mode) {
    fake.modeCalls.emplace_back(handle, mode);
    if (handle == FakeView) fake.viewMode = mode;
    if (handle == FakeInput) fake.inputMode = mode;
    if (handle == FakeOutput) fake.outputMode = mode;
    return TRUE;
}
// The events up to the next pause, at most `length`; the read waits past a pause.
DWORD scriptedEvents(PINPUT_RECORD events, DWORD length, bool take) {
    size_t at = fake.nextEvent;
    if (take && at < fake.events.size() && fake.events[at].EventType == 0) ++at;
    DWORD count = 0;
    while (count < length && at < fake.events.size() && fake.events[at].EventType != 0)
        events[count++] = fake.events[at++];
    if (take) fake.nextEvent = at;
    return count;
}
BOOL WINAPI fakeReadInput(HANDLE, PINPUT_RECORD events, DWORD length, LPDWORD read) {
    std::unique_lock<std::mutex> held(fake.lock);
    *read = scriptedEvents(events, length, true);
    if (*read > 0) return TRUE;
    if (!fake.readWaitsWhenEmpty) return FALSE;
    fake.readWaiting = true;
    fake.changed.notify_all();
    fake.changed.wait_for(held, std::chrono::seconds(20),
                          [] { return fake.nextEvent < fake.events.size(); });
    fake.readWaiting = false;
    *read = scriptedEvents(events, length, true);
    return *read > 0;
}
BOOL WINAPI fakePeekInput(HANDLE, PINPUT_RECORD events, DWORD length, LPDWORD read) {
    const std::lock_guard<std::mutex> held(fake.lock);
    *read = scriptedEvents(events, length, false);
    return TRUE;
}
BOOL WINAPI fakeWriteInput(HANDLE, const INPUT_RECORD* events, DWORD length, LPDWORD written) {
    const std::lock_guard<std::mutex> held(fake.lock);
    fake.events.insert(fake.events.end(), events, events + length);
    *written = length;
    fake.changed.notify_all();
    return TRUE;
}
BOOL WINAPI fakeReadLine(HANDLE, LPVOID text, DWORD length, LPDWORD read, LPVOID) {
    if (fake.nextLine >= fake.lines.size()) return FALSE;
    const std::wstring& line = fake.lines[fake.nextLine++];
    *read = static_cast<DWORD>(line.size() < length ? line.size() : length);
    std::memcpy(text, line.data(), *read * sizeof(wchar_t));
    return TRUE;
}
BOOL WINAPI fakeReadFile(HANDLE, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED) {
    *read = 0;
    if (fake.nextChunk < fake.chunks.size()) {
        const std::string& chunk = fake.chunks[fake.nextChunk++];
        const DWORD count = static_cast<DWORD>(chunk.size() < length ? chunk.size() : length);
        std::memcpy(buffer, chunk.data(), count);
        *read = count;
        return TRUE;
    }
    if (fake.readError != 0) {
        SetLastError(fake.readError);
        return FALSE;
    }
    return TRUE;
}
BOOL WINAPI fakeWriteFile(HANDLE handle, LPCVOID data, DWORD length, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    if (handle == FakeError) {
        fake.errorBytes.append(static_cast<const char*>(data), length);
        *written = length;
        return TRUE;
    }
    if (handle != FakeOutput) return WriteFile(handle, data, length, written, overlapped);
    if (fake.outputWriteError != 0) {
        SetLastError(fake.outputWriteError);
        return FALSE;
    }
    if (fake.failWrites) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    const DWORD taken = fake.writeLimit != 0 && length > fake.writeLimit ? fake.writeLimit : length;
    fake.piped.append(static_cast<const char*>(data), taken);
    *written = taken;
    return TRUE;
}
// The screen buffer: a processed console, no wrap (as interactive mode asks).
// A cell shows "?" for a character beyond ASCII.
BOOL WINAPI fakeWriteConsole(HANDLE handle, const VOID* data, DWORD length, LPDWORD written,
                             LPVOID) {
    ++fake.consoleWrites;
    const wchar_t* text = static_cast<const wchar_t*>(data);
    if (handle == FakeView ||
        (handle == FakeOutput && fake.outputFollowsShown && fake.active == FakeView)) {
        fake.shownOnView.append(text, length);
        *written = length;
        return TRUE;
    }
    (handle == FakeError ? fake.shownAsErrors : fake.shown).append(text, length);
    for (DWORD i = 0; i < length; ++i) {
        if (text[i] == L'\n') {
            fake.cursor = COORD{0, static_cast<SHORT>(fake.cursor.Y + 1)};
            continue;
        }
        if (text[i] == L'\r') {
            fake.cursor.X = 0;
            continue;
        }
        fake.cells[static_cast<size_t>(fake.cursor.Y)][static_cast<size_t>(fake.cursor.X)] =
            text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        if (fake.cursor.X < Width - 1) ++fake.cursor.X;
    }
    *written = length;
    return TRUE;
}
BOOL WINAPI fakeSetCursor(HANDLE handle, COORD position) {
    (handle == FakeView ? fake.viewCursor : fake.cursor) = position;
    return TRUE;
}
BOOL WINAPI fakeScreenInfo(HANDLE handle, PCONSOLE_SCREEN_BUFFER_INFO info) {
    *info = CONSOLE_SCREEN_BUFFER_INFO{};
    if (handle == FakeView) {
        info->dwSize = fake.viewSize;
        info->srWindow = SMALL_RECT{0, 0, static_cast<SHORT>(fake.viewSize.X - 1),
                                    static_cast<SHORT>(fake.viewSize.Y - 1)};
        info->dwCursorPosition = fake.viewCursor;
        info->wAttributes = 7;
        return TRUE;
    }
    info->dwSize = COORD{fake.bufferWidth, fake.bufferHeight};
    info->srWindow = SMALL_RECT{0, fake.windowTop, static_cast<SHORT>(fake.windowWidth - 1),
                                static_cast<SHORT>(fake.windowTop + Height - 1)};
    info->dwCursorPosition = fake.cursor;
    info->wAttributes = 7;
    return TRUE;
}
BOOL WINAPI fakeFill(HANDLE, CHAR character, DWORD length, COORD first, LPDWORD written) {
    ++fake.clears;
    for (DWORD i = 0; i < length && first.X + static_cast<SHORT>(i) < Width; ++i)
        fake.cells[static_cast<size_t>(first.Y)][static_cast<size_t>(first.X) + i] = character;
    *written = length;
    return TRUE;
}
BOOL WINAPI fakeFillAttributes(HANDLE, WORD, DWORD length, COORD, LPDWORD written) {
    *written = length;
    return TRUE;
}
BOOL WINAPI fakeCtrlHandler(PHANDLER_ROUTINE, BOOL add) {
    fake.handlerInstalled = add != 0;
    return TRUE;
}

BOOL WINAPI fakeFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                DWORD size) {
    if (GetFileInformationByHandleEx(file, kind, information, size) == 0) return FALSE;
    if (kind == FileAttributeTagInfo) {
        auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(information);
        tag->FileAttributes |= fake.extraAttributes;
        if (fake.reparseTag != 0) tag->ReparseTag = fake.reparseTag;
    }
    return TRUE;
}
void WINAPI fakeExit(UINT status) {
    fake.exited = true;
    fake.exitStatus = status;
}
HANDLE WINAPI fakeCreateBuffer(DWORD, DWORD, const SECURITY_ATTRIBUTES*, DWORD, LPVOID) {
    if (!fake.makesBuffers) return INVALID_HANDLE_VALUE;
    ++fake.buffersMade;
    fake.viewSize = COORD{120, 300};
    return FakeView;
}
BOOL WINAPI fakeSetActive(HANDLE handle) {
    if (handle == FakeTape) {
        fake.active = FakeOutput;
    } else if (handle != FakeOutput || !fake.outputFollowsShown) {
        fake.active = handle;
    }
    return TRUE;
}
BOOL WINAPI fakeSetBufferSize(HANDLE handle, COORD size) {
    if (handle == FakeView) fake.viewSize = size;
    return TRUE;
}
BOOL WINAPI fakeClose(HANDLE handle) {
    if (handle == FakeView) ++fake.buffersClosed;
    return TRUE;
}
// CONOUT$ is the buffer shown; any other name is the real system's.
HANDLE WINAPI fakeCreateFile(LPCWSTR name, DWORD access, DWORD sharing,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE model) {
    if (std::wstring(name) == L"CONOUT$") return fake.outputFollowsShown ? FakeTape : fake.active;
    return CreateFileW(name, access, sharing, security, disposition, flags, model);
}

const WindowsConsoleSystem fakeSystem = {
    fakeGetMode,         fakeSetMode,   fakeReadInput,    fakeReadFile,  fakeWriteFile,
    fakeWriteConsole,    fakeSetCursor, fakeScreenInfo,   fakeFill,      fakeFillAttributes,
    fakeCtrlHandler,     nullptr,       fakePeekInput,    fakeReadLine,  fakeWriteInput,
    fakeFileInformation, fakeExit,      fakeCreateBuffer, fakeSetActive, fakeSetBufferSize,
    fakeClose,           fakeCreateFile};

INPUT_RECORD keyDown(WORD virtualKey, WORD scanCode, WCHAR character, DWORD state = 0,
                     WORD repeats = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}
// A digit's key; the virtual key code of "0" to "9" is the character itself.
INPUT_RECORD typed(char digit) {
    return keyDown(static_cast<WORD>(digit), 0, static_cast<WCHAR>(digit));
}

void resetFake() {
    fake.inputIsConsole = fake.outputIsConsole = fake.errorIsConsole = true;
    fake.inputMode = UserInputMode;
    fake.outputMode = UserOutputMode;
    fake.modeCalls.clear();
    fake.events.clear();
    fake.nextEvent = 0;
    fake.readWaitsWhenEmpty = fake.readWaiting = false;
    fake.lines.clear();
    fake.nextLine = 0;
    fake.chunks.clear();
    fake.nextChunk = 0;
    fake.readError = 0;
    fake.piped.clear();
    fake.writeLimit = 0;
    fake.failWrites = false;
    fake.cells = std::vector<std::string>(Height, std::string(Width, 'x'));
    fake.cursor = COORD{0, 3};
    fake.bufferWidth = fake.windowWidth = Width;
    fake.consoleWrites = fake.clears = 0;
    fake.shown.clear();
    fake.shownAsErrors.clear();
    fake.errorBytes.clear();
    fake.handlerInstalled = false;
    fake.outputWriteError = 0;
    fake.exitStatus = 0;
    fake.exited = false;
    fake.extraAttributes = fake.reparseTag = 0;
    fake.bufferHeight = Height;
    fake.windowTop = 0;
    fake.makesBuffers = true;
    fake.buffersMade = fake.buffersClosed = 0;
    fake.active = FakeOutput;
    fake.outputFollowsShown = false;
    fake.viewSize = COORD{};
    fake.viewMode = 0;
    fake.viewCursor = COORD{5, 5};
    fake.shownOnView.clear();
}

// The standard handles are the fake's while a test runs.
class FakeHandles {
  public:
    FakeHandles() {
        SetStdHandle(STD_INPUT_HANDLE, FakeInput);
        SetStdHandle(STD_OUTPUT_HANDLE, FakeOutput);
        SetStdHandle(STD_ERROR_HANDLE, FakeError);
    }
    ~FakeHandles() {
        SetStdHandle(STD_INPUT_HANDLE, input_);
        SetStdHandle(STD_OUTPUT_HANDLE, output_);
        SetStdHandle(STD_ERROR_HANDLE, error_);
    }
    FakeHandles(const FakeHandles&) = delete;
    FakeHandles& operator=(const FakeHandles&) = delete;

  private:
    HANDLE input_ = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output_ = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error_ = GetStdHandle(STD_ERROR_HANDLE);
};

class WindowsConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetFake();
        handles = std::make_unique<FakeHandles>();
        consoleUseWindowsSystem(&fakeSystem);
    }
    void TearDown() override {
        consoleFinish();
        consoleUseWindowsSystem(nullptr);
        handles.reset();
    }
    std::string row(SHORT y) const { return fake.cells[static_cast<size_t>(y)]; }

    std::unique_ptr<FakeHandles> handles;
};

// With a folder for files, made before the fake's handles are in place (wine
// gives a process its own standard handles back when the C++ library first
// draws random numbers, which naming the folder does).
class WindowsConsoleFileTest : public WindowsConsoleTest {
  protected:
    TemporaryFolder temporary{"tally-windows"};
};

// ---- Modes ----

TEST_F(WindowsConsoleTest, InteractiveModesAndTheirRestoreOnFinish) {
    consoleStart();
    EXPECT_TRUE(fake.handlerInstalled);
    // Single keys without echo; Ctrl-C still a signal; no mouse events; rows do not wrap.
    EXPECT_EQ(fake.inputMode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT), 0u);
    EXPECT_NE(fake.inputMode & ENABLE_PROCESSED_INPUT, 0u);
    EXPECT_NE(fake.inputMode & ENABLE_WINDOW_INPUT, 0u) << "size changes come as events";
    EXPECT_EQ(fake.inputMode & ENABLE_QUICK_EDIT_MODE, ENABLE_QUICK_EDIT_MODE & UserInputMode);
    EXPECT_EQ(fake.outputMode & ENABLE_WRAP_AT_EOL_OUTPUT, 0u);
    EXPECT_NE(fake.outputMode & ENABLE_PROCESSED_OUTPUT, 0u);
    consoleFinish();
    EXPECT_EQ(fake.inputMode, UserInputMode);
    EXPECT_EQ(fake.outputMode, UserOutputMode);
    // Leaving twice sets nothing more.
    const size_t calls = fake.modeCalls.size();
    consoleFinish();
    EXPECT_EQ(fake.modeCalls.size(), calls);
}

// Ctrl-C, Ctrl-Break, closing the window, logoff and shutdown: the handler gives
// the modes back and leaves the end of the process to the system.
TEST_F(WindowsConsoleTest, ConsoleEventsRestoreTheModes) {
    for (DWORD event :
         std::initializer_list<DWORD>{CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT,
                                      CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        consoleStart();
        ASSERT_NE(fake.inputMode, UserInputMode);
        EXPECT_EQ(consoleCtrlEvent(event), FALSE) << event;
        EXPECT_EQ(fake.inputMode, UserInputMode) << event;
        EXPECT_EQ(fake.outputMode, UserOutputMode) << event;
        // After the event the program's own way out changes nothing.
        const size_t calls = fake.modeCalls.size();
        consoleFinish();
        EXPECT_EQ(fake.modeCalls.size(), calls) << event;
    }
}

// The modes saved are those before the first entry, not the console's own.
TEST_F(WindowsConsoleTest, SecondStartKeepsTheFirstSavedModes) {
    consoleStart();
    consoleStart();
    consoleFinish();
    EXPECT_EQ(fake.inputMode, UserInputMode);
    EXPECT_EQ(fake.outputMode, UserOutputMode);
}

// ---- Keys ----

struct KeyCase {
    const char* name;
    INPUT_RECORD event;
    uint16_t key;
};

class KeyEventTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEventTest, Code) {
    EXPECT_EQ(consoleKeyOfEvent(GetParam().event.Event.KeyEvent), GetParam().key);
}

const KeyCase keyCases[] = {
    {"Digit", keyDown('7', 0x08, L'7'), '7'},
    {"Operator", keyDown(VK_OEM_PLUS, 0x0D, L'+', SHIFT_PRESSED), '+'},
    {"Enter", keyDown(VK_RETURN, 0x1C, L'\r'), KeyEnter},
    {"KeypadEnter", keyDown(VK_RETURN, 0x1C, L'\r', ENHANCED_KEY), KeyEnter},
    {"Backspace", keyDown(VK_BACK, 0x0E, 0x08), KeyBackspace},
    // wine reports ESC with no character.
    {"Escape", keyDown(VK_ESCAPE, 0x01, 0x1B), KeyEscape},
    {"EscapeWithoutCharacter", keyDown(VK_ESCAPE, 0x01, 0), KeyEscape},
    {"KeypadDigit", keyDown(VK_NUMPAD5, 0x4C, L'5', NUMLOCK_ON), '5'},
    {"KeypadComma", keyDown(VK_DECIMAL, 0x53, L',', NUMLOCK_ON), ','},
    {"KeypadStar", keyDown(VK_MULTIPLY, 0x37, L'*'), '*'},
    {"Up", keyDown(VK_UP, 0x48, 0, ENHANCED_KEY), KeyUp},
    {"Delete", keyDown(VK_DELETE, 0x53, 0, ENHANCED_KEY), KeyDelete},
    {"KeypadHomeWithoutNumLock", keyDown(VK_HOME, 0x47, 0), KeyHome},
    {"F1", keyDown(VK_F1, 0x3B, 0), KeyF1},
    {"F11", keyDown(VK_F11, 0x57, 0), KeyF11},
    // wine under tmux gives Home and End without a scan code.
    {"NoScanCode", keyDown(VK_HOME, 0, 0), KeyUnknownSequence},
    {"AltGrCharacter", keyDown('Q', 0x10, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), '@'},
    {"AltLetter", keyDown('X', 0x2D, L'x', LEFT_ALT_PRESSED), KeyAltBase + 'x'},
    {"Shift", keyDown(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), 0},
    {"Control", keyDown(VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED), 0},
};

INSTANTIATE_TEST_SUITE_P(Events, KeyEventTest, ::testing::ValuesIn(keyCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Key-up and other events are skipped; a held key repeats; a failed read is the
// end: ESC from then on.
TEST_F(WindowsConsoleTest, ReadKeyTakesKeyDownEventsOnly) {
    INPUT_RECORD released = typed('1');
    released.Event.KeyEvent.bKeyDown = FALSE;
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    fake.events = {typed('1'),
                   released,
                   focus,
                   keyDown(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED),
                   keyDown('2', 0x03, L'2', 0, 3),
                   keyDown(VK_LEFT, 0x4B, 0, ENHANCED_KEY)};
    consoleStart();
    std::vector<uint16_t> keys;
    for (int i = 0; i < 7; ++i) keys.push_back(readKey());
    EXPECT_EQ(keys, (std::vector<uint16_t>{'1', '2', '2', '2', KeyLeft, KeyEscape, KeyEscape}));
}

// ---- The row on the screen buffer ----

TEST_F(WindowsConsoleTest, RowDrawnOverStaleCellsWithTheCursorInPlace) {
    fake.events = {typed('9')};
    consoleStart();
    printDollar("+$");
    setCursorColumn(11);
    printDollar("12$");
    readKey();
    EXPECT_EQ(row(3), "+          12" + std::string(Width - 13, ' '));
    EXPECT_EQ(fake.cursor.X, 13);
    EXPECT_EQ(fake.cursor.Y, 3);
    // A finished row moves on to the next line, which is cleared when drawn.
    printDollar("\r\n$");
    printDollar("5$");
    readKey();
    EXPECT_EQ(row(3), "+          12" + std::string(Width - 13, ' '));
    EXPECT_EQ(row(4), "5" + std::string(Width - 1, ' '));
    EXPECT_EQ(fake.cursor.Y, 4);
    EXPECT_EQ(fake.cursor.X, 1);
    EXPECT_EQ(row(5), std::string(Width, 'x'));
}

// A full row leaves the cursor on it: nothing wraps onto the next line.
TEST_F(WindowsConsoleTest, FullRowStaysOnItsLine) {
    fake.events = {typed('9')};
    consoleStart();
    const std::string cells(Width, '7');
    printDollar((cells + "$").c_str());
    readKey();
    EXPECT_EQ(row(3).substr(0, Width - 1), cells.substr(0, Width - 1));
    EXPECT_EQ(fake.cursor.Y, 3);
    EXPECT_EQ(row(4), std::string(Width, 'x'));
}

// A narrow window cuts the row with "..." in its last column, however wide
// the buffer behind it; a change of the buffer's size while a key is awaited
// draws the row again at the new width.
TEST_F(WindowsConsoleTest, RowFitsTheWindowAndFollowsChangesOfSize) {
    INPUT_RECORD resized{};
    resized.EventType = WINDOW_BUFFER_SIZE_EVENT;
    resized.Event.WindowBufferSizeEvent.dwSize = COORD{30, Height};
    fake.windowWidth = 40;
    fake.events = {typed('9'), pause(), resized, pause(), typed('8')};
    consoleStart();
    printDollar("+          42        = 12345678901234567890$");
    EXPECT_EQ(readKey(), '9');
    EXPECT_EQ(row(3).substr(0, 40), "+          42        = 12345678901234...");
    fake.windowWidth = 30;
    EXPECT_EQ(readKey(), '8');
    EXPECT_EQ(row(3).substr(0, 30), "+          42        = 1234...");
    EXPECT_EQ(row(4), std::string(Width, 'x'));
}

// The window's columns, never more than the buffer holds; output that is no
// console has no width, and rows keep their 80 cells.
TEST_F(WindowsConsoleTest, WidthIsTheWindowsWithinTheBuffer) {
    fake.outputIsConsole = false;
    EXPECT_EQ(systemOutputColumns(), 0);
    fake.outputIsConsole = true;
    fake.bufferWidth = 120;
    fake.windowWidth = 60;
    EXPECT_EQ(systemOutputColumns(), 60);
    fake.windowWidth = 150;
    EXPECT_EQ(systemOutputColumns(), 120);
}

// Keys that wait already (a paste, a held key) are taken without a redraw:
// the row is drawn before the first read and once at the end of each burst.
// Events that give no key do not count as waiting input.
TEST_F(WindowsConsoleTest, PasteIsDrawnOncePerBurst) {
    INPUT_RECORD released = typed('1');
    released.Event.KeyEvent.bKeyDown = FALSE;
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    fake.events = {typed('1'), released,  typed('2'), keyDown('3', 0x04, L'3', 0, 3),
                   typed('4'), released,  focus,      pause(),
                   typed('5'), typed('6')};
    consoleStart();
    std::string keys;
    for (int i = 0; i < 8; ++i) {
        const uint16_t key = readKey();
        keys += static_cast<char>(key);
        printChar(static_cast<char>(key));
    }
    EXPECT_EQ(keys, "12333456");
    // One write for each drawing of the row.
    EXPECT_EQ(fake.consoleWrites, 2) << "before the first key and after the burst of six";
    EXPECT_EQ(readKey(), KeyEscape);
    EXPECT_EQ(fake.consoleWrites, 3);
    EXPECT_EQ(row(3).substr(0, 8), "12333456");
}

// With output redirected the console keeps its own modes: the user sees what
// is typed, and the line comes at Enter. Ctrl-Z ends the input after the
// bytes before it.
TEST_F(WindowsConsoleTest, RedirectedOutputLeavesTheConsoleInItsLineMode) {
    fake.outputIsConsole = false;
    fake.lines = {L"12+3\r\n", L"\u4e004\x1a\r\n", L"5\r\n"};
    consoleStart();
    EXPECT_TRUE(fake.modeCalls.empty());
    EXPECT_TRUE(fake.handlerInstalled) << "Ctrl-C still writes out the log";
    std::vector<uint16_t> keys;
    for (int i = 0; i < 8; ++i) keys.push_back(readKey());
    EXPECT_EQ(keys,
              (std::vector<uint16_t>{'1', '2', '+', '3', KeyEnter, '4', KeyEscape, KeyEscape}));
    consoleFinish();
    EXPECT_TRUE(fake.modeCalls.empty());
}

// In interactive mode Ctrl-Z then Enter ends the tape; Ctrl-Z before any
// other key is a key the editor ignores.
TEST_F(WindowsConsoleTest, CtrlZThenEnterEndsTheInput) {
    const INPUT_RECORD ctrlZ = keyDown('Z', 0x2C, 0x1A, LEFT_CTRL_PRESSED);
    fake.events = {typed('1'), ctrlZ, typed('2'), ctrlZ, keyDown(VK_RETURN, 0x1C, L'\r'),
                   typed('3')};
    consoleStart();
    std::vector<uint16_t> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(readKey());
    EXPECT_EQ(keys, (std::vector<uint16_t>{'1', 0x1A, '2', 0x1A, KeyEscape, KeyEscape}));
}

// Ctrl-C or Ctrl-Break with a row on the screen: the modes come back and the
// cursor goes to the start of the next line. Without a row, nothing is written.
TEST_F(WindowsConsoleTest, ConsoleEventWithARowOpenEndsTheLine) {
    fake.events = {typed('9')};
    consoleStart();
    printDollar("+          12$");
    EXPECT_EQ(readKey(), '9');
    EXPECT_EQ(consoleCtrlEvent(CTRL_C_EVENT), FALSE);
    EXPECT_EQ(fake.inputMode, UserInputMode);
    EXPECT_EQ(fake.cursor.X, 0);
    EXPECT_EQ(fake.cursor.Y, 4);
    EXPECT_EQ(row(3).substr(0, 13), "+          12");

    resetFake();
    consoleUseWindowsSystem(&fakeSystem);
    consoleStart();
    EXPECT_EQ(consoleCtrlEvent(CTRL_BREAK_EVENT), FALSE);
    EXPECT_EQ(fake.inputMode, UserInputMode);
    EXPECT_EQ(fake.consoleWrites, 0);
}

// Closing the window while a key is awaited: the read wakes and the tape ends
// as at ESC; the handler waits for the console to be given back, then lets
// the system end the process.
TEST_F(WindowsConsoleTest, ClosingTheWindowEndsAWaitingTapeAsEscape) {
    fake.readWaitsWhenEmpty = true;
    consoleStart();
    BOOL handled = TRUE;
    std::chrono::steady_clock::duration waited{};
    std::thread closing([&] {
        {
            std::unique_lock<std::mutex> held(fake.lock);
            fake.changed.wait_for(held, std::chrono::seconds(20), [] { return fake.readWaiting; });
        }
        const auto start = std::chrono::steady_clock::now();
        handled = consoleCtrlEvent(CTRL_CLOSE_EVENT);
        waited = std::chrono::steady_clock::now() - start;
    });
    const uint16_t key = readKey();
    consoleFinish();
    closing.join();
    EXPECT_EQ(key, KeyEscape);
    EXPECT_EQ(handled, FALSE);
    EXPECT_LT(waited, std::chrono::milliseconds(2500)) << "the handler saw the tape end";
    EXPECT_EQ(fake.inputMode, UserInputMode);
    EXPECT_EQ(readKey(), KeyEscape);
}

// ---- The correction view's screen buffer ----

enum class WayOut { Leave, Finish, Event };
struct ViewExit {
    const char* name;
    WayOut way;
    DWORD event;
};

// The view goes to a second buffer as large as the window, shown instead of
// standard output's, whose cells and open row stay as they were; every way
// out shows the tape's buffer again, and an event also gives the modes back
// and ends the open row there. The same where standard output stands for
// whichever buffer is shown, as on wine's console.
TEST_F(WindowsConsoleTest, ViewIsASecondBufferAndEveryWayOutShowsTheTapeAgain) {
    const ViewExit exits[] = {{"ESC", WayOut::Leave, 0},
                              {"the end", WayOut::Finish, 0},
                              {"Ctrl-C", WayOut::Event, CTRL_C_EVENT},
                              {"Ctrl-Break", WayOut::Event, CTRL_BREAK_EVENT},
                              {"closing the window", WayOut::Event, CTRL_CLOSE_EVENT}};
    for (const bool follows : {false, true})
        for (const ViewExit& exit : exits) {
            SCOPED_TRACE(std::string(exit.name) +
                         (follows ? ", output follows the buffer shown" : ""));
            resetFake();
            consoleUseWindowsSystem(&fakeSystem);
            fake.outputFollowsShown = follows;
            fake.bufferHeight = 300;  // the window shows 25 of its rows
            fake.events = {typed('9'), pause(), typed('8')};
            consoleStart();
            printDollar("+$");
            readKey();  // the open row drawn on row 3
            ASSERT_TRUE(consoleShowsScreens());
            int16_t rows = 0;
            int16_t columns = 0;
            consoleScreenSize(&rows, &columns);
            EXPECT_EQ(rows, Height);
            EXPECT_EQ(columns, Width);

            const std::string image =
                "\x1b[Hline 1 of 1\x1b[K\r\n>          12\x1b[K\r\nkeys\x1b[K\r";
            consoleShowScreen(image.data(), image.size(), true);
            printDollar("7$");
            readKey();  // the row typed in the view is drawn there
            EXPECT_EQ(fake.active, FakeView);
            EXPECT_EQ(fake.buffersMade, 1);
            EXPECT_EQ(fake.viewSize.X, Width);
            EXPECT_EQ(fake.viewSize.Y, Height);
            EXPECT_EQ(fake.viewMode & ENABLE_WRAP_AT_EOL_OUTPUT, 0u);
            EXPECT_NE(fake.viewMode & ENABLE_PROCESSED_OUTPUT, 0u);
            EXPECT_EQ(fake.viewCursor.Y, 0) << "ESC [H went to the window's top left";
            EXPECT_EQ(fake.shownOnView.find(L'\x1b'), std::wstring::npos);
            EXPECT_EQ(fake.shownOnView.find(L"line 1 of 1"), 0u);
            EXPECT_NE(fake.shownOnView.find(L"+7"), std::wstring::npos);
            EXPECT_EQ(row(2), std::string(Width, 'x'));
            EXPECT_EQ(row(3), "+" + std::string(Width - 1, ' '));

            switch (exit.way) {
                case WayOut::Leave:
                    consoleLeaveScreen();
                    EXPECT_EQ(fake.buffersClosed, 1);
                    EXPECT_NE(fake.inputMode, UserInputMode) << "the tape goes on";
                    break;
                case WayOut::Finish:
                    consoleFinish();
                    EXPECT_EQ(fake.buffersClosed, 1);
                    EXPECT_EQ(fake.inputMode, UserInputMode);
                    break;
                case WayOut::Event:
                    EXPECT_EQ(consoleCtrlEvent(exit.event), FALSE);
                    EXPECT_EQ(fake.inputMode, UserInputMode);
                    EXPECT_EQ(fake.outputMode, UserOutputMode);
                    EXPECT_EQ(fake.cursor.Y, 4) << "the open row is ended on the tape's buffer";
                    EXPECT_EQ(fake.cursor.X, 0);
                    break;
            }
            EXPECT_EQ(fake.active, FakeOutput);
            // What comes after goes to the tape's buffer again.
            const size_t shown = fake.shownOnView.size();
            printDollar("\r\n$");
            consoleFinish();
            EXPECT_EQ(fake.shownOnView.size(), shown);
            EXPECT_EQ(fake.active, FakeOutput);
            EXPECT_EQ(fake.buffersClosed, 1);
        }
}

// A console that makes no second buffer, and output that is no console,
// show no view: corrections go on with the unseen cursor.
TEST_F(WindowsConsoleTest, NoViewWithoutASecondBuffer) {
    fake.makesBuffers = false;
    consoleStart();
    EXPECT_FALSE(consoleShowsScreens());
    EXPECT_EQ(systemOutputRows(), 0);
    consoleFinish();

    resetFake();
    consoleUseWindowsSystem(&fakeSystem);
    fake.outputIsConsole = false;
    consoleStart();
    EXPECT_FALSE(consoleShowsScreens());
    EXPECT_EQ(systemOutputRows(), 0);
    EXPECT_EQ(fake.buffersMade, 0);
}

// A UTF-8 name reaches a console as its letters, on standard output and on
// standard error; a pipe or file gets the UTF-8 bytes as they are.
TEST_F(WindowsConsoleTest, Utf8TextShowsItsLettersOnTheConsole) {
    const std::string greek = "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.log";  // Ωμέγα.log
    const std::string japanese = "\xe3\x83\x86\xe3\x83\xbc\xe3\x83\x97.log";   // テープ.log
    consoleStart();
    printDollar((greek + ": 2 lines, all agree\r\n$").c_str());
    consoleFinish();
    EXPECT_NE(fake.shown.find(L"\u03a9\u03bc\u03ad\u03b3\u03b1.log: 2 lines, all agree"),
              std::wstring::npos);
    const std::string error = "tally: " + japanese + ": No such file or directory";
    printErrorLine(error.c_str());
    EXPECT_EQ(fake.shownAsErrors, L"tally: \u30c6\u30fc\u30d7.log: No such file or directory\n");
    fake.errorIsConsole = false;
    printErrorLine(error.c_str());
    EXPECT_EQ(fake.errorBytes, error + "\r\n");
}

// ---- Pipes ----

TEST_F(WindowsConsoleTest, PipeRowsEndInCarriageReturnLineFeed) {
    fake.inputIsConsole = false;
    fake.outputIsConsole = false;
    fake.writeLimit = 3;  // short writes go on where they stopped
    fake.chunks = {"12", "+\x1b[A"};
    consoleStart();
    printDollar("first\r\n$");
    EXPECT_EQ(readKey(), '1');
    EXPECT_EQ(readKey(), '2');
    EXPECT_EQ(readKey(), '+');
    EXPECT_EQ(readKey(), KeyUp);
    printDollar("second\r\n\r\n$");
    EXPECT_EQ(readKey(), KeyEscape);  // end of input
    consoleFinish();
    EXPECT_EQ(fake.piped, "first\r\nsecond\r\n\r\n");
    EXPECT_TRUE(fake.modeCalls.empty());
}

TEST_F(WindowsConsoleTest, BrokenPipeIsTheEndOfInput) {
    fake.inputIsConsole = false;
    fake.outputIsConsole = false;
    fake.chunks = {"7"};
    fake.readError = ERROR_BROKEN_PIPE;
    consoleStart();
    EXPECT_EQ(readKey(), '7');
    EXPECT_EQ(readKey(), KeyEscape);
    EXPECT_EQ(readKey(), KeyEscape);
}

// The reader of the output pipe gone: the log's held bytes are written and
// the process ends with the status of a POSIX program ended by SIGPIPE,
// without a word; any other failure is left to the console.
TEST_F(WindowsConsoleFileTest, ClosedOutputPipeEndsQuietlyAfterTheLog) {
    for (DWORD error : {DWORD{ERROR_NO_DATA}, DWORD{ERROR_BROKEN_PIPE}}) {
        resetFake();
        consoleUseWindowsSystem(&fakeSystem);
        fake.outputIsConsole = false;
        fake.outputWriteError = error;
        const std::string name = temporary.file("tape" + std::to_string(error) + ".log");
        int16_t handle = -1;
        ASSERT_EQ(createNewFile(name.c_str(), &handle), 0);
        logWrite(handle, "   12 = 12\r\n", 12);
        EXPECT_FALSE(systemWriteOutput("row\n", 4));
        EXPECT_TRUE(fake.exited) << error;
        EXPECT_EQ(fake.exitStatus, 141u) << error;
        EXPECT_TRUE(fake.errorBytes.empty()) << error;
        EXPECT_EQ(closeFile(handle), 0);
        EXPECT_EQ(readFile(name), "   12 = 12\r\n") << error;
    }
    resetFake();
    fake.outputIsConsole = false;
    fake.outputWriteError = ERROR_DISK_FULL;
    EXPECT_FALSE(systemWriteOutput("row\n", 4));
    EXPECT_FALSE(fake.exited);
}

// A failed write is reported with the system's reason, in the C library's
// words; the rest of it is dropped.
TEST_F(WindowsConsoleTest, FailedOutputGivesItsReason) {
    fake.outputIsConsole = false;
    fake.failWrites = true;
    EXPECT_FALSE(systemWriteOutput("lost\n", 5));
    char reason[64];
    systemOutputFailureReason(reason, sizeof reason);
    EXPECT_STREQ(reason, "No space left on device");
    fake.failWrites = false;
    EXPECT_TRUE(systemWriteOutput("kept\n", 5));
    EXPECT_EQ(fake.piped, "kept\r\n");
}

// A reparse point that stands for another name (a link, a junction) is
// refused; one that is the file itself (a placeholder of a file kept in the
// cloud, a deduplicated file) is read and continued as a regular file.
TEST_F(WindowsConsoleFileTest, ReparsePointThatIsNoLinkIsARegularFile) {
    struct Case {
        const char* kind;
        DWORD tag;
        bool regular;
    };
    const Case cases[] = {{"cloud placeholder", 0x9000301A, true},
                          {"deduplicated", 0x80000013, true},
                          {"symbolic link", IO_REPARSE_TAG_SYMLINK, false},
                          {"junction", IO_REPARSE_TAG_MOUNT_POINT, false}};
    for (const Case& c : cases) {
        const std::string name = temporary.file(std::string(c.kind) + ".log");
        ASSERT_TRUE(writeFile(name, "   12 = 12\r\n"));
        fake.extraAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
        fake.reparseTag = c.tag;
        int16_t reader = -1;
        const bool read = openFileForReading(name.c_str(), &reader) == 0;
        EXPECT_EQ(read, c.regular) << c.kind;
        if (read) {
            char bytes[32];
            uint16_t got = 0;
            EXPECT_EQ(readFileBytes(reader, bytes, sizeof bytes, &got), 0) << c.kind;
            EXPECT_EQ(std::string(bytes, got), "   12 = 12\r\n") << c.kind;
            closeReadFile(reader);
        } else {
            EXPECT_STREQ(fileErrorReason(), "Not a regular file") << c.kind;
        }
        int16_t writer = -1;
        const bool appended = openFileForAppend(name.c_str(), &writer) == 0;
        EXPECT_EQ(appended, c.regular) << c.kind;
        if (appended) {
            EXPECT_EQ(writeAll(writer, "x", 1), 0) << c.kind;
            EXPECT_EQ(closeFile(writer), 0) << c.kind;
        }
        fake.extraAttributes = fake.reparseTag = 0;
        EXPECT_EQ(readFile(name), c.regular ? "   12 = 12\r\nx" : "   12 = 12\r\n") << c.kind;
    }
}

// ---- Files ----

class WindowsFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(temporary.path().empty()); }
    TemporaryFolder temporary{"tally-windows"};
    const std::filesystem::path folder{temporary.path()};
};

TEST_F(WindowsFileTest, NewFileGetsTheBytesAndIsNeverOverwritten) {
    const std::string name = (folder / "tape.log").string();
    int16_t handle = -1;
    ASSERT_EQ(createNewFile(name.c_str(), &handle), 0);
    EXPECT_GE(handle, 0);
    const std::string bytes = "   12 = 12\r\nline\n\x1a\0end";
    EXPECT_EQ(writeAll(handle, bytes.data(), static_cast<uint16_t>(bytes.size())), 0);
    EXPECT_EQ(closeFile(handle), 0);
    EXPECT_EQ(readFile(name), bytes);

    int16_t again = 5;
    EXPECT_EQ(createNewFile(name.c_str(), &again), 1);
    EXPECT_EQ(again, -1);
    EXPECT_EQ(std::filesystem::file_size(folder / "tape.log"), bytes.size());
    EXPECT_EQ(closeFile(handle), 1);  // closed already
}

// A name in UTF-8 names the file with those characters.
TEST_F(WindowsFileTest, Utf8NameIsConverted) {
    // Built as bytes: a path object would read them in the ANSI code page.
    struct Name {
        const char* utf8;
        const wchar_t* wide;
    };
    const Name names[] = {
        {"caf\xc3\xa9.log", L"caf\u00e9.log"},
        {"\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.log", L"\u03a9\u03bc\u03ad\u03b3\u03b1.log"},
        {"\xe3\x83\x86\xe3\x83\xbc\xe3\x83\x97.log", L"\u30c6\u30fc\u30d7.log"}};
    for (const Name& n : names) {
        const std::string name = folder.string() + "\\" + n.utf8;
        int16_t handle = -1;
        ASSERT_EQ(createNewFile(name.c_str(), &handle), 0) << n.utf8;
        EXPECT_EQ(closeFile(handle), 0);
        EXPECT_TRUE(std::filesystem::exists(folder / n.wide)) << n.utf8;
        EXPECT_EQ(openFileForReading(name.c_str(), &handle), 0) << n.utf8;
        closeReadFile(handle);
    }
}

// A log that another tally is writing can be checked meanwhile, and a log
// being checked can be continued with /append.
TEST_F(WindowsFileTest, LogOpenElsewhereCanBeReadAndContinued) {
    const std::string name = (folder / "live.log").string();
    int16_t writer = -1;
    ASSERT_EQ(createNewFile(name.c_str(), &writer), 0);
    ASSERT_EQ(writeAll(writer, "line 1\r\n", 8), 0);
    int16_t reader = -1;
    ASSERT_EQ(openFileForReading(name.c_str(), &reader), 0) << fileErrorReason();
    char bytes[32];
    uint16_t got = 0;
    ASSERT_EQ(readFileBytes(reader, bytes, sizeof bytes, &got), 0);
    EXPECT_EQ(std::string(bytes, got), "line 1\r\n");
    EXPECT_EQ(closeFile(writer), 0);
    int16_t appender = -1;
    ASSERT_EQ(openFileForAppend(name.c_str(), &appender), 0) << fileErrorReason();
    ASSERT_EQ(writeAll(appender, "line 2\r\n", 8), 0);
    ASSERT_EQ(readFileBytes(reader, bytes, sizeof bytes, &got), 0);
    EXPECT_EQ(std::string(bytes, got), "line 2\r\n");
    EXPECT_EQ(closeFile(appender), 0);
    closeReadFile(reader);
}

// A device is no log: refused before it is opened, with the reason.
TEST_F(WindowsFileTest, DeviceNamesAreRefused) {
    for (const char* name : {"NUL", "CON", "COM1", "aux", "lpt1"}) {
        int16_t handle = 7;
        EXPECT_EQ(createNewFile(name, &handle), 1) << name;
        EXPECT_STREQ(fileErrorReason(), "Not a regular file") << name;
        EXPECT_EQ(openFileForAppend(name, &handle), 1) << name;
        EXPECT_STREQ(fileErrorReason(), "Not a regular file") << name;
        EXPECT_EQ(openFileForReading(name, &handle), 1) << name;
        EXPECT_STREQ(fileErrorReason(), "Not a regular file") << name;
        EXPECT_EQ(handle, -1) << name;
    }
}

// The last bytes of a log about to be continued, read while it is open for
// appending (the two opens share it), and of nothing but a regular file.
TEST_F(WindowsFileTest, FileEndGivesTheLastBytes) {
    const std::string name = (folder / "day.log").string();
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += std::to_string(i) + "\r\n";
    ASSERT_TRUE(writeFile(name, bytes));
    int16_t handle = -1;
    ASSERT_EQ(openFileForAppend(name.c_str(), &handle), 0);
    std::string buffer(60000, '#');
    uint16_t got = 0;
    EXPECT_EQ(readFileEnd(name.c_str(), buffer.data(), 10, &got), 0);
    EXPECT_EQ(buffer.substr(0, got), bytes.substr(bytes.size() - 10));
    EXPECT_EQ(readFileEnd(name.c_str(), buffer.data(), 60000, &got), 0);
    EXPECT_EQ(buffer.substr(0, got), bytes);
    EXPECT_EQ(writeAll(handle, "end\r\n", 5), 0);
    EXPECT_EQ(closeFile(handle), 0);
    EXPECT_EQ(readFile(name), bytes + "end\r\n");

    EXPECT_EQ(readFileEnd((folder / "missing").string().c_str(), buffer.data(), 10, &got), 1);
    EXPECT_EQ(got, 0);
    EXPECT_STREQ(fileErrorReason(), std::strerror(ENOENT));
    EXPECT_EQ(readFileEnd(folder.string().c_str(), buffer.data(), 10, &got), 1);
    EXPECT_STREQ(fileErrorReason(), std::strerror(EISDIR));
}

TEST_F(WindowsFileTest, ManyFilesOpenAtOnceHaveDistinctHandles) {
    std::vector<int16_t> handles;
    for (int i = 0; i < 10; ++i) {
        int16_t handle = -1;
        const std::string name = (folder / ("f" + std::to_string(i))).string();
        ASSERT_EQ(createNewFile(name.c_str(), &handle), 0);
        for (int16_t other : handles) EXPECT_NE(other, handle);
        handles.push_back(handle);
    }
    for (int16_t handle : handles) EXPECT_EQ(closeFile(handle), 0);
}

}  // namespace
