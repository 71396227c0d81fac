// The Win32 backend through its seam: console modes set and given back on every
// way out, key events turned into key codes, the row drawn on a simulated
// screen buffer, pipe input and output, and log files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/system.h"
#include "console/system_windows.h"
#include "support/files.h"

namespace {

// Standard handles of the fake console: values no real handle has here.
const HANDLE FakeInput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A10));
const HANDLE FakeOutput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A20));

constexpr DWORD UserInputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE |
                                ENABLE_EXTENDED_FLAGS;
constexpr DWORD UserOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr SHORT Width = 80;
constexpr SHORT Height = 25;

struct FakeConsole {
    bool inputIsConsole = true;
    bool outputIsConsole = true;
    DWORD inputMode = UserInputMode;
    DWORD outputMode = UserOutputMode;
    std::vector<std::pair<HANDLE, DWORD>> modeCalls;
    std::vector<INPUT_RECORD> events;
    size_t nextEvent = 0;
    std::vector<std::string> chunks;  // pipe input, one per ReadFile
    size_t nextChunk = 0;
    DWORD readError = 0;   // after the chunks: 0 gives end of file
    std::string piped;     // what WriteFile took on standard output
    DWORD writeLimit = 0;  // the most one WriteFile takes; 0: all
    bool failWrites = false;
    std::vector<std::string> cells = std::vector<std::string>(Height, std::string(Width, 'x'));
    COORD cursor{0, 3};
    SHORT bufferWidth = Width;  // what the screen buffer reports; the cells stay 80 wide
    int consoleWrites = 0;
    bool handlerInstalled = false;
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
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL WINAPI fakeSetMode(HANDLE handle, DWORD mode) {
    fake.modeCalls.emplace_back(handle, mode);
    if (handle == FakeInput) fake.inputMode = mode;
    if (handle == FakeOutput) fake.outputMode = mode;
    return TRUE;
}
BOOL WINAPI fakeReadInput(HANDLE, PINPUT_RECORD events, DWORD, LPDWORD read) {
    if (fake.nextEvent >= fake.events.size()) return FALSE;
    events[0] = fake.events[fake.nextEvent++];
    *read = 1;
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
    if (handle != FakeOutput) return WriteFile(handle, data, length, written, overlapped);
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
BOOL WINAPI fakeWriteConsole(HANDLE, const VOID* data, DWORD length, LPDWORD written, LPVOID) {
    ++fake.consoleWrites;
    const char* bytes = static_cast<const char*>(data);
    for (DWORD i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            fake.cursor = COORD{0, static_cast<SHORT>(fake.cursor.Y + 1)};
            continue;
        }
        fake.cells[static_cast<size_t>(fake.cursor.Y)][static_cast<size_t>(fake.cursor.X)] =
            bytes[i];
        if (fake.cursor.X < Width - 1) ++fake.cursor.X;
    }
    *written = length;
    return TRUE;
}
BOOL WINAPI fakeSetCursor(HANDLE, COORD position) {
    fake.cursor = position;
    return TRUE;
}
BOOL WINAPI fakeScreenInfo(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) {
    *info = CONSOLE_SCREEN_BUFFER_INFO{};
    info->dwSize = COORD{fake.bufferWidth, Height};
    info->dwCursorPosition = fake.cursor;
    info->wAttributes = 7;
    return TRUE;
}
BOOL WINAPI fakeFill(HANDLE, CHAR character, DWORD length, COORD first, LPDWORD written) {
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

const WindowsConsoleSystem fakeSystem = {fakeGetMode,        fakeSetMode,     fakeReadInput,
                                         fakeReadFile,       fakeWriteFile,   fakeWriteConsole,
                                         fakeSetCursor,      fakeScreenInfo,  fakeFill,
                                         fakeFillAttributes, fakeCtrlHandler, nullptr};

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

class WindowsConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = FakeConsole{};
        savedInput = GetStdHandle(STD_INPUT_HANDLE);
        savedOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, FakeInput);
        SetStdHandle(STD_OUTPUT_HANDLE, FakeOutput);
        consoleUseWindowsSystem(&fakeSystem);
    }
    void TearDown() override {
        consoleFinish();
        consoleUseWindowsSystem(nullptr);
        SetStdHandle(STD_INPUT_HANDLE, savedInput);
        SetStdHandle(STD_OUTPUT_HANDLE, savedOutput);
    }
    std::string row(SHORT y) const { return fake.cells[static_cast<size_t>(y)]; }

    HANDLE savedInput = nullptr;
    HANDLE savedOutput = nullptr;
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

// A narrow buffer cuts the row with "..." in its last column; a change of the
// buffer's size while a key is awaited draws the row again at the new width.
TEST_F(WindowsConsoleTest, RowFitsTheBufferWidthAndFollowsItsChanges) {
    INPUT_RECORD resized{};
    resized.EventType = WINDOW_BUFFER_SIZE_EVENT;
    resized.Event.WindowBufferSizeEvent.dwSize = COORD{30, Height};
    fake.bufferWidth = 40;
    fake.events = {typed('9'), resized, typed('8')};
    consoleStart();
    printDollar("+          42        = 12345678901234567890$");
    EXPECT_EQ(readKey(), '9');
    EXPECT_EQ(row(3).substr(0, 40), "+          42        = 12345678901234...");
    fake.bufferWidth = 30;
    EXPECT_EQ(readKey(), '8');
    EXPECT_EQ(row(3).substr(0, 30), "+          42        = 1234...");
    EXPECT_EQ(row(4), std::string(Width, 'x'));
}

// Output that is no console has no width: rows keep their 80 cells.
TEST_F(WindowsConsoleTest, NoConsoleOutputHasNoWidth) {
    fake.outputIsConsole = false;
    EXPECT_EQ(systemOutputColumns(), 0);
    fake.outputIsConsole = true;
    fake.bufferWidth = 120;
    EXPECT_EQ(systemOutputColumns(), 120);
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
    const std::string name = folder.string() + "\\caf\xc3\xa9.log";
    int16_t handle = -1;
    ASSERT_EQ(createNewFile(name.c_str(), &handle), 0);
    EXPECT_EQ(closeFile(handle), 0);
    std::wstring names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names += entry.path().filename().wstring() + L" ";
    EXPECT_EQ(names, std::wstring(L"caf\u00e9.log "));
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
